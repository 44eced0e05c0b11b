// The opening: a screen of flickering grey television noise, three layers of stars streaming
// right across it, the noise sinking into black and finally the stars fading out.
//
//   ScreenOff(); SetupNoiseIntro(); ScreenOn();   // inside the precalculation bracket
//   RunSteps(StepNoiseIntro);                     // 1,237 frames, ends on a black screen
#pragma once

#include <cstdint>

#include "shell/step.h"

// One star of the field: column 0..319 and a row 0..199 that never changes.
struct Star {
  uint16_t x;
  uint8_t y;
};

inline constexpr int kStarLayers = 3;
inline constexpr int kStarsPerLayer = 150;
inline constexpr uint8_t kStarColor = 64;

// Layer L (1..3) is StarField[L - 1]; its stars move L pixels to the right per frame.
extern Star StarField[kStarLayers][kStarsPerLayer];

// NoisePalette(63), NoiseFill, InitStars.
void SetupNoiseIntro();
// The five sections of the intro, a frame a step; Escape ends the show through ExitDemo.
Await StepNoiseIntro();

// Entries 1..63 get random greys 0..level-1 (all black for level 0).
void NoisePalette(uint8_t level);
// Every pixel of the 320x200 screen gets a random noise index 1..63.
void NoiseFill();
// Random positions for the 3 x 150 stars.
void InitStars();
// Every star leaves fresh noise behind and is drawn in colour 64 one step further right.
void MoveStars();
