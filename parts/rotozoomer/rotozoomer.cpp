#include "parts/rotozoomer/rotozoomer.h"

#include <cmath>

#include "hardware/pc.h"
#include "parts/rotozoomer/rotozoom_data.h"
#include "shell/dos.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/program.h"

int16_t RotozoomStepU[kRotozoomTableSize];
int16_t RotozoomStepV[kRotozoomTableSize];
static uint16_t RotozoomTime;
// Where the run and the ending stand: the next thing each does after its wait.
static uint8_t RotozoomPhase, RotozoomEndPhase;
static uint8_t RotozoomEndLevel;  // the grey of colour 0 while the ending fades it

static const ProgramVariables rotozoom_vars{
    Variables(RotozoomStepU), Variables(RotozoomStepV),    Variables(RotozoomTime),
    Variables(RotozoomPhase), Variables(RotozoomEndPhase), Variables(RotozoomEndLevel)};

static constexpr int kRows = 100;
static constexpr int kBytesPerRow = 80;

static uint8_t TexelOf(const uint8_t* texture, uint8_t u, uint8_t v) {
  const uint32_t index = 256u * v + u;
  return index < kWorkBufferSize ? texture[index] : RotozoomLastTexel;
}

uint8_t RotozoomTexel(uint8_t u, uint8_t v) { return TexelOf(WorkBuffer, u, v); }

// A sample position packs U (texel column, 8.8) in the high half and V (texel row, 8.8) in
// the low half, so one 32-bit addition moves both and a carry out of V lands in U.
static uint8_t Sample(const uint8_t* texture, uint32_t e) {
  return TexelOf(texture, static_cast<uint8_t>(e >> 24), static_cast<uint8_t>(e >> 8));
}

static uint32_t Pack(uint16_t u, uint16_t v) { return (static_cast<uint32_t>(u) << 16) | v; }

static void SetMapMask(uint8_t mask) {
  Out(kSeqIndex, kSeqMapMask);
  Out(kSeqData, mask);
}

// Pixels 4k and 4k+1 of every row: samples 1, 3, 5, ... steps from the row start.
static void DrawRotozoomPassA(uint16_t base, const uint32_t* starts, uint32_t step) {
  const uint8_t* texture = WorkBuffer;
  for (int r = 0; r < kRows; ++r) {
    uint32_t e = starts[r];
    const uint16_t row = static_cast<uint16_t>(base + kBytesPerRow * r);
    for (int k = 0; k < kBytesPerRow; k += 2) {
      e += step;
      const uint8_t low = Sample(texture, e);
      e += step;
      e += step;
      const uint8_t high = Sample(texture, e);
      e += step;
      PokeWord(static_cast<uint16_t>(row + k), static_cast<uint16_t>(low | high << 8));
    }
  }
}

// Pixels 4k+2 and 4k+3: samples 2, 4, 6, ... steps from the row start, reached by a step
// whose halves were doubled separately, so it carries at most once per doubled step.
static void DrawRotozoomPassB(uint16_t base, const uint32_t* starts, uint32_t step) {
  const uint8_t* texture = WorkBuffer;
  for (int r = 0; r < kRows; ++r) {
    uint32_t e = starts[r];
    const uint16_t row = static_cast<uint16_t>(base + kBytesPerRow * r);
    for (int k = 0; k < kBytesPerRow; k += 2) {
      e += step;
      const uint8_t low = Sample(texture, e);
      e += step;
      const uint8_t high = Sample(texture, e);
      PokeWord(static_cast<uint16_t>(row + k), static_cast<uint16_t>(low | high << 8));
    }
  }
}

void DrawRotozoomPage(uint16_t base, int16_t su, int16_t sv) {
  const uint16_t u_step = static_cast<uint16_t>(su);
  const uint16_t v_step = static_cast<uint16_t>(sv);
  // Row starts: each row begins (-sv, su) from the previous one, the halves kept apart.
  uint32_t starts[kRows];
  uint16_t u = u_step;
  uint16_t v = static_cast<uint16_t>(9 * v_step);
  for (int r = 0; r < kRows; ++r) {
    starts[r] = Pack(u, v);
    u = static_cast<uint16_t>(u - v_step);
    v = static_cast<uint16_t>(v + u_step);
  }
  SetMapMask(0x03);
  DrawRotozoomPassA(base, starts, Pack(u_step, v_step));
  SetMapMask(0x0C);
  DrawRotozoomPassB(base, starts,
                    Pack(static_cast<uint16_t>(2 * u_step), static_cast<uint16_t>(2 * v_step)));
}

// The CRTC latches the start address at the start of the vertical retrace, so the page
// written here is shown from the next frame on.
void SetDisplayStart(uint16_t offset) {
  Out(kCrtcIndex, kStartAddressLow);
  Out(kCrtcData, static_cast<uint8_t>(offset & 0xFF));
  Out(kCrtcIndex, kStartAddressHigh);
  Out(kCrtcData, static_cast<uint8_t>(offset >> 8));
}

// One step towards white: every component up by one, stopping at 63. Entry 0 first, then
// 255 down to 1, read back from the DAC and written again.
void BrightenPalette() {
  for (int n = 0; n < 256; ++n) {
    const uint8_t index = static_cast<uint8_t>(-n);  // 0, 255, 254, ..., 1
    Out(kDacReadIndex, index);
    uint8_t rgb[3];
    for (uint8_t& c : rgb) c = In(kDacData);
    Out(kDacWriteIndex, index);
    for (uint8_t c : rgb) Out(kDacData, c < 63 ? static_cast<uint8_t>(c + 1) : c);
  }
}

void SetupRotozoom() {
  UnchainScreen();
  // Four scan lines per row: 100 rows. The whole byte is written, which also clears the
  // double-scan bit and bit 9 of the line compare value.
  Out(kCrtcIndex, kMaxScanLine);
  Out(kCrtcData, 0x03);
  RotozoomTime = 0;
  for (int i = 0; i < kRotozoomTableSize; ++i) {
    const double a = std::sin(i / 512.0 * M_PI);
    RotozoomStepU[i] = static_cast<int16_t>(RoundNearest(a * std::sin(i / 256.0 * M_PI) * -1500.0));
    RotozoomStepV[i] = static_cast<int16_t>(RoundNearest(a * std::cos(i / 256.0 * M_PI) * 1500.0));
  }
}

void LoadRotozoomPalette() {
  Out(kDacWriteIndex, 0);
  for (uint8_t c : RotozoomPalette) Out(kDacData, c);
}

static void DrawRotozoomFrame(uint16_t base) {
  const int i = RotozoomTime % kRotozoomTableSize;
  DrawRotozoomPage(base, RotozoomStepU[i], RotozoomStepV[i]);
  SetDisplayStart(base);
}

// Two frames a turn, one on each page: page 0 is drawn after the first wait, page 1 after
// the second, and the palette brightens, Escape is tested and the end is checked after it.
Await StepRotozoom() {
  switch (RotozoomPhase) {
    case 0:  // the run begins
      ++RotozoomTime;
      RotozoomPhase = 1;
      return Await::kFrame;
    case 1:
      DrawRotozoomFrame(kRotozoomPage0);
      ++RotozoomTime;
      RotozoomPhase = 2;
      return Await::kFrame;
    default:
      DrawRotozoomFrame(kRotozoomPage1);
      if (static_cast<int16_t>(RotozoomTime) > 650) BrightenPalette();
      if (ExitDemoOnEscape()) return Await::kDone;
      if (RotozoomTime == kRotozoomFrames) {
        RotozoomPhase = 0;
        return Await::kDone;
      }
      ++RotozoomTime;
      RotozoomPhase = 1;
      return Await::kFrame;
  }
}

// All planes writable, a black palette, page 1 cleared, then colour 0 fades from white.
Await StepEndRotozoom() {
  switch (RotozoomEndPhase) {
    case 0:
      SetMapMask(0x0F);
      RotozoomEndPhase = 1;
      return Await::kFrame;
    case 1:
      Out(kDacWriteIndex, 0);
      for (int n = 0; n < 768; ++n) Out(kDacData, 0);
      RotozoomEndPhase = 2;
      return Await::kFrame;
    case 2:
      // Clears page 1, the page on display, and the two bytes after it.
      for (uint32_t o = kRotozoomPage1; o <= 32000; ++o) PokeWord(static_cast<uint16_t>(o), 0);
      RotozoomEndLevel = 63;
      RotozoomEndPhase = 3;
      return Await::kFrame;
    default:
      SetColor(0, RotozoomEndLevel, RotozoomEndLevel, RotozoomEndLevel);
      if (ExitDemoOnEscape()) return Await::kDone;
      if (RotozoomEndLevel == 0) {
        RotozoomEndPhase = 0;
        return Await::kDone;
      }
      --RotozoomEndLevel;
      return Await::kFrame;
  }
}
