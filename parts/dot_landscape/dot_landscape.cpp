#include "parts/dot_landscape/dot_landscape.h"

#include "hardware/pc.h"
#include "parts/dot_landscape/landscape_data.h"
#include "shell/dos.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/wave.h"

int16_t LandscapeSin[kLandscapeTableSize];
int16_t LandscapeCos[kLandscapeTableSize];
static uint16_t LandscapeTime;
// 71 rows of 41 offsets; dot (z, i) at row z - 70, column i. Only rows 0..40 and columns
// 0..30 are used.
static uint16_t* LandscapeDotOffsets;
static constexpr int kOffsetsPerRow = 41;
// The frame the run draws after its next wait, 1..400; 0 before the run.
static uint16_t LandscapeFrame;

static const ProgramVariables landscape_vars{
    Variables(LandscapeSin), Variables(LandscapeCos), Variables(LandscapeTime),
    Variables(LandscapeDotOffsets), Variables(LandscapeFrame)};

LandscapePoint ProjectLandscapeDot(uint16_t z, uint16_t i, uint8_t h) {
  const uint16_t scale = kLandscapeScale;
  const uint16_t x = static_cast<uint16_t>(static_cast<uint16_t>(16 * i * scale) / z + 50);
  const uint16_t y = static_cast<uint16_t>(static_cast<uint16_t>(2 * h * scale) / z - 70);
  return {x, y};
}

void SetupDotLandscape() {
  Out(kDacWriteIndex, 0);
  for (uint32_t k = 0; k < kLandscapePaletteSize; ++k) Out(kDacData, LandscapePalette[k]);
  FillWave(LandscapeSin, Wave::kSine, PerHalfTurn(64), 30);
  FillWave(LandscapeCos, Wave::kCosine, PerHalfTurn(64), 30);
  LandscapeTime = 0;
  LandscapeDotOffsets = static_cast<uint16_t*>(HeapTake(kLandscapeBlockBytes));
}

static void DrawLandscapeFrame(bool first) {
  const int16_t dv = LandscapeCos[LandscapeTime % kLandscapeTableSize];
  const int16_t du = LandscapeSin[LandscapeTime % kLandscapeTableSize];
  for (uint16_t z = kLandscapeFarZ; z >= kLandscapeNearZ; --z) {
    uint16_t* row = LandscapeDotOffsets + (z - kLandscapeNearZ) * kOffsetsPerRow;
    for (uint16_t i = 0; i < kLandscapeColumns; ++i) {
      const int32_t v = z + dv;
      const int32_t u = i + 40 + du;
      const uint16_t index = static_cast<uint16_t>(320 * v + u);
      const uint8_t h = LandscapeMap[index];
      const LandscapePoint p = ProjectLandscapeDot(z, i, h);
      // Before the first frame nothing was drawn, whatever the block holds.
      if (!first && row[i] != kNotDrawn) Poke(row[i], 0);
      row[i] = PlotDot(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), h);
    }
  }
}

static void ReleaseLandscapeBlock() {
  HeapRelease(LandscapeDotOffsets);
  LandscapeDotOffsets = nullptr;
}

// One frame a wait: after each, the frame is drawn, the counter steps and Escape is tested;
// the block is released after the last.
Await StepDotLandscape() {
  if (LandscapeFrame > 0) {  // not the run's first call: a frame is due
    DrawLandscapeFrame(LandscapeFrame == 1);
    ++LandscapeTime;
    if (EscPressed()) {
      ReleaseLandscapeBlock();
      ExitDemo();
      return Await::kDone;
    }
    if (LandscapeFrame == kLandscapeFrames) {
      ReleaseLandscapeBlock();
      LandscapeFrame = 0;
      return Await::kDone;
    }
  }
  ++LandscapeFrame;
  return Await::kFrame;
}
