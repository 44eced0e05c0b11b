// A perspective grid of 31 x 41 dots over a stored height map, coloured by height, whose
// sampled patch travels a circle so that the landscape rolls in place.
#pragma once

#include <cstdint>

#include "shell/step.h"

void SetupDotLandscape();
Await StepDotLandscape();

// Exposed for tests.
inline constexpr int kLandscapeTableSize = 512;
extern int16_t LandscapeSin[kLandscapeTableSize];
extern int16_t LandscapeCos[kLandscapeTableSize];
inline constexpr uint16_t kLandscapeFrames = 400;
inline constexpr uint16_t kLandscapeScale = 45;
inline constexpr uint16_t kLandscapeNearZ = 70;
inline constexpr uint16_t kLandscapeFarZ = 110;
inline constexpr uint16_t kLandscapeColumns = 31;
// Bytes of the heap block that records where each dot was drawn.
inline constexpr uint32_t kLandscapeBlockBytes = 5822;

// Screen position of grid column i at depth z for height h, with the unsigned 16-bit
// products and division of the frame loop; y below the top edge comes out as a large value.
struct LandscapePoint {
  uint16_t x;
  uint16_t y;
};
LandscapePoint ProjectLandscapeDot(uint16_t z, uint16_t i, uint8_t h);
