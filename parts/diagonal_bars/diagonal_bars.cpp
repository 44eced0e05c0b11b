#include "parts/diagonal_bars/diagonal_bars.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "hardware/pc.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"

namespace {

constexpr int kSineEntries = 721;
constexpr int kBars = 6;
constexpr int kRampLevels = 15;
constexpr int kBarEntries = 200;  // DAC entries 1..200
constexpr int kPassFrames = 361;
constexpr int kPasses = 3;

// Where 85 sin(2i degrees) is exactly +-42.5 the rounding depends on the last bit of the
// floating-point sine. These are the values the show uses, fixed so that every library
// gives the same bars.
struct Tie {
  int16_t index;
  int8_t value;
};
constexpr Tie kSineTies[] = {
    {15, 43},  {75, 42},  {105, -43}, {165, -42}, {195, 43}, {255, 43}, {285, -43}, {345, -42},
    {375, 43}, {435, 42}, {465, -42}, {525, -42}, {555, 42}, {615, 42}, {645, -43}, {705, -42},
};

int8_t BarSine[kSineEntries];
BarColor BarRamps[kBars + 1][kRampLevels + 1];  // [k][l], k 1..6, l 1..15
uint8_t BarPositions[kBars + 1];                // [k], k 1..6: entry just below bar k
uint8_t BarPalette[kBarEntries * 3];            // entries 1..200, red green blue
uint16_t BarFrame;                              // f: frames done in the pass
uint8_t BarPass;                                // passes done
uint8_t BarPhase;  // 0: the run begins, 1: it shows a frame after each wait

const ProgramVariables bar_vars{Variables(BarSine),    Variables(BarRamps), Variables(BarPositions),
                                Variables(BarPalette), Variables(BarFrame), Variables(BarPass),
                                Variables(BarPhase)};

void BuildBarSine() {
  for (int i = 0; i < kSineEntries; ++i) {
    const double radians = 2 * i / (180.0 / std::numbers::pi);
    BarSine[i] = static_cast<int8_t>(RoundNearest(std::sin(radians) * 85));
  }
  for (const Tie& tie : kSineTies) BarSine[tie.index] = tie.value;
}

// 402 lines at 45 degrees, each the pixels of one value of x + y: the index rises from 0 at
// (60, 0) to 200 on the diagonal (260, 0)-(60, 200) and falls to 0 at (260, 200). The second
// family starts on row 200, in the window memory past the visible screen.
void DrawStripeSquare() {
  for (int16_t i = 60; i <= 260; ++i) {
    DrawLine(i, 0, 60, static_cast<int16_t>(i - 60), static_cast<uint8_t>(i - 60));
  }
  for (int16_t i = 60; i <= 260; ++i) {
    DrawLine(i, 200, 260, static_cast<int16_t>(i - 60), static_cast<uint8_t>(260 - i));
  }
}

void BuildBarRamps() {
  for (int l = 1; l <= kRampLevels; ++l) {
    const auto v = static_cast<uint8_t>(RoundNearest(l / 15.0 * 63));
    BarRamps[1][l] = {v, 0, 0};  // red
    BarRamps[2][l] = {0, v, 0};  // green
    BarRamps[3][l] = {0, 0, v};  // blue
    BarRamps[4][l] = {v, v, 0};  // yellow
    BarRamps[5][l] = {0, v, v};  // cyan
    BarRamps[6][l] = {v, 0, v};  // magenta
  }
}

// Bars 30 degrees apart; two full swings a pass. Positions stay within 15..185.
void PlaceBars(int f) {
  for (int j = 1; j <= kBars; ++j) {
    BarPositions[j] = static_cast<uint8_t>(BarSine[15 * j + f] + 100);
  }
}

void ShowBars() {
  for (uint8_t& component : BarPalette) component = 0;
  // Higher bars are written later and win where bars overlap.
  for (int k = 1; k <= kBars; ++k) {
    for (int l = 1; l <= kRampLevels; ++l) {
      uint8_t* entry = &BarPalette[(BarPositions[k] + l - 1) * 3];
      entry[0] = BarRamps[k][l].red;
      entry[1] = BarRamps[k][l].green;
      entry[2] = BarRamps[k][l].blue;
    }
  }
  // One burst right after the retrace began: the DAC index advances by itself.
  Out(kDacWriteIndex, 1);
  for (uint8_t component : BarPalette) Out(kDacData, component);
}

}  // namespace

void SetupDiagonalBars() {
  BuildBarSine();
  DrawStripeSquare();
  BuildBarRamps();
  for (int n = 0; n <= 255; ++n) SetColor(static_cast<uint8_t>(n), 0, 0, 0);
}

// The bars are placed before each wait and shown after it, then Escape is tested; after a
// pass's last frame Escape is tested once more.
Await StepDiagonalBars() {
  if (BarPhase == 0) {  // the run begins: the first frame's bars are placed before its wait
    BarPhase = 1;
    PlaceBars(0);
    return Await::kFrame;
  }
  ShowBars();
  if (ExitDemoOnEscape()) return Await::kDone;
  if (++BarFrame == kPassFrames) {
    if (ExitDemoOnEscape()) return Await::kDone;
    BarFrame = 0;
    if (++BarPass == kPasses) {
      BarPass = 0;
      BarPhase = 0;
      return Await::kDone;
    }
  }
  PlaceBars(BarFrame);
  return Await::kFrame;
}

int8_t BarSineAt(int index) { return BarSine[index]; }
BarColor BarRampAt(int ramp, int level) { return BarRamps[ramp][level]; }
