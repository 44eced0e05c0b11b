// The waving flag: a 16 by 10 dot flag, a blue cross on white, waving on a black mode 13h
// screen for 301 frames and then sliding off the bottom; 499 frames in all.
#pragma once

#include <cstdint>

#include "shell/step.h"

// Builds the sway and wave tables, resets the counters and sets DAC entries 3 and 1.
void SetupWavingFlag();
// A frame a step; done after 499 frames, Escape leads to ExitDemo.
Await StepWavingFlag();

// Table entries, for tests.
int16_t FlagSwayAt(int index);
int16_t FlagWaveAt(int index);
