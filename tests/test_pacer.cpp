// The window's clock kept to the sound device: each picture's moment moves by a little of
// the device's lead, the right way, never by much, and not at all where the display paces.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/pacer.h"

namespace {

constexpr int64_t kPeriod = 16'666'667;  // 60 Hz
constexpr int64_t kLimit = kPeriod / 64;

// The moment after one Wait (which sets the clock going) and then `steps` steerings by `lead`.
int64_t MovedBy(double lead, int steps, bool vsync = false) {
  host::Pacer pacer(kPeriod, vsync);
  pacer.Wait();
  const int64_t before = pacer.next_ns();
  for (int i = 0; i < steps; ++i) pacer.Steer(lead);
  return pacer.next_ns() - before;
}

TEST(Pacer, TheSoundsLeadMovesThePicturesMomentALittleTheRightWay) {
  struct Case {
    const char* what;
    double lead;
    int steps;
    int64_t low, high;  // how far the next moment moves
  };
  const Case cases[] = {
      {"the device on its cushion: no change", 0, 10, 0, 0},
      {"short of sound: the picture comes sooner", -0.020, 1, -kLimit, -1},
      {"far short: sooner by at most a 64th of a period", -1.0, 1, -kLimit, -kLimit},
      {"ahead: the picture comes later", 0.020, 1, 1, kLimit},
      {"far ahead: later by at most a 64th of a period a picture", 1.0, 8, 8 * kLimit, 8 * kLimit},
  };
  for (const Case& c : cases) {
    const int64_t moved = MovedBy(c.lead, c.steps);
    EXPECT_GE(moved, c.low) << c.what;
    EXPECT_LE(moved, c.high) << c.what;
  }
  // A display that keeps the pace itself (vertical sync) is left alone.
  EXPECT_EQ(MovedBy(-1.0, 5, true), 0);
}

// A lead that comes and goes with the device's blocks is averaged: one block's swing moves
// the moment by far less than a steady lead of the same size.
TEST(Pacer, TheLeadIsAveraged) {
  host::Pacer swing(kPeriod, false), steady(kPeriod, false);
  swing.Wait();
  steady.Wait();
  const int64_t s0 = swing.next_ns(), t0 = steady.next_ns();
  for (int i = 0; i < 64; ++i) {
    swing.Steer(i % 2 ? -0.010 : 0.010);
    steady.Steer(-0.010);
  }
  EXPECT_LT(std::abs(swing.next_ns() - s0), std::abs(steady.next_ns() - t0) / 8);
}

}  // namespace
