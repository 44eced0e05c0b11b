#include <gtest/gtest.h>

#include <cstdint>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "parts/diagonal_bars/diagonal_bars.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

void EnterDiagonalBars() {
  SetVideoMode(0x13);
  ScreenOff();
  SetupDiagonalBars();
  ScreenOn();
}

TEST(DiagonalBars, SineTable) {
  Harness h;
  EnterDiagonalBars();
  struct Case {
    int index;
    int8_t value;
  };
  // Peaks, zeros and the exact halves, whose values are fixed rather than rounded.
  const Case cases[] = {{0, 0},     {45, 85},   {135, -85}, {90, 0},    {720, 0},
                        {15, 43},   {75, 42},   {105, -43}, {165, -42}, {555, 42},
                        {645, -43}, {705, -42}, {16, 45},   {14, 40}};
  for (const Case& c : cases)
    EXPECT_EQ(BarSineAt(c.index), c.value) << "BarSine[" << c.index << "]";
  for (int i = 0; i <= 720; ++i) {
    ASSERT_GE(BarSineAt(i), -85) << i;
    ASSERT_LE(BarSineAt(i), 85) << i;
  }
}

TEST(DiagonalBars, Ramps) {
  Harness h;
  EnterDiagonalBars();
  const uint8_t v[16] = {0, 4, 8, 13, 17, 21, 25, 29, 34, 38, 42, 46, 50, 55, 59, 63};
  // Which components each ramp lights: red, green, blue, yellow, cyan, magenta.
  const bool lit[7][3] = {{}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
  for (int k = 1; k <= 6; ++k) {
    for (int l = 1; l <= 15; ++l) {
      const BarColor c = BarRampAt(k, l);
      EXPECT_EQ(c.red, lit[k][0] ? v[l] : 0) << "ramp " << k << " level " << l;
      EXPECT_EQ(c.green, lit[k][1] ? v[l] : 0) << "ramp " << k << " level " << l;
      EXPECT_EQ(c.blue, lit[k][2] ? v[l] : 0) << "ramp " << k << " level " << l;
    }
  }
}

TEST(DiagonalBars, StripedSquare) {
  Harness h;
  // Leftovers in the hidden bytes past the screen must not matter.
  EnterDiagonalBars();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      int expected = 0;
      if (x >= 60 && x <= 260) expected = x + y <= 260 ? x + y - 60 : 460 - x - y;
      ASSERT_EQ(Peek(static_cast<uint16_t>(320 * y + x)), expected) << "x " << x << " y " << y;
    }
  }
  struct Case {
    int x, y, index;
  };
  const Case cases[] = {{60, 0, 0}, {260, 199, 1}, {160, 100, 200}, {260, 0, 200}, {60, 199, 199}};
  for (const Case& c : cases) EXPECT_EQ(Peek(static_cast<uint16_t>(320 * c.y + c.x)), c.index);
  // The whole palette is black after the setup.
  EXPECT_TRUE(IsPaletteBlack());
}

TEST(DiagonalBars, WholeRun) {
  Harness h;
  EnterDiagonalBars();
  const uint64_t start = RetraceCount();
  for (uint64_t n : {1, 361, 362, 1083}) h.Keep(start + n);
  RunSteps(StepDiagonalBars);
  EXPECT_EQ(RetraceCount() - start, 1083u);
  WaitRetrace();

  // First frame: bar 3 (blue) sits at its peak, 185, so index 200 shows its brightest
  // entry; bar 4 (yellow, 174..189) overlaps bar 3 at 186..189 and wins there.
  struct Case {
    int x, y;
    uint32_t rgb;
  };
  const Case cases[] = {
      {160, 100, Rgb6(0, 0, 63)},  // index 200, bar 3 level 15
      {260, 0, Rgb6(0, 0, 63)},    // index 200
      {160, 86, Rgb6(50, 50, 0)},  // index 186, bar 4 level 12 over bar 3
      {160, 90, Rgb6(0, 0, 21)},   // index 190, bar 3 level 5
      {60, 0, 0},                  // index 0
      {260, 199, 0},               // index 1, below every bar
      {10, 100, 0},                // outside the square
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h.Pixel(start + 1, c.x, 2 * c.y), c.rgb) << "pixel " << c.x << "," << c.y;
  }
  // A pass ends where the next begins.
  EXPECT_EQ(h.Pixels(start + 361), h.Pixels(start + 362));
  EXPECT_EQ(h.Pixels(start + 1), h.Pixels(start + 1083));
  // Entries 0 and 201..255 were never touched.
  for (int i : {0, 201, 230, 255}) {
    uint8_t r, g, b;
    GetColor(static_cast<uint8_t>(i), r, g, b);
    EXPECT_EQ(r + g + b, 0) << "entry " << i;
  }
}

}  // namespace
