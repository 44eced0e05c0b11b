// Dot wave: a 71x26 grid of dots seen in perspective like a sheet of water, each lifted by a
// cosine wave and coloured by its height from the rainbow palette of the dot landscape.
#pragma once

#include <cstdint>

#include "shell/step.h"

void SetupDotWave();
Await StepDotWave();

// Grid of the sheet: columns i, depth rows j (39 is the farthest).
inline constexpr int kWaveFirstColumn = 10;
inline constexpr int kWaveLastColumn = 80;
inline constexpr int kWaveNearRow = 14;
inline constexpr int kWaveFarRow = 39;
inline constexpr int kWaveFrames = 850;

// 60 cos(k pi / 256) + 71 for k = 0..511 while the part runs (null otherwise), the frame
// counter, and where each dot (j, i) was drawn in the previous frame.
extern int16_t* WaveHeight;
extern uint16_t WaveFrame;
extern uint16_t* WaveDotOffsets;
