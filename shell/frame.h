// Frame, palette and screen services: retrace pacing, the DAC palette and its fades, screen
// blanking, clearing and plotting in the 320x200 frame buffer, lines, video modes and the
// Escape test. Every part of the show draws through these and through hardware/pc.h.
#pragma once

#include <cstdint>

#include "shell/step.h"

// Sets a video mode through the BIOS (03h text, 13h 320x200x256).
void SetVideoMode(uint8_t mode);

// Writes one DAC entry; components are 6-bit (the DAC keeps the low six bits).
void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// Reads one DAC entry back.
void GetColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);

// Returns at the start of the next vertical retrace, never inside the running one.
void WaitRetrace();

// WaitRetrace, then PollMusic when MusicOn: the per-frame pacing of every part.
void WaitFrame();

// True while the last key event was the Escape press.
bool EscPressed();

// Display off / on through the BIOS; memory, palette and registers stay writable.
void ScreenOff();
void ScreenOn();

// 32,000 zero words from offset 0: the mode 13h screen becomes colour 0.
void ClearScreen();

// Byte at (320*y + x) mod 65,536. No clipping.
void PutPixel(int16_t x, int16_t y, uint8_t colour);

// Marks a dot that PlotDot did not draw; no frame-buffer offset of mode 13h has this value.
inline constexpr uint16_t kNotDrawn = 0xFFFF;

// Plots when 0 <= x <= 319 and 0 <= y <= 199 (compared unsigned) and returns the offset
// written; returns kNotDrawn otherwise.
uint16_t PlotDot(int16_t x, int16_t y, uint8_t colour);

// Bresenham-style line with quarter-pixel minor steps, both end points included.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);

// Mode 13h, then chain-4 off, all planes enabled and cleared, byte addressing.
void UnchainScreen();

// Lowers every component by one per pass until the palette is black, one WaitFrame per
// 101 entries counted across passes.
void FadeToBlack();
// The same in steps: where the fade stands lives in `fade`, zero at its start and again
// when it is done.
struct FadeState {
  uint16_t entry = 0;   // the next palette entry of the pass
  uint8_t counter = 0;  // entries since the last wait
};
Await StepFadeToBlack(FadeState& fade);

// True when all 256 entries read back as (0, 0, 0).
bool IsPaletteBlack();

// The show's one pseudo-random generator: uniform in [0, n); Random(0) is 0.
uint32_t Random(uint32_t n);
// Generator state, for the one reseeding from the time of day and for tests.
void SetRandomSeed(uint32_t state);
uint32_t RandomSeed();

// Rounds to the nearest integer, halves away from zero: how every table is rounded.
int32_t RoundNearest(double value);
