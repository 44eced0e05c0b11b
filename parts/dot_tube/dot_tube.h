// The dot tube: 30 rings of 32 blue dots seen obliquely, snaking across a black mode 13h
// screen while drifting right until it has left; 571 frames.
#pragma once

#include <cstdint>

#include "shell/step.h"

// Takes three heap blocks, builds the tables and sets DAC entries 1..255 to blue.
void SetupDotTube();
// A frame a step; releases the heap blocks and is done after 571 frames. On Escape it
// releases them too and goes to ExitDemo.
Await StepDotTube();

// Table entries, for tests. TubeSway and TubeSwing are valid between the setup and the end
// of the run.
int16_t TubeRingSinAt(int index);
int16_t TubeRingCosAt(int index);
int16_t TubeSwayAt(int index);
int16_t TubeSwingAt(int index);
uint16_t TubeDepthAt(int z);
