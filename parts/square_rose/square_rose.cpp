#include "parts/square_rose/square_rose.h"

#include <span>

#include "hardware/pc.h"
#include "shell/dos.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/wave.h"

int16_t* RoseCos = nullptr;
int16_t* RoseSin = nullptr;
int16_t* RoseRadius = nullptr;
uint16_t RoseStep = 0;
// Where the run stands (a RoseStage) and the frames or passes of the stage so far.
static uint8_t RosePhase;
static uint8_t RoseCount;

static const ProgramVariables rose_vars{Variables(RoseCos),    Variables(RoseSin),
                                        Variables(RoseRadius), Variables(RoseStep),
                                        Variables(RosePhase),  Variables(RoseCount)};

namespace {

constexpr int kTableSize = 512;
constexpr int kSquareSize = 30;
constexpr int kSquaresPerFrame = 30;
constexpr uint16_t kLastFrameStart = 1950;  // drawing stops after the frame that passes this
constexpr int kHoldFrames = 70;
constexpr int kDarkenPasses = 63;  // the largest 6-bit component

int16_t* TakeTable() { return static_cast<int16_t*>(HeapTake(kTableSize * sizeof(int16_t))); }

void ReleaseTables() {
  HeapRelease(RoseCos);
  HeapRelease(RoseSin);
  HeapRelease(RoseRadius);
  RoseCos = RoseSin = RoseRadius = nullptr;
}

// True when Escape ended the program (the tables released first).
bool Escaped() {
  if (!EscPressed()) return false;
  ReleaseTables();
  ExitDemo();
  return true;
}

// The stages of the run: what the step does after the wait it asked for.
enum RoseStage : uint8_t {
  kRoseStart,    // the run begins
  kRoseDraw,     // 30 more squares
  kRoseHold,     // the finished picture stands
  kRoseDarken,   // the first of a pass's two waits is done
  kRoseDarken2,  // the second is done: the pass
};

}  // namespace

void SetupSquareRose() {
  RoseCos = TakeTable();
  RoseSin = TakeTable();
  RoseRadius = TakeTable();
  FillWave(std::span(RoseCos, kTableSize), Wave::kCosine, PerHalfTurn(256), 256);
  FillWave(std::span(RoseSin, kTableSize), Wave::kSine, PerHalfTurn(256), 256);
  FillWave(std::span(RoseRadius, kTableSize), Wave::kCosine, PerHalfTurn(64), 90);
  // A red ramp: red rises by one every four indices, so one to three squares stay black.
  // Entry 0 is left as it is (black).
  for (int n = 1; n < 256; ++n) {
    SetColor(static_cast<uint8_t>(n), static_cast<uint8_t>(n / 4), 0, 0);
  }
  RoseStep = 0;
}

RosePoint RoseAnchor(uint16_t t) {
  const int i = t & (kTableSize - 1);
  // 16-bit products, divided with truncation toward zero (-940 / 256 = -3).
  const int16_t px = static_cast<int16_t>(RoseRadius[i] * RoseCos[i]);
  const int16_t py = static_cast<int16_t>(RoseRadius[i] * RoseSin[i]);
  return {static_cast<int16_t>(160 + px / 256), static_cast<int16_t>(80 + py / 256)};
}

void AddSquare(int16_t x, int16_t y) {
  // The row is multiplied as a byte, so a row above the screen (-10..-1) lands 256 rows
  // further on; with the 64 KiB wrap that is 16,384 bytes past its anchor, still in the window.
  const uint16_t base =
      static_cast<uint16_t>(320 * static_cast<uint8_t>(y) + static_cast<uint16_t>(x));
  for (int r = 0; r < kSquareSize; ++r) {
    const uint16_t row = static_cast<uint16_t>(base + 290 + 320 * r);
    for (int c = 0; c < kSquareSize; ++c) {
      const uint16_t offset = static_cast<uint16_t>(row + c);
      Poke(offset, static_cast<uint8_t>(Peek(offset) + 1));  // no carry into the neighbour
    }
  }
}

void DarkenPalette() {
  uint8_t index = 0;
  for (int n = 0; n < 256; ++n) {
    uint8_t rgb[3];
    GetColor(index, rgb[0], rgb[1], rgb[2]);
    for (uint8_t& c : rgb) {
      if (c > 0) --c;
    }
    SetColor(index, rgb[0], rgb[1], rgb[2]);
    --index;  // 0, then 255 down to 1
  }
}

// Thirty squares after each wait until the rose passes its last start; the picture stands
// for 70 frames; then 63 darkening passes, each after two waits. Escape is tested after each
// frame's work.
Await StepSquareRose() {
  switch (RosePhase) {
    case kRoseStart:
      RosePhase = kRoseDraw;
      return Await::kFrame;
    case kRoseDraw:
      for (int n = 0; n < kSquaresPerFrame; ++n) {
        const RosePoint p = RoseAnchor(RoseStep);
        AddSquare(p.x, p.y);
        ++RoseStep;
      }
      if (Escaped()) return Await::kDone;
      if (RoseStep > kLastFrameStart) RosePhase = kRoseHold;
      return Await::kFrame;
    case kRoseHold:
      if (Escaped()) return Await::kDone;
      if (++RoseCount == kHoldFrames) {
        RoseCount = 0;
        RosePhase = kRoseDarken;
      }
      return Await::kFrame;
    case kRoseDarken:
      RosePhase = kRoseDarken2;
      return Await::kFrame;
    default:
      DarkenPalette();
      if (Escaped()) return Await::kDone;
      if (++RoseCount < kDarkenPasses) {
        RosePhase = kRoseDarken;
        return Await::kFrame;
      }
      ReleaseTables();
      RoseCount = 0;
      RosePhase = kRoseStart;
      return Await::kDone;
  }
}
