// The shell's frame services: fades, lines, dots, the random generator and the rounding of
// tables, each checked on what the screen shows or the memory holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hardware/pc.h"
#include "shell/frame.h"
#include "tests/harness.h"

// Each case paints the whole palette, then counts only the retraces spent inside FadeToBlack. The
// count follows the largest component: 63 costs 159 retraces and 10 costs 25. A palette that is
// already black still costs 2, and a single blue level of 1 costs no more than that.
TEST(FadeToBlack, FrameCountsFollowTheLargestComponent) {
  struct Case {
    const char* name;
    void (*palette)();
    uint64_t frames;
  };
  // The palettes are lambdas without captures, so each one converts to the plain function pointer
  // that Case holds.
  const Case cases[] = {
      {"all at 63",
       [] {
         for (int i = 0; i < 256; ++i) SetColor(uint8_t(i), 63, 20, 0);
       },
       159},
      {"already black",
       [] {
         for (int i = 0; i < 256; ++i) SetColor(uint8_t(i), 0, 0, 0);
       },
       2},
      {"entry 255 blue 1",
       [] {
         for (int i = 0; i < 256; ++i) SetColor(uint8_t(i), 0, 0, 0);
         SetColor(255, 0, 0, 1);
       },
       2},
      {"largest 10",
       [] {
         for (int i = 0; i < 256; ++i) SetColor(uint8_t(i), 10, 3, 7);
       },
       25},
  };
  for (const Case& c : cases) {
    // Each case builds its own Harness and sets mode 0x13 before painting, so the retrace count
    // and the palette start over for every case.
    Harness h;
    SetVideoMode(0x13);
    c.palette();
    const uint64_t before = RetraceCount();
    FadeToBlack();
    EXPECT_EQ(RetraceCount() - before, c.frames) << c.name;
    EXPECT_TRUE(IsPaletteBlack()) << c.name;
  }
}

// One component of 1, in the last entry, is enough to make the palette count as lit, so the check
// has to look at every entry and every component.
TEST(IsPaletteBlack, OneLitEntryIsEnough) {
  Harness h;
  for (int i = 0; i < 256; ++i) SetColor(uint8_t(i), 0, 0, 0);
  EXPECT_TRUE(IsPaletteBlack());
  SetColor(255, 0, 1, 0);
  EXPECT_FALSE(IsPaletteBlack());
}

// Each case draws in colour 5 and collects every pixel of that colour in the top-left 20 by 20
// corner, scanning row by row. The expected points are sorted by (y, x) in the same way, so the
// order the line was drawn in does not matter. Both one-step cases move to the second row or
// column after three pixels, for example (0,0) to (10,1) steps down at x 3.
TEST(DrawLine, PixelLists) {
  using Points = std::vector<std::pair<int, int>>;
  struct Case {
    int16_t x1, y1, x2, y2;
    Points expected;
  };
  const Case cases[] = {
      {0,
       0,
       10,
       1,
       {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}},
      {0,
       0,
       1,
       10,
       {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}}},
      {5, 5, 5, 5, {{5, 5}}},
      {5, 5, 2, 2, {{5, 5}, {4, 4}, {3, 3}, {2, 2}}},
      {3, 7, 0, 7, {{3, 7}, {2, 7}, {1, 7}, {0, 7}}},
  };
  for (const Case& c : cases) {
    Harness h;
    SetVideoMode(0x13);
    DrawLine(c.x1, c.y1, c.x2, c.y2, 5);
    Points got;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        if (Peek(static_cast<uint16_t>(320 * y + x)) == 5) got.push_back({x, y});
      }
    }
    Points want = c.expected;
    std::sort(want.begin(), want.end(), [](auto a, auto b) {
      return std::make_pair(a.second, a.first) < std::make_pair(b.second, b.first);
    });
    EXPECT_EQ(got, want) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

// PutPixel writes at 320 * y + x with no limit check, so y 200 lands at offset 64000 and (-1, 0)
// wraps to 0xFFFF.
TEST(PutPixelAndPlotDot, OffsetsAndLimits) {
  Harness h;
  SetVideoMode(0x13);
  PutPixel(319, 0, 1);
  PutPixel(0, 1, 2);
  PutPixel(0, 200, 3);
  PutPixel(-1, 0, 4);  // wraps to the last byte of the window
  EXPECT_EQ(Peek(319), 1);
  EXPECT_EQ(Peek(320), 2);
  EXPECT_EQ(Peek(64000), 3);
  EXPECT_EQ(Peek(0xFFFF), 4);

  struct Case {
    int16_t x, y;
    uint16_t offset;
  };
  // PlotDot returns the offset it wrote, or kNotDrawn for anything outside 0..319 by 0..199.
  for (Case c : {Case{0, 0, 0}, Case{319, 199, 63999}, Case{-1, 5, kNotDrawn},
                 Case{5, -1, kNotDrawn}, Case{320, 0, kNotDrawn}, Case{0, 200, kNotDrawn}}) {
    EXPECT_EQ(PlotDot(c.x, c.y, 7), c.offset) << c.x << "," << c.y;
  }
}

// The result is the high 32 bits of the new state times the range. After the reset, the second
// draw gives (134775814 * 320) >> 32 = 10, and the first draw gives 0, because 1 times any 32-bit
// range stays below 2^32.
TEST(Random, SequenceFromZeroAndRange) {
  Harness h;
  EXPECT_EQ(RandomSeed(), 0u);
  EXPECT_EQ(Random(0), 0u);  // still advances the state
  EXPECT_EQ(RandomSeed(), 1u);
  SetRandomSeed(0);
  // s1 = 1, s2 = 134775814: (s * n) >> 32.
  EXPECT_EQ(Random(0xFFFFFFFFu), 0u);
  EXPECT_EQ(Random(320), static_cast<uint32_t>((134775814ull * 320) >> 32));
  // The multiply-and-shift keeps every result below the range, checked here over 1000 draws.
  for (int i = 0; i < 1000; ++i) ASSERT_LT(Random(63), 63u);
}

// Halves go away from zero in both directions, and -0.4 gives 0 rather than -1.
TEST(RoundNearest, HalvesAwayFromZero) {
  EXPECT_EQ(RoundNearest(2.5), 3);
  EXPECT_EQ(RoundNearest(-2.5), -3);
  EXPECT_EQ(RoundNearest(2.4999), 2);
  EXPECT_EQ(RoundNearest(-0.4), 0);
}
