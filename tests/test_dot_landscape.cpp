#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "parts/dot_landscape/dot_landscape.h"
#include "parts/dot_landscape/landscape_data.h"
#include "shell/dos.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

TEST(DotLandscape, StoredPaletteFollowsTheColourCycle) {
  // Entry 0 black; then three runs of 85, one component rising and one falling:
  // blue to green, green to red, red to blue.
  for (int e = 0; e < 256; ++e) {
    int want[3] = {0, 0, 0};
    if (e > 0) {
      const int s = (e - 1) / 85, j = (e - 1) % 85 + 1;
      const int rising = 63 * j / 85, falling = 63 * (86 - j) / 85;
      const int rise_component[3] = {1, 0, 2};  // green, red, blue
      const int fall_component[3] = {2, 1, 0};  // blue, green, red
      want[rise_component[s]] = rising;
      want[fall_component[s]] = falling;
    }
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(LandscapePalette[3 * e + c], want[c]) << "entry " << e << " component " << c;
    }
  }
  struct Case {
    int entry, r, g, b;
  };
  const Case cases[] = {{0, 0, 0, 0},    {1, 0, 0, 63},   {85, 0, 63, 0}, {86, 0, 63, 0},
                        {170, 63, 0, 0}, {171, 63, 0, 0}, {255, 0, 0, 63}};
  for (const Case& c : cases) {
    EXPECT_EQ(LandscapePalette[3 * c.entry + 0], c.r) << c.entry;
    EXPECT_EQ(LandscapePalette[3 * c.entry + 1], c.g) << c.entry;
    EXPECT_EQ(LandscapePalette[3 * c.entry + 2], c.b) << c.entry;
  }
}

TEST(DotLandscape, HeightMapIsSmoothAndNeverZero) {
  int low = 255, high = 0;
  long steps = 0, count = 0;
  for (int v = 0; v < kLandscapeMapHeight; ++v) {
    for (int u = 0; u < kLandscapeMapWidth; ++u) {
      const int here = LandscapeMap[320 * v + u];
      low = std::min(low, here);
      high = std::max(high, here);
      if (u + 1 < kLandscapeMapWidth) {
        steps += std::abs(here - LandscapeMap[320 * v + u + 1]);
        ++count;
      }
    }
  }
  EXPECT_GE(low, 1);
  EXPECT_LE(high, 255);
  EXPECT_GT(high - low, 200) << "the field should use most of the range";
  // Neighbouring points differ by a few steps on average: a smooth field, not noise.
  EXPECT_LT(static_cast<double>(steps) / count, 6.0);
}

TEST(DotLandscape, SetupLoadsPaletteAndTables) {
  Harness h;
  SetVideoMode(0x13);
  const int blocks = HeapBlocksInUse();
  SetupDotLandscape();
  EXPECT_EQ(HeapBlocksInUse(), blocks + 1);
  for (int e = 0; e < 256; ++e) {
    uint8_t rgb[3];
    GetColor(static_cast<uint8_t>(e), rgb[0], rgb[1], rgb[2]);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[c], LandscapePalette[3 * e + c]) << e;
  }
  struct Case {
    const char* name;
    const int16_t* table;
    int index, value;
  };
  const Case cases[] = {
      {"LandscapeSin", LandscapeSin, 32, 30},  {"LandscapeSin", LandscapeSin, 96, -30},
      {"LandscapeSin", LandscapeSin, 16, 21},  {"LandscapeSin", LandscapeSin, 0, 0},
      {"LandscapeCos", LandscapeCos, 0, 30},   {"LandscapeCos", LandscapeCos, 64, -30},
      {"LandscapeSin", LandscapeSin, 511, -1}, {"LandscapeCos", LandscapeCos, 128, 30}};
  for (const Case& c : cases)
    EXPECT_EQ(c.table[c.index], c.value) << c.name << "[" << c.index << "]";
}

TEST(DotLandscape, ProjectionLimits) {
  struct Case {
    uint16_t z, i;
    uint8_t h;
    uint16_t x, y;
    bool drawn;
  };
  const Case cases[] = {
      {70, 0, 255, 50, 257, false},         // highest point near: below the bottom
      {110, 0, 255, 50, 138, true},         // highest point far
      {70, 30, 150, 358, 122, false},       // near right corner: past the right edge
      {110, 30, 150, 246, 52, true},        // far right corner
      {110, 0, 85, 50, 65535, false},       // 7650 / 110 = 69: one row above the top
      {110, 0, 86, 50, 0, true},            // 7740 / 110 = 70: the top row
      {90, 10, 1, 130, 65536 - 69, false},  // lowest height: far above the top
  };
  Harness h;
  SetVideoMode(0x13);
  for (const Case& c : cases) {
    const LandscapePoint p = ProjectLandscapeDot(c.z, c.i, c.h);
    EXPECT_EQ(p.x, c.x) << "z " << c.z << " i " << c.i << " h " << int(c.h);
    EXPECT_EQ(p.y, c.y) << "z " << c.z << " i " << c.i << " h " << int(c.h);
    const uint16_t at = PlotDot(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), c.h);
    EXPECT_EQ(at != kNotDrawn, c.drawn) << "z " << c.z << " i " << c.i << " h " << int(c.h);
  }
}

// Counts the lit pixels of the mode 13h frame buffer.
int LitPixels() {
  int lit = 0;
  for (uint32_t o = 0; o < 64000; ++o) lit += Peek(static_cast<uint16_t>(o)) != 0;
  return lit;
}

TEST(DotLandscape, RunDrawsFourHundredFramesWithoutTrails) {
  Harness h;
  SetVideoMode(0x13);
  const int blocks = HeapBlocksInUse();
  SetupDotLandscape();
  // A lit pixel where no dot goes (x is never below 50): the first frame must not clear at
  // the zero offsets of the fresh block.
  Poke(0, 7);
  const uint64_t start = RetraceCount();
  h.Keep(start + 2);
  RunSteps(StepDotLandscape);
  EXPECT_EQ(RetraceCount() - start, 400u);
  EXPECT_EQ(HeapBlocksInUse(), blocks);
  EXPECT_EQ(Peek(0), 7);
  // Each frame clears what the one before drew: only the last frame's dots remain.
  const int lit = LitPixels() - 1;
  EXPECT_GT(lit, 400);
  EXPECT_LE(lit, 31 * 41);
  // Preset row scan is whatever the mode left here (0): frame 1's dots appear on screen.
  int shown = 0;
  for (int line = 0; line < 400; ++line) {
    for (int x = 0; x < 320; ++x) shown += h.Pixel(start + 2, x, line) != 0;
  }
  EXPECT_GT(shown, 800);
}

TEST(DotLandscape, EscapeReleasesTheBlock) {
  Harness h;
  SetVideoMode(0x13);
  const int blocks = HeapBlocksInUse();
  SetupDotLandscape();
  hw::KeyEvent(kEscMake);
  const uint64_t start = RetraceCount();
  const int code = h.RunUntilEnd([] { RunSteps(StepDotLandscape); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(HeapBlocksInUse(), blocks);
  // The Escape test comes after the first frame's drawing.
  EXPECT_GE(RetraceCount() - start, 1u);
  EXPECT_TRUE(hw::InTextMode());
}

}  // namespace
