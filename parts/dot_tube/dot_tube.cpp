#include "parts/dot_tube/dot_tube.h"

#include <cstdint>
#include <span>

#include "hardware/pc.h"
#include "shell/dos.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/wave.h"

namespace {

constexpr int kDotsPerRing = 32;
constexpr int kNearRing = 31;
constexpr int kFarRing = 60;
constexpr int kOffsetRows = 91;     // rows 0..90 of the saved offsets, 31..60 used
constexpr int kOffsetColumns = 33;  // columns 0..32, 0..31 used
constexpr uint16_t kLastFrame = 570;
constexpr uint8_t kDotColour = 1;

int16_t TubeRingSin[kDotsPerRing];  // x offsets of a ring's dots, radius 50
int16_t TubeRingCos[kDotsPerRing];  // y offsets
uint16_t TubeDepth[201];            // [z] = 7000 div z, z 1..200
// Heap blocks, taken by the setup and given back by the run on every path.
int16_t* TubeSway;         // 512 entries, 50 sin, period 256
int16_t* TubeSwing;        // 512 entries, 70 cos, period 128
uint16_t* TubeDotOffsets;  // 91 x 33 offsets of the last frame's dots, or kNotDrawn
uint16_t TubeTime;         // f
uint8_t TubePhase;         // 0: the run begins, 1: it draws a frame after each wait

const ProgramVariables tube_vars{
    Variables(TubeRingSin), Variables(TubeRingCos),    Variables(TubeDepth), Variables(TubeSway),
    Variables(TubeSwing),   Variables(TubeDotOffsets), Variables(TubeTime),  Variables(TubePhase)};

void ReleaseTubeBlocks() {
  HeapRelease(TubeSway);
  HeapRelease(TubeSwing);
  HeapRelease(TubeDotOffsets);
  TubeSway = nullptr;
  TubeSwing = nullptr;
  TubeDotOffsets = nullptr;
}

}  // namespace

void SetupDotTube() {
  TubeSway = static_cast<int16_t*>(HeapTake(512 * sizeof(int16_t)));
  TubeSwing = static_cast<int16_t*>(HeapTake(512 * sizeof(int16_t)));
  TubeDotOffsets =
      static_cast<uint16_t*>(HeapTake(kOffsetRows * kOffsetColumns * sizeof(uint16_t)));
  FillWave(TubeRingSin, Wave::kSine, PerHalfTurn(16), 50);
  FillWave(TubeRingCos, Wave::kCosine, PerHalfTurn(16), 50);
  FillWave(std::span(TubeSway, 512), Wave::kSine, PerHalfTurn(128), 50);
  FillWave(std::span(TubeSwing, 512), Wave::kCosine, PerHalfTurn(64), 70);
  TubeTime = 0;
  for (int j = 1; j <= 255; ++j) SetColor(static_cast<uint8_t>(j), 0, 0, 63);
  for (int z = 1; z <= 200; ++z) TubeDepth[z] = static_cast<uint16_t>(7000 / z);
}

// The clock advances before each wait; after it the rings are drawn far to near, with an
// Escape test after each ring, and the run ends once the clock has passed the last frame.
Await StepDotTube() {
  if (TubePhase == 0) {  // the run begins: the first frame's clock, then its wait
    TubePhase = 1;
    ++TubeTime;
    return Await::kFrame;
  }
  const uint16_t f = TubeTime;
  // The block is not filled by the setup: in the first frame no dot counts as drawn.
  const bool erase = f > 1;
  // Far ring first; each ring is a circle of radius 50 moved along the diagonal by its depth.
  for (uint16_t z = kFarRing; z >= kNearRing; --z) {
    for (uint16_t i = 0; i < kDotsPerRing; ++i) {
      const int16_t cx = static_cast<int16_t>(TubeRingSin[i] + TubeDepth[z] + 100);
      const int16_t cy = static_cast<int16_t>(TubeRingCos[i] + TubeDepth[z] + 50);
      uint16_t& saved = TubeDotOffsets[z * kOffsetColumns + i];
      // Clearing and drawing alternate dot by dot, so a later dot's clear may remove an
      // earlier dot of this frame.
      if (erase && saved != kNotDrawn) Poke(saved, 0);
      const int16_t x =
          static_cast<int16_t>(TubeSway[static_cast<uint16_t>(z - f) & 511] + cx +
                               TubeSwing[static_cast<uint16_t>(z + f) & 511] - 150 + (f >> 1));
      const int16_t y =
          static_cast<int16_t>(TubeSway[static_cast<uint16_t>(f - z) & 511] + cy - 60);
      saved = PlotDot(x, y, kDotColour);
    }
    if (EscPressed()) {
      ReleaseTubeBlocks();
      ExitDemo();
      return Await::kDone;
    }
  }
  if (TubeTime > kLastFrame) {
    ReleaseTubeBlocks();
    TubePhase = 0;
    return Await::kDone;
  }
  ++TubeTime;
  return Await::kFrame;
}

int16_t TubeRingSinAt(int index) { return TubeRingSin[index]; }
int16_t TubeRingCosAt(int index) { return TubeRingCos[index]; }
int16_t TubeSwayAt(int index) { return TubeSway[index & 511]; }
int16_t TubeSwingAt(int index) { return TubeSwing[index & 511]; }
uint16_t TubeDepthAt(int z) { return TubeDepth[z]; }
