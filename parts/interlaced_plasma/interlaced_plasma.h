// The interlaced plasma: a 320x200 band in the middle of an unchained 400-line display,
// blue and green lines alternating, moving for 250 frames.
#pragma once

#include <cstdint>

#include "shell/step.h"

// Mode set, unchained 400-line display, palette and tables.
void SetupInterlacedPlasma();
// A frame a step; done after 250 frames, Escape leads to ExitDemo.
Await StepInterlacedPlasma();

// Table entries, for tests.
uint16_t PlasmaSineAt(int index);
uint16_t PlasmaCosineAt(int index);
