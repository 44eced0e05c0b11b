#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "hardware/console.h"
#include "hardware/machine.h"
#include "hardware/pc.h"
#include "parts/raster_curtain/raster_curtain.h"
#include "shell/frame.h"
#include "tests/harness.h"

namespace {

// The ramps written out as formulas of the entry number, apart from the code's own table.
uint32_t CurtainRgb(int n) {
  if (n < 42) return Rgb6(n + 15, 10, 10);
  if (n < 84) return Rgb6(100 - n, 10, 10);
  if (n < 126) return Rgb6(10, n - 69, 10);
  if (n < 168) return Rgb6(10, 184 - n, 10);
  if (n < 210) return Rgb6(10, 10, n - 153);
  return Rgb6(10, 10, 268 - n);
}

// The row as scan line `line` (0-based) of the frame with counter t must show it: bars
// 1..line laid in order on colour 0.
std::array<uint8_t, 320> ExpectedRow(uint16_t t, int line) {
  std::array<uint8_t, 320> row{};
  for (int q = 1; q <= line && q <= kCurtainBars; ++q) {
    const int x = CurtainBarX(t, static_cast<uint16_t>(q));
    std::fill_n(row.begin() + x, 8, static_cast<uint8_t>(2 * q + t));
  }
  return row;
}

bool LineShowsRow(const Harness& h, uint64_t frame, int line, const std::array<uint8_t, 320>& row) {
  for (int x = 0; x < 320; ++x) {
    if (h.Pixel(frame, x, line) != CurtainRgb(row[x])) return false;
  }
  return true;
}

// Checks a kept frame against the picture the beam race must give for counter t.
void ExpectCurtainFrame(const Harness& h, uint64_t frame, uint16_t t) {
  ASSERT_EQ(h.Width(frame), 320);
  const std::array<uint8_t, 320> cleared{};
  for (int line = 0; line < 400; ++line) {
    if (line < kCurtainBars) {
      EXPECT_TRUE(LineShowsRow(h, frame, line, ExpectedRow(t, line)))
          << "frame " << frame << ", scan line " << line + 1;
    } else if (line == kCurtainBars) {
      // Drawn while the row is cleared: either picture will do.
      EXPECT_TRUE(LineShowsRow(h, frame, line, ExpectedRow(t, line)) ||
                  LineShowsRow(h, frame, line, cleared))
          << "frame " << frame << ", scan line " << line + 1;
    } else {
      EXPECT_TRUE(LineShowsRow(h, frame, line, cleared))
          << "frame " << frame << ", scan line " << line + 1;
    }
  }
}

// Presses Escape when a given frame has been presented, as a user would while it shows.
class EscapeHarness : public Harness {
 public:
  explicit EscapeHarness(uint64_t frame) : frame_(frame) {}
  void Present(const hw::Frame& frame) override {
    Harness::Present(frame);
    if (frame.number == frame_) hw::KeyEvent(kEscMake);
  }

 private:
  uint64_t frame_;
};

// The loop draws its first frame right after the first retrace.
constexpr uint64_t kFirstFrame = 1;

}  // namespace

TEST(RasterCurtain, SetupBuildsTablesAndPalette) {
  Harness h;
  SetupRasterCurtain();

  struct Entry {
    const std::array<int16_t, 1024>& table;
    int q;
    int16_t value;
  };
  const Entry entries[] = {
      {CurtainSine, 0, 0},    {CurtainSine, 1, 1},      {CurtainSine, 6, 6},
      {CurtainSine, 128, 75}, {CurtainSine, 384, -75},  {CurtainSine, 511, -1},
      {CurtainWobble, 1, 6},  {CurtainWobble, 64, 259}, {CurtainWobble, 192, -259},
  };
  for (const Entry& e : entries) {
    EXPECT_EQ(e.table[e.q], e.value) << (&e.table == &CurtainSine ? "sine " : "wobble ") << e.q;
  }
  for (int q = 0; q < 512; ++q) ASSERT_EQ(CurtainSine[q + 512], CurtainSine[q]) << q;

  for (int n = 0; n < 256; ++n) {
    uint8_t r, g, b;
    GetColor(static_cast<uint8_t>(n), r, g, b);
    EXPECT_EQ(Rgb6(r, g, b), CurtainRgb(n)) << "entry " << n;
  }
  // The ends of the ramps, spelled out.
  EXPECT_EQ(CurtainRgb(0), Rgb6(15, 10, 10));
  EXPECT_EQ(CurtainRgb(83), Rgb6(17, 10, 10));
  EXPECT_EQ(CurtainRgb(125), Rgb6(10, 56, 10));
  EXPECT_EQ(CurtainRgb(255), Rgb6(10, 10, 13));
}

TEST(RasterCurtain, BarsStayOnTheRowAndWrapWithTheCounter) {
  Harness h;
  SetupRasterCurtain();

  // Worked out from the formulas. t < q makes t - q wrap; (0, 150) and (65535, 200) pick
  // negative wobble values, which must select entries from the top of the sine table.
  struct Bar {
    uint16_t t, q, x;
    uint8_t colour;
  };
  const Bar bars[] = {
      {0, 1, 165, 2},     {0, 100, 157, 200},  {0, 380, 258, 248}, {500, 380, 305, 236},
      {1023, 7, 187, 13}, {300, 45, 200, 134}, {0, 150, 13, 44},   {65535, 200, 112, 143},
  };
  for (const Bar& b : bars) {
    EXPECT_EQ(CurtainBarX(b.t, b.q), b.x) << "t " << b.t << ", q " << b.q;
    EXPECT_EQ(CurtainBarColour(b.t, b.q), b.colour) << "t " << b.t << ", q " << b.q;
  }

  int low = 320, high = -1;
  for (uint32_t t = 0; t <= 0xFFFF; ++t) {
    for (uint16_t q = 1; q <= kCurtainBars; ++q) {
      const int x = CurtainBarX(static_cast<uint16_t>(t), q);
      low = std::min(low, x);
      high = std::max(high, x);
      // The counter only enters modulo 1,024 (positions) and 256 (colours).
      ASSERT_EQ(x, CurtainBarX(static_cast<uint16_t>(t & 1023), q)) << t << " " << q;
    }
  }
  EXPECT_EQ(low, 10);
  EXPECT_EQ(high, 310);
}

TEST(RasterCurtain, FirstFramesRaceTheBeam) {
  Harness h;
  h.Keep(kFirstFrame);
  h.Keep(kFirstFrame + 1);
  h.StopAt(kFirstFrame + 2);
  ASSERT_EQ(h.RunUntilEnd([] { RunSteps(StepRasterCurtain); }), -2);

  // Scan line 1: only the background; scan line 2: the first bar at 165..172 in colour 2.
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(h.Pixel(kFirstFrame, x, 0), Rgb6(15, 10, 10)) << x;
    EXPECT_EQ(h.Pixel(kFirstFrame, x, 1),
              x >= 165 && x <= 172 ? Rgb6(17, 10, 10) : Rgb6(15, 10, 10))
        << x;
  }
  ExpectCurtainFrame(h, kFirstFrame, 0);
  ExpectCurtainFrame(h, kFirstFrame + 1, 1);
  EXPECT_NE(h.Pixels(kFirstFrame), h.Pixels(kFirstFrame + 1)) << "the curtain must sway";
}

TEST(RasterCurtain, CounterWrapsWithoutAJump) {
  Harness fresh;
  fresh.Keep(kFirstFrame);
  fresh.StopAt(kFirstFrame + 1);
  ASSERT_EQ(fresh.RunUntilEnd([] { RunSteps(StepRasterCurtain); }), -2);
  const std::vector<uint32_t> first = fresh.Pixels(kFirstFrame);

  Harness wrapped;
  CurtainTime = 0xFFFF;
  wrapped.Keep(kFirstFrame);
  wrapped.Keep(kFirstFrame + 1);
  wrapped.StopAt(kFirstFrame + 2);
  ASSERT_EQ(wrapped.RunUntilEnd([] { RunSteps(StepRasterCurtain); }), -2);
  ExpectCurtainFrame(wrapped, kFirstFrame, 0xFFFF);
  EXPECT_EQ(wrapped.Pixels(kFirstFrame + 1), first);
}

TEST(RasterCurtain, EscapeEndsInTextModeWithTheKeyboardBack) {
  for (uint64_t frame : {uint64_t{0}, kFirstFrame, kFirstFrame + 3}) {
    SCOPED_TRACE(frame);
    EscapeHarness h(frame);
    Out(kPicMask, In(kPicMask) | 0x02);  // as the start-up leaves it
    EXPECT_EQ(h.RunUntilEnd([] { RunSteps(StepRasterCurtain); }), 0);
    EXPECT_TRUE(hw::InTextMode());
    EXPECT_EQ(In(kPicMask) & 0x02, 0);
    EXPECT_EQ(hw::TextChar(2, 1), 0xDA) << "the farewell box";
    // Escape held from a frame on is seen at the first test of the frame drawn after it,
    // before the counter steps.
    EXPECT_EQ(CurtainTime, frame + 1 - kFirstFrame);
  }
}
