/*
 * Checks the interlaced plasma part in three steps: the two 512-entry lookup tables, the palette,
 * and a whole captured run. The run test keeps the frames at 1, 125 and 250 retraces. It then
 * checks that only a 200-line band is lit, that even lines in the band hold only blue and odd
 * lines only green, and that each group of four pixels shares one colour. PlasmaCell rebuilds a
 * cell's two levels from the same tables, so the pixel checks at the end depend on the table
 * values tested first.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "parts/interlaced_plasma/interlaced_plasma.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

// The spot values show sine going 31, 62, 0, 31 at 0, 32, 96, 128, while cosine falls from 62 at 0
// to 0 at 128. Every entry of both tables stays within 0..62.
TEST(InterlacedPlasma, TableEntries) {
  Harness h;
  SetupInterlacedPlasma();
  struct Case {
    bool sine;
    int index;
    uint16_t value;
  };
  const Case cases[] = {
      {true, 0, 31},  {true, 32, 62},  {true, 96, 0},   {true, 128, 31},
      {false, 0, 62}, {false, 128, 0}, {false, 64, 31}, {false, 511, 62},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sine ? PlasmaSineAt(c.index) : PlasmaCosineAt(c.index), c.value)
        << (c.sine ? "PlasmaSine[" : "PlasmaCosine[") << c.index << "]";
  }
  for (int i = 0; i < 512; ++i) {
    ASSERT_LE(PlasmaSineAt(i), 62) << i;
    ASSERT_LE(PlasmaCosineAt(i), 62) << i;
  }
}

// Entries 1..63 are a red ramp that rises to 63 by entry 31 and falls to 32 at entry 63. Entries
// 64..127 are green, 128..191 are blue, and 255 is white.
TEST(InterlacedPlasma, Palette) {
  Harness h;
  SetVideoMode(0x13);
  SetupInterlacedPlasma();
  struct Case {
    uint8_t entry, red, green, blue;
  };
  const Case cases[] = {
      {0, 0, 0, 0},    {1, 33, 0, 0},  {31, 63, 0, 0},    {32, 63, 0, 0},
      {63, 32, 0, 0},  {64, 0, 0, 0},  {127, 0, 63, 0},   {128, 0, 0, 0},
      {191, 0, 0, 63}, {192, 0, 0, 0}, {255, 63, 63, 63},
  };
  for (const Case& c : cases) {
    uint8_t r, g, b;
    GetColor(c.entry, r, g, b);
    EXPECT_EQ(r, c.red) << "entry " << int{c.entry};
    EXPECT_EQ(g, c.green) << "entry " << int{c.entry};
    EXPECT_EQ(b, c.blue) << "entry " << int{c.entry};
  }
}

// v and w of cell (r, k) at frame T, following the nested lookups with 16-bit masking.
struct Cell {
  // v is the cell's green level and w its blue level, as the run test compares them.
  uint16_t v, w;
};
// Each index is masked with & 511, so sums past the table end wrap around, and so do negative
// ones: 2k - r is below zero whenever r > 2k.
Cell PlasmaCell(int r, int k, int t) {
  const uint16_t a = PlasmaCosineAt((2 * k - r + t) & 511);
  const uint16_t b = PlasmaSineAt((k + a) & 511);
  const uint16_t v = PlasmaSineAt((k + t + b) & 511);
  return {v, PlasmaSineAt((2 * k + v) & 511)};
}

TEST(InterlacedPlasma, WholeRun) {
  Harness h;
  SetVideoMode(0x13);
  ScreenOff();
  SetupInterlacedPlasma();
  ScreenOn();
  const uint64_t start = RetraceCount();
  // Keep marks these retraces so the harness holds their pictures; Has and Pixel read them back
  // after the run.
  for (uint64_t n : {1, 125, 250}) h.Keep(start + n);
  RunSteps(StepInterlacedPlasma);
  EXPECT_EQ(RetraceCount() - start, 250u);
  WaitRetrace();

  for (uint64_t n : {1, 125, 250}) {
    const uint64_t frame = start + n;
    ASSERT_TRUE(h.Has(frame));
    ASSERT_EQ(h.Width(frame), 320);
    for (int line = 0; line < 400; ++line) {
      const bool in_band = line >= 112 && line <= 311;
      for (int x = 0; x < 320; ++x) {
        const uint32_t rgb = h.Pixel(frame, x, line);
        if (!in_band) {
          ASSERT_EQ(rgb, 0u) << "frame " << n << " line " << line << " x " << x;
        } else if (line % 2 == 0) {
          ASSERT_EQ(rgb & 0xFFFF00, 0u) << "blue line " << line << " x " << x;
        } else {
          ASSERT_EQ(rgb & 0xFF00FF, 0u) << "green line " << line << " x " << x;
        }
        // Each written byte fills four pixels of the unchained display.
        ASSERT_EQ(rgb, h.Pixel(frame, x & ~3, line)) << "line " << line << " x " << x;
      }
    }
  }
  // Cells in the corners, including (99, 0) at T = 0, where 2k - r wraps to index 413.
  struct Case {
    int frame, r, k;
  };
  const Case cases[] = {{1, 0, 0},  {1, 99, 0},    {1, 99, 79},
                        {1, 0, 79}, {125, 50, 40}, {250, 99, 0}};
  for (const Case& c : cases) {
    const Cell cell = PlasmaCell(c.r, c.k, c.frame - 1);
    EXPECT_EQ(h.Pixel(start + c.frame, 4 * c.k, 113 + 2 * c.r), Rgb6(0, cell.v, 0))
        << "green of cell " << c.r << "," << c.k << " frame " << c.frame;
    EXPECT_EQ(h.Pixel(start + c.frame, 4 * c.k + 3, 112 + 2 * c.r), Rgb6(0, 0, cell.w))
        << "blue of cell " << c.r << "," << c.k << " frame " << c.frame;
  }
}

}  // namespace
