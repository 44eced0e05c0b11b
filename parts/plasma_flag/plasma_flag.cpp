#include "parts/plasma_flag/plasma_flag.h"

#include <cstdint>

#include "hardware/pc.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/wave.h"

namespace {

constexpr uint16_t kFlagOrigin = 3856;  // scan line 48, byte column 16 (pixel 64)
constexpr uint16_t kRowStride = 160;    // two scan lines of 80 bytes
constexpr uint8_t kField = 0;           // grey entries 33..53
constexpr uint8_t kCross = 128;         // blue entries 161..181
constexpr int kFrames = 250;

// The flag in seven blocks, drawn in this order, each row by row.
struct Block {
  uint16_t first_row, last_row, first_column, last_column;
  uint8_t colour_offset;
};
constexpr Block kBlocks[] = {
    {0, 49, 0, 10, kField},     {0, 49, 11, 23, kCross},   {0, 49, 24, 50, kField},
    {50, 100, 0, 50, kCross},   {101, 150, 0, 10, kField}, {101, 150, 11, 23, kCross},
    {101, 150, 24, 50, kField},
};

uint16_t PlasmaSine[512];    // 31 sin + 31, period 128
uint16_t PlasmaCosine[512];  // 31 cos + 31, period 256
// T. The setup leaves it alone: it starts at zero with the program, and the run's end sets
// it back to zero.
uint16_t FlagPlasmaFrame;
uint8_t FlagPlasmaPhase;  // 0: the run begins, 1: it draws a frame after each wait

const ProgramVariables plasma_flag_vars{Variables(PlasmaSine), Variables(PlasmaCosine),
                                        Variables(FlagPlasmaFrame), Variables(FlagPlasmaPhase)};

// Entries 1..255: grey up and down, then green, blue and grey ramps.
void SetFlagPalette() {
  for (int i = 1; i <= 255; ++i) {
    const auto c = [](int v) { return static_cast<uint8_t>(v); };
    if (i <= 31) {
      SetColor(c(i), c(i + 32), c(i + 32), c(i + 32));
    } else if (i <= 63) {
      SetColor(c(i), c(95 - i), c(95 - i), c(95 - i));
    } else if (i <= 127) {
      SetColor(c(i), 0, c(i - 64), 0);
    } else if (i <= 191) {
      SetColor(c(i), 0, 0, c(i - 128));
    } else {
      SetColor(c(i), c(i - 192), c(i - 192), c(i - 192));
    }
  }
}

void WriteSequencer(uint8_t index, uint8_t value) {
  Out(kSeqIndex, index);
  Out(kSeqData, value);
}

void WriteCrtc(uint8_t index, uint8_t value) {
  Out(kCrtcIndex, index);
  Out(kCrtcData, value);
}

}  // namespace

void SetupPlasmaFlag() {
  // The unchaining steps without the BIOS mode set: the display keeps its 400-line timing.
  WriteSequencer(kSeqMemoryMode, 0x06);  // chain-4 off, odd/even off, extended memory
  WriteSequencer(kSeqMapMask, 0x0F);
  for (uint16_t offset = 0; offset < 64000; ++offset) Poke(offset, 0);  // all four planes
  WriteCrtc(kUnderlineLocation, 0x00);                                  // doubleword addressing off
  WriteCrtc(kModeControl, 0xE3);  // byte addressing, 80 bytes a line
  SetFlagPalette();
  FillWave(PlasmaSine, Wave::kSine, PerHalfTurn(64), 31, 31);
  FillWave(PlasmaCosine, Wave::kCosine, PerHalfTurn(128), 31, 31);
  WriteCrtc(kMaxScanLine, 0x00);  // 400 lines
  WriteSequencer(kSeqMapMask, 0x0F);
}

// A frame after each wait: the seven blocks drawn, then the Escape test and the end.
Await StepPlasmaFlag() {
  if (FlagPlasmaPhase == 0) {  // the run begins with its first wait
    FlagPlasmaPhase = 1;
    return Await::kFrame;
  }
  const uint16_t t = FlagPlasmaFrame;
  for (const Block& block : kBlocks) {
    for (uint16_t r = block.first_row; r <= block.last_row; ++r) {
      const uint16_t row = static_cast<uint16_t>(kFlagOrigin + kRowStride * r);
      for (uint16_t k = block.first_column; k <= block.last_column; ++k) {
        const uint16_t a = PlasmaCosine[static_cast<uint16_t>(2 * k + r + t) & 511];
        const uint16_t b = PlasmaSine[static_cast<uint16_t>(k + a) & 511];
        const uint16_t v = PlasmaSine[static_cast<uint16_t>(k + t + b) & 511];
        Poke(static_cast<uint16_t>(row + k),
             static_cast<uint8_t>(FlagPlasmaShade(v) + block.colour_offset));
      }
    }
  }
  ++FlagPlasmaFrame;
  if (ExitDemoOnEscape()) return Await::kDone;
  if (FlagPlasmaFrame == kFrames) {
    FlagPlasmaFrame = 0;
    FlagPlasmaPhase = 0;
    return Await::kDone;
  }
  return Await::kFrame;
}

uint8_t FlagPlasmaShade(uint16_t v) {
  return static_cast<uint8_t>(PlasmaCosine[PlasmaSine[v & 511] & 511]);
}
