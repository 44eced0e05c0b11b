// The web page's frame pacing and frame hash (the parts of the web presenter that do not
// need a browser).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/web.h"

namespace {

constexpr double kPeriod = 1000.0 / 70.086;
constexpr double kMaxBusy = 50.0;

struct PaceCase {
  const char* what;
  double next_ms, last_yield_ms, now_ms;
  double want_sleep;  // < 0: go on without giving the page its thread
  double want_next;
};

TEST(WebPace, OneFrame) {
  const PaceCase cases[] = {
      {"first frame starts the clock", -1, 0, 1000, 0, 1000 + kPeriod},
      {"ahead: sleeps until due", 110, 100, 105, 5, 110 + kPeriod},
      {"a little late, page had a moment lately", 100, 95, 105, -1, 100 + kPeriod},
      {"a little late, page starved", 100, 40, 105, 0, 100 + kPeriod},
      {"far behind: goes on from now", 100, 100, 400, 0, 400 + kPeriod},
  };
  for (const PaceCase& c : cases) {
    host::WebPace pace{c.next_ms, c.last_yield_ms};
    const double sleep = host::WebPaceStep(pace, c.now_ms, kPeriod, kMaxBusy);
    if (c.want_sleep < 0) {
      EXPECT_LT(sleep, 0) << c.what;
    } else {
      EXPECT_DOUBLE_EQ(sleep, c.want_sleep) << c.what;
    }
    EXPECT_DOUBLE_EQ(pace.next_ms, c.want_next) << c.what;
  }
}

// Frames that take a few milliseconds each, with sleeps that wake up late, keep the
// average rate and never let the page wait longer than the busy limit.
TEST(WebPace, KeepsTheRateWithoutDrift) {
  for (double work : {2.0, 9.0, 13.0}) {
    host::WebPace pace;
    double now = 0, longest_busy = 0, since_yield = 0;
    const int frames = 700;
    for (int i = 0; i < frames; ++i) {
      now += work;
      since_yield += work;
      const double sleep = host::WebPaceStep(pace, now, kPeriod, kMaxBusy);
      if (sleep >= 0) {
        now += sleep + 1.5;  // timers wake up late
        longest_busy = std::max(longest_busy, since_yield);
        since_yield = 0;
      }
    }
    EXPECT_NEAR(now / frames, kPeriod, 0.1) << "work " << work;
    EXPECT_LE(longest_busy, kMaxBusy + kPeriod) << "work " << work;
  }
}

// A show that cannot keep up still gives the page its thread every so often.
TEST(WebPace, SlowFramesStillYield) {
  host::WebPace pace;
  double now = 0;
  int yields = 0;
  for (int i = 0; i < 100; ++i) {
    now += 20;  // slower than the display
    if (host::WebPaceStep(pace, now, kPeriod, kMaxBusy) >= 0) ++yields;
  }
  EXPECT_GE(yields, 100 * 20 / 60);
}

// Pictures paced against the page's animation frames (one every `tick_period` ms, which the
// page measured as `period`), each made in `work` ms, with sleeps that wake `late` ms late:
// the page paints the latest picture at each animation frame.
struct TickCase {
  const char* what;
  double tick_period, period, work, late;
  bool use_ticks;
  bool want_every_picture_once;
};

TEST(WebPace, EveryPictureMeetsOneAnimationFrame) {
  const TickCase cases[] = {
      {"60 Hz, measured exactly", 1000.0 / 60, 1000.0 / 60, 1.0, 1.5, true, true},
      {"60 Hz, measured 0.5 % short", 1000.0 / 60, 1000.0 / 60 * 0.995, 1.0, 1.5, true, true},
      {"144 Hz, measured 0.5 % long", 1000.0 / 144, 1000.0 / 144 * 1.005, 0.5, 1.0, true, true},
      {"60 Hz, slow pictures, timers very late", 1000.0 / 60, 1000.0 / 60, 5.0, 3.0, true, true},
      // The same clock without the animation frames drifts across them.
      {"60 Hz, measured 0.5 % short, clock alone", 1000.0 / 60, 1000.0 / 60 * 0.995, 1.0, 1.5,
       false, false},
  };
  for (const TickCase& c : cases) {
    const double first_tick = 3.3;
    host::WebPace pace;
    std::vector<double> handed;  // when each picture reached the page
    double now = 0;
    for (int i = 0; i < 1200; ++i) {
      now += c.work;
      handed.push_back(now);
      const double tick =
          first_tick + std::floor((now - first_tick) / c.tick_period) * c.tick_period;
      const double sleep =
          host::WebPaceStep(pace, now, c.period, kMaxBusy, c.use_ticks ? tick : -1);
      if (sleep >= 0) now += sleep + c.late;
    }
    // Which picture each animation frame painted; after the first few, every picture
    // should be painted exactly once.
    std::vector<int> painted(handed.size(), 0);
    size_t latest = 0;
    for (double t = first_tick; t < handed.back(); t += c.tick_period) {
      while (latest + 1 < handed.size() && handed[latest + 1] <= t) ++latest;
      if (handed[latest] <= t) ++painted[latest];
    }
    bool every_once = true;
    for (size_t i = 10; i + 1 < handed.size(); ++i) every_once = every_once && painted[i] == 1;
    EXPECT_EQ(every_once, c.want_every_picture_once) << c.what;
  }
}

TEST(FrameHash, RedGreenBlueBytesInOrder) {
  // FNV-1a of the bytes "abc" is 0x1a47e90b.
  const uint32_t abc[] = {0x00616263};
  EXPECT_EQ(host::FrameHash(hw::Frame{1, 1, abc, 0}), 0x1a47e90bu);
  // The unused top byte does not count; the pixel order does.
  const uint32_t top[] = {0xFF616263};
  EXPECT_EQ(host::FrameHash(hw::Frame{1, 1, top, 0}), 0x1a47e90bu);
  const uint32_t ab[] = {0x00000001, 0x00000002};
  const uint32_t ba[] = {0x00000002, 0x00000001};
  EXPECT_NE(host::FrameHash(hw::Frame{2, 1, ab, 0}), host::FrameHash(hw::Frame{2, 1, ba, 0}));
}

}  // namespace
