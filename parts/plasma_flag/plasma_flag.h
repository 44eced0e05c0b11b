// The plasma flag: a blue cross on a grey field, 51 by 151 cells on every other line of the
// unchained 400-line display, shaded by a moving plasma for 250 frames.
#pragma once

#include <cstdint>

#include "shell/step.h"

// Unchained display again (no mode set), cleared memory, palette and tables.
void SetupPlasmaFlag();
// A frame a step; done after 250 frames, Escape leads to ExitDemo.
Await StepPlasmaFlag();

// The shade a plasma value v (0..62) gives a cell before its block's colour offset:
// PlasmaCosine[PlasmaSine[v]], 33..53. Valid after the setup.
uint8_t FlagPlasmaShade(uint16_t v);
