// A still colour gradient whose 2x2 cells of red, green, blue and black sub-pixels are mixed
// by the eye: the display moves one pixel left and one row down at every retrace and back.
#pragma once

#include <cstdint>

#include "shell/step.h"

void SetupFlickerMix();
Await StepFlickerMix();

// Exposed for tests.
inline constexpr int kMixTableSize = 513;
extern int16_t MixSine[kMixTableSize];
extern int16_t MixCosine[kMixTableSize];
// Retrace pairs of the running loop.
inline constexpr uint16_t kMixPairs = 140;
// The two register states: preset row scan, pel panning.
inline constexpr uint8_t kMixPresetA = 0x14;
inline constexpr uint8_t kMixPanningA = 0x02;
inline constexpr uint8_t kMixPresetB = 0x16;
inline constexpr uint8_t kMixPanningB = 0x00;

void SetMixPalette();
void PlotCell(int16_t x, int16_t y, uint8_t red, uint8_t green, uint8_t blue, uint8_t grey);
