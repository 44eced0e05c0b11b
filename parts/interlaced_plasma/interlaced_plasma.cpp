#include "parts/interlaced_plasma/interlaced_plasma.h"

#include <cstdint>

#include "hardware/pc.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/wave.h"

namespace {

constexpr int kCellRows = 100;
constexpr int kCellColumns = 80;
constexpr int kBandTopLine = 112;  // scan lines 112..311
constexpr int kBytesPerLine = 80;  // unchained, byte addressing
constexpr uint8_t kGreenBase = 64;
constexpr uint8_t kBlueBase = 128;
constexpr int kFrames = 250;

uint16_t PlasmaSine[512];    // 31 sin + 31, period 128
uint16_t PlasmaCosine[512];  // 31 cos + 31, period 256
uint16_t PlasmaFrame;        // T
uint8_t PlasmaPhase;         // 0: the run begins, 1: it draws a frame after each wait

const ProgramVariables plasma_vars{Variables(PlasmaSine), Variables(PlasmaCosine),
                                   Variables(PlasmaFrame), Variables(PlasmaPhase)};

// Entries 1..255: red up and down, then green, blue and grey ramps. Entry 0 stays as the
// mode set left it.
void SetPlasmaPalette() {
  for (int i = 1; i <= 255; ++i) {
    const auto c = [](int v) { return static_cast<uint8_t>(v); };
    if (i <= 31) {
      SetColor(c(i), c(i + 32), 0, 0);
    } else if (i <= 63) {
      SetColor(c(i), c(95 - i), 0, 0);
    } else if (i <= 127) {
      SetColor(c(i), 0, c(i - 64), 0);
    } else if (i <= 191) {
      SetColor(c(i), 0, 0, c(i - 128));
    } else {
      SetColor(c(i), c(i - 192), c(i - 192), c(i - 192));
    }
  }
}

}  // namespace

void SetupInterlacedPlasma() {
  UnchainScreen();
  SetPlasmaPalette();
  FillWave(PlasmaSine, Wave::kSine, PerHalfTurn(64), 31, 31);
  FillWave(PlasmaCosine, Wave::kCosine, PerHalfTurn(128), 31, 31);
  // One scan line per memory row: 400 lines instead of 200 doubled ones. Writing the whole
  // byte also clears the double-scan bit.
  Out(kCrtcIndex, kMaxScanLine);
  Out(kCrtcData, 0x00);
  PlasmaFrame = 0;
}

// A frame after each wait: both line sets of the band drawn, then the Escape test and the end.
Await StepInterlacedPlasma() {
  if (PlasmaPhase == 0) {  // the run begins with its first wait
    PlasmaPhase = 1;
    return Await::kFrame;
  }
  const uint16_t t = PlasmaFrame;
  for (uint16_t r = 0; r < kCellRows; ++r) {
    const uint16_t blue_line = static_cast<uint16_t>((kBandTopLine + 2 * r) * kBytesPerLine);
    const uint16_t green_line = static_cast<uint16_t>(blue_line + kBytesPerLine);
    for (uint16_t k = 0; k < kCellColumns; ++k) {
      // 16-bit sums masked to the table: 2k - r wraps to the top when negative.
      const uint16_t a = PlasmaCosine[static_cast<uint16_t>(2 * k - r + t) & 511];
      const uint16_t b = PlasmaSine[static_cast<uint16_t>(k + a) & 511];
      const uint16_t v = PlasmaSine[static_cast<uint16_t>(k + t + b) & 511];
      const uint16_t w = PlasmaSine[static_cast<uint16_t>(2 * k + v) & 511];
      // The map mask holds 0Fh: one byte fills pixels 4k..4k+3.
      Poke(static_cast<uint16_t>(green_line + k), static_cast<uint8_t>(kGreenBase + v));
      Poke(static_cast<uint16_t>(blue_line + k), static_cast<uint8_t>(kBlueBase + w));
    }
  }
  ++PlasmaFrame;
  if (ExitDemoOnEscape()) return Await::kDone;
  if (PlasmaFrame == kFrames) {
    PlasmaPhase = 0;
    return Await::kDone;
  }
  return Await::kFrame;
}

uint16_t PlasmaSineAt(int index) { return PlasmaSine[index & 511]; }
uint16_t PlasmaCosineAt(int index) { return PlasmaCosine[index & 511]; }
