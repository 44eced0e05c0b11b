#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "parts/dot_tube/dot_tube.h"
#include "shell/dos.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

TEST(DotTube, TableEntries) {
  Harness h;
  SetVideoMode(0x13);
  SetupDotTube();
  struct Case {
    const char* table;
    int16_t (*at)(int);
    int index;
    int value;
  };
  const Case cases[] = {
      {"TubeRingSin", TubeRingSinAt, 0, 0},    {"TubeRingSin", TubeRingSinAt, 8, 50},
      {"TubeRingSin", TubeRingSinAt, 24, -50}, {"TubeRingSin", TubeRingSinAt, 4, 35},
      {"TubeRingCos", TubeRingCosAt, 0, 50},   {"TubeRingCos", TubeRingCosAt, 16, -50},
      {"TubeSway", TubeSwayAt, 64, 50},        {"TubeSway", TubeSwayAt, 192, -50},
      {"TubeSway", TubeSwayAt, 511, -1},       {"TubeSwing", TubeSwingAt, 0, 70},
      {"TubeSwing", TubeSwingAt, 64, -70},     {"TubeSwing", TubeSwingAt, 128, 70},
  };
  for (const Case& c : cases) EXPECT_EQ(c.at(c.index), c.value) << c.table << "[" << c.index << "]";
  EXPECT_EQ(TubeDepthAt(31), 225);
  EXPECT_EQ(TubeDepthAt(60), 116);
  EXPECT_EQ(TubeDepthAt(1), 7000);
  EXPECT_EQ(TubeDepthAt(200), 35);
}

// Records, for every frame, whether anything is lit apart from the top-left pixel (the
// frame-buffer byte at offset 0, scan lines 0 and 1).
class LitFrames : public Harness {
 public:
  void Present(const hw::Frame& frame) override {
    bool any = false;
    const size_t n = static_cast<size_t>(frame.width) * frame.height;
    for (size_t i = 0; i < n && !any; ++i) {
      const bool top_left = i == 0 || i == static_cast<size_t>(frame.width);
      any = !top_left && frame.pixels[i] != 0;
    }
    if (lit.size() <= frame.number) lit.resize(frame.number + 1);
    lit[frame.number] = any;
    Harness::Present(frame);
  }
  std::vector<bool> lit;  // by frame number
};

TEST(DotTube, WholeRun) {
  LitFrames h;
  SetVideoMode(0x13);
  const int blocks = HeapBlocksInUse();
  SetupDotTube();
  EXPECT_EQ(HeapBlocksInUse(), blocks + 3);
  // A lit pixel where no dot ever goes: the first frame must not clear at the zero offsets
  // of the unfilled block, and dots that were not drawn clear nothing.
  Poke(0, 1);
  const uint64_t start = RetraceCount();
  h.Keep(start + 1);
  RunSteps(StepDotTube);
  EXPECT_EQ(RetraceCount() - start, 571u);
  EXPECT_EQ(HeapBlocksInUse(), blocks);
  WaitRetrace();

  // The tube drifts off the right edge and the bottom: frame 560 shows the last dot.
  ASSERT_GT(h.lit.size(), start + 571);
  uint64_t last_lit = 0;
  for (uint64_t n = 1; n <= 571; ++n) {
    if (h.lit[start + n]) last_lit = n;
  }
  EXPECT_EQ(last_lit, 560u);
  EXPECT_TRUE(h.lit[start + 1]);
  EXPECT_EQ(Peek(0), 1);
  for (uint32_t offset = 1; offset < 64000; ++offset) {
    ASSERT_EQ(Peek(static_cast<uint16_t>(offset)), 0) << "offset " << offset;
  }
  EXPECT_EQ(h.Pixel(start + 1, 0, 0), Rgb6(0, 0, 63));
}

TEST(DotTube, EscapeReleasesTheHeapBlocks) {
  Harness h;
  SetVideoMode(0x13);
  const int blocks = HeapBlocksInUse();
  SetupDotTube();
  hw::KeyEvent(kEscMake);
  EXPECT_EQ(h.RunUntilEnd([] { RunSteps(StepDotTube); }), 0);
  EXPECT_EQ(HeapBlocksInUse(), blocks);
  EXPECT_TRUE(hw::InTextMode());
}

TEST(DotTube, HeapTooSmallStopsWithHeapOverflow) {
  hw::MachineConfig config;
  config.free_memory = 4000;  // room for the two tables, not for the saved offsets
  Harness h(config);
  SetVideoMode(0x13);
  EXPECT_EQ(h.RunUntilEnd(SetupDotTube), 203);
}

}  // namespace
