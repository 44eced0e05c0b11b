#include "raster_curtain.h"

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/wave.h"

std::array<int16_t, 1024> CurtainSine;
std::array<int16_t, 1024> CurtainWobble;
uint16_t CurtainTime;
static bool CurtainRunning;  // set up: a frame is raced after each wait

static const ProgramVariables curtain_vars{Variables(CurtainSine), Variables(CurtainWobble),
                                           Variables(CurtainTime), Variables(CurtainRunning)};

namespace {

constexpr int kRowBytes = 320;

// One ramp of the palette: `count` entries from `first`, the varying component running
// `start`, `start` + step, ...; the other two components stay at 10.
struct Ramp {
  int first;
  int count;
  int start;
  int step;
  int component;  // 0 red, 1 green, 2 blue
};

// Up and down in red, green and blue: each component climbs from 15 to 56, then falls from
// 58. The last ramp has four more entries and falls to 13.
constexpr Ramp kRamps[] = {
    {0, 42, 15, 1, 0},    {42, 42, 58, -1, 0}, {84, 42, 15, 1, 1},
    {126, 42, 58, -1, 1}, {168, 42, 15, 1, 2}, {210, 46, 58, -1, 2},
};

void LoadCurtainPalette() {
  for (const Ramp& ramp : kRamps) {
    for (int i = 0; i < ramp.count; ++i) {
      uint8_t rgb[3] = {10, 10, 10};
      rgb[ramp.component] = static_cast<uint8_t>(ramp.start + ramp.step * i);
      SetColor(static_cast<uint8_t>(ramp.first + i), rgb[0], rgb[1], rgb[2]);
    }
  }
}

// Ends the program.
void EndRasterCurtain() {
  SetVideoMode(0x03);
  UnmaskKeyboard();
  EndScreen();
  hw::Terminate(0);
}

}  // namespace

void SetCrtcOffset(uint8_t value) {
  Out(kCrtcIndex, kCrtcOffset);
  Out(kCrtcData, value);
}

void WaitScanLine() {
  while (In(kInputStatus1) & kStatusDisplayOff) {
  }
  while (!(In(kInputStatus1) & kStatusDisplayOff)) {
  }
}

void FillBar(uint16_t offset, uint8_t colour) {
  const uint16_t word = static_cast<uint16_t>(colour * 0x0101);
  for (uint16_t i = 0; i < 8; i += 2) PokeWord(static_cast<uint16_t>(offset + i), word);
}

void ClearTopRow() {
  for (uint16_t i = 0; i < kRowBytes; ++i) Poke(i, 0);
}

void SetupRasterCurtain() {
  SetVideoMode(0x13);
  ScreenOff();
  SetCrtcOffset(0);
  FillWave(CurtainSine, Wave::kSine, PerHalfTurn(256), 75);
  FillWave(CurtainWobble, Wave::kSine, PerHalfTurn(128), 259);
  LoadCurtainPalette();
  ScreenOn();
}

uint16_t CurtainBarX(uint16_t t, uint16_t q) {
  // 16-bit wrap-around throughout: a negative wobble w selects entry w + 1,024.
  const uint16_t sway = static_cast<uint16_t>(CurtainSine[static_cast<uint16_t>(t - q) & 511]);
  const uint16_t wobble = static_cast<uint16_t>(CurtainWobble[static_cast<uint16_t>(t + q) & 1023]);
  const uint16_t ripple = static_cast<uint16_t>(CurtainSine[wobble & 1023]);
  return static_cast<uint16_t>(160 + sway + ripple);
}

uint8_t CurtainBarColour(uint16_t t, uint16_t q) { return static_cast<uint8_t>(2 * q + t); }

// The setup, then after each retrace one frame raced line by line: the step polls the beam
// itself from the first scan line to the line after the last bar and returns to wait for
// the next retrace. Escape is tested twice, around the counter's step.
Await StepRasterCurtain() {
  if (!CurtainRunning) {
    SetupRasterCurtain();
    CurtainRunning = true;
    return Await::kRetrace;
  }
  // Set again every frame: nothing else may have moved it, but the row must stay put.
  SetCrtcOffset(0);
  // The first wait lets the vertical blanking pass and returns at the end of scan line 1;
  // each bar is laid during a horizontal blanking and first shows on the next scan line.
  for (uint16_t q = 1; q <= kCurtainBars; ++q) {
    WaitScanLine();
    FillBar(CurtainBarX(CurtainTime, q), CurtainBarColour(CurtainTime, q));
  }
  ClearTopRow();
  WaitScanLine();
  if (EscPressed()) {
    EndRasterCurtain();
    return Await::kDone;
  }
  ++CurtainTime;
  if (EscPressed()) {
    EndRasterCurtain();
    return Await::kDone;
  }
  return Await::kRetrace;
}
