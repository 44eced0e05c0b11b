// The diagonal palette bars: a square of one-pixel diagonal stripes drawn once, animated
// only by six coloured palette bars swinging along a sine; three passes of 361 frames.
#pragma once

#include <cstdint>

#include "shell/step.h"

// Sine table, striped square, colour ramps; then the whole palette black.
void SetupDiagonalBars();
// Three passes, a frame a step; done after 1,083 frames, Escape leads to ExitDemo.
Await StepDiagonalBars();

// Table entries, for tests.
int8_t BarSineAt(int index);  // index 0..720
struct BarColor {
  uint8_t red, green, blue;
};
BarColor BarRampAt(int ramp, int level);  // ramp 1..6, level 1..15
