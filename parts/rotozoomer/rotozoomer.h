// A 256x256 texture turned and zoomed over the whole screen at 160x100 samples, drawn into
// two unchained pages that are flipped through the CRTC start address.
#pragma once

#include <cstdint>

#include "shell/step.h"

void SetupRotozoom();
void LoadRotozoomPalette();
Await StepRotozoom();
Await StepEndRotozoom();

// Exposed for tests.
inline constexpr int kRotozoomTableSize = 1024;
extern int16_t RotozoomStepU[kRotozoomTableSize];
extern int16_t RotozoomStepV[kRotozoomTableSize];
inline constexpr uint16_t kRotozoomPage0 = 0;
inline constexpr uint16_t kRotozoomPage1 = 16000;
inline constexpr uint16_t kRotozoomFrames = 800;

// Texel (u, v) of the texture in WorkBuffer, including (255, 255), which the file does not
// supply and the 65,535-byte buffer does not hold.
uint8_t RotozoomTexel(uint8_t u, uint8_t v);
// Draws one page (display-memory base 0 or 16,000) with the step pair (su, sv): pass A
// under map mask 03h, then pass B under map mask 0Ch.
void DrawRotozoomPage(uint16_t base, int16_t su, int16_t sv);
void SetDisplayStart(uint16_t offset);
void BrightenPalette();
