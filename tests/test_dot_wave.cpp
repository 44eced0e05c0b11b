#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "parts/dot_landscape/landscape_data.h"
#include "parts/dot_wave/dot_wave.h"
#include "shell/dos.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

TEST(DotWave, SetupLoadsPaletteAndTable) {
  Harness h;
  SetVideoMode(0x13);
  SetupDotWave();
  const std::vector<std::pair<int, int>> heights = {
      {0, 131}, {64, 113}, {128, 71}, {256, 11}, {384, 71}};
  for (auto [k, value] : heights) EXPECT_EQ(WaveHeight[k], value) << "WaveHeight[" << k << "]";
  EXPECT_EQ(WaveFrame, 0);
  for (int n = 0; n < 256; ++n) {
    uint8_t r, g, b;
    GetColor(static_cast<uint8_t>(n), r, g, b);
    ASSERT_EQ((std::vector<int>{r, g, b}),
              (std::vector<int>{LandscapePalette[3 * n], LandscapePalette[3 * n + 1],
                                LandscapePalette[3 * n + 2]}))
        << "entry " << n;
  }
}

TEST(DotWave, FirstFrameDots) {
  Harness h;
  SetVideoMode(0x13);
  SetupDotWave();
  const uint64_t start = RetraceCount();
  h.StopAt(start + 1);  // stops inside the second frame's wait, the first frame drawn
  EXPECT_EQ(h.RunUntilEnd([] { RunSteps(StepDotWave); }), -2);
  // First dot (i = 10, j = 39): colour 179 at (29, 91). Last dot (i = 80, j = 14): colour
  // 209 at (282, 170).
  EXPECT_EQ(Peek(29'149), 179);
  EXPECT_EQ(Peek(320 * 170 + 282), 209);
  EXPECT_EQ(WaveFrame, 1);
  // Where dots of the first frame share a pixel, the one drawn later wins: higher column,
  // or at the same column the nearer row. The first erases only touch offset 0.
  std::map<uint16_t, int> want;
  int shared = 0;
  for (int i = 10; i <= 80; ++i) {
    for (int j = 39; j >= 14; --j) {
      const int h = WaveHeight[(8 * i + i * j) / 4 % 512] + 100;
      const auto offset =
          static_cast<uint16_t>(320 * (105 * h / (105 + j) - j) + 420 * i / (105 + j));
      shared += want.count(offset);
      want[offset] = h;
    }
  }
  EXPECT_GT(shared, 0);
  for (uint32_t o = 0; o < 65536; ++o) {
    const auto it = want.find(static_cast<uint16_t>(o));
    ASSERT_EQ(Peek(static_cast<uint16_t>(o)), it == want.end() ? 0 : it->second) << "offset " << o;
  }
}

TEST(DotWave, WholeRun) {
  Harness h;
  SetVideoMode(0x13);
  const int blocks = HeapBlocksInUse();
  SetupDotWave();
  const uint64_t start = RetraceCount();
  RunSteps(StepDotWave);
  EXPECT_EQ(RetraceCount() - start, 850u);
  EXPECT_EQ(WaveFrame, 850);
  EXPECT_EQ(HeapBlocksInUse(), blocks);
  EXPECT_EQ(WaveHeight, nullptr);
  // Every dot of the last frame is in the visible picture with a colour of its height, and
  // the dots of earlier frames are gone.
  int lit = 0;
  for (uint32_t o = 0; o < 65536; ++o) {
    const uint8_t v = Peek(static_cast<uint16_t>(o));
    if (v == 0) continue;
    ++lit;
    EXPECT_LT(o, 64000u);
    EXPECT_GE(v, 111);
    EXPECT_LE(v, 231);
  }
  EXPECT_GT(lit, 1500);
  EXPECT_LE(lit, 71 * 26);
}

TEST(DotWave, EscapeReleasesStorage) {
  EscapeAt h(5);
  SetVideoMode(0x13);
  const int blocks = HeapBlocksInUse();
  EXPECT_EQ(h.RunUntilEnd([] {
    SetupDotWave();
    RunSteps(StepDotWave);
  }),
            0);
  EXPECT_EQ(HeapBlocksInUse(), blocks);
  EXPECT_LT(WaveFrame, 10);
}

}  // namespace
