#include "parts/waving_flag/waving_flag.h"

#include <cstdint>

#include "hardware/pc.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/wave.h"

namespace {

constexpr int kRows = 10;
constexpr int kColumns = 16;
constexpr uint8_t kBlue = 1;
constexpr uint8_t kWhite = 3;

// Rows 5 and 6 and columns 5 and 6 are the cross.
constexpr uint8_t B = kBlue;
constexpr uint8_t W = kWhite;
constexpr uint8_t FlagColors[kRows][kColumns] = {
    {W, W, W, W, B, B, W, W, W, W, W, W, W, W, W, W},
    {W, W, W, W, B, B, W, W, W, W, W, W, W, W, W, W},
    {W, W, W, W, B, B, W, W, W, W, W, W, W, W, W, W},
    {W, W, W, W, B, B, W, W, W, W, W, W, W, W, W, W},
    {B, B, B, B, B, B, B, B, B, B, B, B, B, B, B, B},
    {B, B, B, B, B, B, B, B, B, B, B, B, B, B, B, B},
    {W, W, W, W, B, B, W, W, W, W, W, W, W, W, W, W},
    {W, W, W, W, B, B, W, W, W, W, W, W, W, W, W, W},
    {W, W, W, W, B, B, W, W, W, W, W, W, W, W, W, W},
    {W, W, W, W, B, B, W, W, W, W, W, W, W, W, W, W},
};

int16_t FlagSway[512];  // 40 sin, period 256
int16_t FlagWave[512];  // 50 cos, period 64
// Where each dot was drawn last frame, or kNotDrawn. Zero at program start, so the first
// frame erases the top-left pixel once per dot.
uint16_t FlagDotOffsets[kRows][kColumns];
uint16_t FlagTime;  // t
uint16_t FlagDrop;  // s: rows slid down, 1 while the flag waves in place
uint8_t FlagPhase;  // 0: the run begins, 1: it draws a frame after each wait

const ProgramVariables flag_vars{Variables(FlagSway),       Variables(FlagWave),
                                 Variables(FlagDotOffsets), Variables(FlagTime),
                                 Variables(FlagDrop),       Variables(FlagPhase)};

}  // namespace

void SetupWavingFlag() {
  FillWave(FlagSway, Wave::kSine, PerHalfTurn(128), 40);
  FillWave(FlagWave, Wave::kCosine, PerHalfTurn(32), 50);
  FlagTime = 0;
  FlagDrop = 1;
  SetColor(kWhite, 63, 63, 63);
  SetColor(kBlue, 0, 0, 63);
}

// A frame after each wait: every dot erased and drawn again, then the clock, the slide,
// the Escape test and the end.
Await StepWavingFlag() {
  if (FlagPhase == 0) {  // the run begins with its first wait
    FlagPhase = 1;
    return Await::kFrame;
  }
  const uint16_t t = FlagTime;
  const uint16_t s = FlagDrop;
  // Erase and draw alternate dot by dot: a later dot's erase may clear an earlier dot
  // drawn this frame where the positions coincide.
  for (uint16_t j = 1; j <= kRows; ++j) {
    for (uint16_t i = 1; i <= kColumns; ++i) {
      uint16_t& saved = FlagDotOffsets[j - 1][i - 1];
      if (saved != kNotDrawn) Poke(saved, 0);
      const int16_t x = static_cast<int16_t>(10 * i + FlagSway[(i + j) & 511] +
                                             FlagWave[static_cast<uint16_t>(t + j - s) & 511] + 60);
      const int16_t y =
          static_cast<int16_t>(10 * j + s + FlagWave[static_cast<uint16_t>(i + j + t) & 511] + 50);
      saved = PlotDot(x, y, FlagColors[j - 1][i - 1]);
    }
  }
  ++FlagTime;
  if (FlagTime > 300) ++FlagDrop;
  if (ExitDemoOnEscape()) return Await::kDone;
  if (FlagDrop == 200) {
    FlagPhase = 0;
    return Await::kDone;
  }
  return Await::kFrame;
}

int16_t FlagSwayAt(int index) { return FlagSway[index & 511]; }
int16_t FlagWaveAt(int index) { return FlagWave[index & 511]; }
