#include <gtest/gtest.h>

#include <cstdint>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "parts/waving_flag/waving_flag.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

// The state the part is entered with: mode 13h, screen clear, every DAC entry black.
void EnterWavingFlag() {
  SetVideoMode(0x13);
  for (int i = 0; i < 256; ++i) SetColor(static_cast<uint8_t>(i), 0, 0, 0);
}

TEST(WavingFlag, TableEntries) {
  Harness h;
  SetupWavingFlag();
  struct Case {
    bool sway;
    int index;
    int16_t value;
  };
  const Case cases[] = {
      {true, 0, 0},   {true, 64, 40}, {true, 192, -40}, {true, 13, 13},   {true, 14, 13},
      {true, 256, 0}, {false, 0, 50}, {false, 16, 0},   {false, 32, -50}, {false, 511, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sway ? FlagSwayAt(c.index) : FlagWaveAt(c.index), c.value)
        << (c.sway ? "FlagSway[" : "FlagWave[") << c.index << "]";
  }
}

struct PixelCount {
  int white = 0;
  int blue = 0;
  int other = 0;
};

// Counts the frame-buffer rows of a kept mode 13h frame (scan line 2y shows row y).
PixelCount CountDots(const Harness& h, uint64_t frame) {
  PixelCount count;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t rgb = h.Pixel(frame, x, 2 * y);
      if (rgb == Rgb6(63, 63, 63)) {
        ++count.white;
      } else if (rgb == Rgb6(0, 0, 63)) {
        ++count.blue;
      } else if (rgb != 0) {
        ++count.other;
      }
    }
  }
  return count;
}

TEST(WavingFlag, WholeRun) {
  Harness h;
  EnterWavingFlag();
  // The saved offsets start at zero, so the first frame clears the top-left pixel.
  Poke(0, 3);
  SetupWavingFlag();
  const uint64_t start = RetraceCount();
  for (uint64_t n : {1, 150, 301, 350, 420, 499}) h.Keep(start + n);
  RunSteps(StepWavingFlag);
  EXPECT_EQ(RetraceCount() - start, 499u);
  WaitRetrace();  // scan out the part's last frame

  // The first frame shows every dot: 112 white and 48 blue. Later dots may meet, and a
  // later dot's erase can clear an earlier one, but no other colour ever shows.
  const PixelCount first = CountDots(h, start + 1);
  EXPECT_EQ(first.white, 112);
  EXPECT_EQ(first.blue, 48);
  EXPECT_EQ(first.other, 0);
  for (uint64_t n : {150, 301}) {
    const PixelCount count = CountDots(h, start + n);
    EXPECT_GT(count.white, 100) << "frame " << n;
    EXPECT_LE(count.white, 112) << "frame " << n;
    EXPECT_GT(count.blue, 40) << "frame " << n;
    EXPECT_LE(count.blue, 48) << "frame " << n;
    EXPECT_EQ(count.other, 0) << "frame " << n;
  }
  EXPECT_EQ(h.Pixel(start + 1, 0, 0), 0u);
  // Sliding down, dots leave past the bottom; from s = 190 on (frame 490) none is visible.
  const PixelCount sliding = CountDots(h, start + 420);
  EXPECT_GT(sliding.white + sliding.blue, 0);
  EXPECT_LT(sliding.white + sliding.blue, 160);
  const PixelCount last = CountDots(h, start + 499);
  EXPECT_EQ(last.white + last.blue + last.other, 0);

  // Nothing is left behind in the frame buffer, not even where dots went off screen.
  for (uint32_t offset = 0; offset < 64000; ++offset) {
    ASSERT_EQ(Peek(static_cast<uint16_t>(offset)), 0) << "offset " << offset;
  }
  uint8_t r, g, b;
  GetColor(1, r, g, b);
  EXPECT_EQ((r << 16) | (g << 8) | b, 63);
  GetColor(3, r, g, b);
  EXPECT_EQ((r << 16) | (g << 8) | b, (63 << 16) | (63 << 8) | 63);
}

}  // namespace
