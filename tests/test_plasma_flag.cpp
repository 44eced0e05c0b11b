/*
 * Tests the plasma flag part on the emulated display. Each test builds a Harness, puts the display
 * in the state the interlaced plasma leaves, and calls SetupPlasmaFlag before stepping. One test
 * bounds the shade function. One compares two frames of the whole run pixel by pixel. One checks
 * which display-memory offsets the first frame drew.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "parts/plasma_flag/plasma_flag.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

// The display as the interlaced plasma leaves it: unchained, 400 lines, a picture in memory.
void EnterPlasmaFlag() {
  UnchainScreen();
  // Zero in the maximum scan line register stops line doubling, which gives the 400 lines.
  Out(kCrtcIndex, kMaxScanLine);
  Out(kCrtcData, 0x00);
  // A nonzero picture everywhere, so the clear offsets checked later show that the part erased
  // them itself.
  for (uint32_t offset = 0; offset < 64000; ++offset) Poke(static_cast<uint16_t>(offset), 0x99);
  Out(kSeqIndex, kSeqMapMask);
  Out(kSeqData, 0x03);
}

TEST(PlasmaFlag, Shades) {
  Harness h;
  EnterPlasmaFlag();
  SetupPlasmaFlag();
  EXPECT_EQ(FlagPlasmaShade(0), 53);
  EXPECT_EQ(FlagPlasmaShade(31), 33);
  for (uint16_t v = 0; v <= 62; ++v) {
    EXPECT_GE(FlagPlasmaShade(v), 33) << "v " << v;
    EXPECT_LE(FlagPlasmaShade(v), 53) << "v " << v;
  }
}

// `r` is a flag row and `k` a four-pixel column; the cross is rows 50..100 or columns 11..23.
bool InCross(int r, int k) { return (r >= 50 && r <= 100) || (k >= 11 && k <= 23); }

TEST(PlasmaFlag, WholeRun) {
  Harness h;
  EnterPlasmaFlag();
  ScreenOff();
  SetupPlasmaFlag();
  ScreenOn();
  const uint64_t start = RetraceCount();
  for (uint64_t n : {1, 250}) h.Keep(start + n);
  RunSteps(StepPlasmaFlag);
  EXPECT_EQ(RetraceCount() - start, 250u);
  WaitRetrace();

  for (uint64_t n : {1, 250}) {
    const uint64_t frame = start + n;
    ASSERT_TRUE(h.Has(frame));
    for (int line = 0; line < 400; ++line) {
      for (int x = 0; x < 320; ++x) {
        const uint32_t rgb = h.Pixel(frame, x, line);
        const int r = (line - 48) / 2;
        const int k = (x - 64) / 4;
        // Only even lines carry the flag, since the picture is interlaced.
        const bool on_flag = line >= 48 && line <= 348 && line % 2 == 0 && x >= 64 && x <= 267;
        if (!on_flag) {
          ASSERT_EQ(rgb, 0u) << "frame " << n << " line " << line << " x " << x;
          continue;
        }
        // Cross: entries 161..181, blue 33..53. Field: entries 33..53, grey 62 down to 42.
        bool ok = false;
        if (InCross(r, k)) {
          for (uint32_t c = 33; c <= 53; ++c) ok |= rgb == Rgb6(0, 0, c);
        } else {
          for (uint32_t c = 42; c <= 62; ++c) ok |= rgb == Rgb6(c, c, c);
        }
        ASSERT_TRUE(ok) << "frame " << n << " cell " << r << "," << k << " rgb " << std::hex << rgb;
        // Each pixel matches the first of its group of four, so a cell is four pixels wide.
        ASSERT_EQ(rgb, h.Pixel(frame, x & ~3, line));
      }
    }
  }
  // The plasma moves: the two frames differ somewhere on the flag.
  EXPECT_NE(h.Pixels(start + 1), h.Pixels(start + 250));
}

TEST(PlasmaFlag, CornerCellsInDisplayMemory) {
  Harness h;
  EnterPlasmaFlag();
  SetupPlasmaFlag();
  h.StopAt(RetraceCount() + 1);
  EXPECT_EQ(h.RunUntilEnd([] { RunSteps(StepPlasmaFlag); }), -2);
  // Memory outside the flag is clear in all four planes; the corner cells are drawn.
  struct Case {
    uint16_t offset;
    bool drawn;
  };
  const Case cases[] = {{3855, false}, {3856, true},  {3906, true},   {3907, false},
                        {3936, false}, {27906, true}, {27907, false}, {27986, false}};
  for (const Case& c : cases) {
    for (uint8_t plane = 0; plane < 4; ++plane) {
      // Read map select picks the plane that Peek reads.
      Out(kGcIndex, kGcReadMapSelect);
      Out(kGcData, plane);
      EXPECT_EQ(Peek(c.offset) != 0, c.drawn) << "offset " << c.offset << " plane " << int{plane};
    }
  }
}

}  // namespace
