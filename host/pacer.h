// When a picture goes to the display: with the display's vertical sync the present waits
// for the refresh; otherwise the picture waits for its moment by the clock, and after a
// precalculation the show goes on from the next refresh: it never hurries to catch up.
#pragma once

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace host {

inline int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class Pacer {
 public:
  Pacer(int64_t period_ns, bool vsync) : period_ns_(period_ns), vsync_(vsync) {}

  // Before a present: sleeps until the picture's moment when the display does not pace.
  void Wait() {
    if (vsync_) return;
    const int64_t now = NowNs();
    if (next_ns_ == 0 || now > next_ns_ + period_ns_) next_ns_ = now;
    timespec ts{};
    ts.tv_sec = next_ns_ / 1'000'000'000;
    ts.tv_nsec = next_ns_ % 1'000'000'000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    next_ns_ += period_ns_;
  }

  // After a present that began at `before_ns`. Some drivers (a virtual display, a software
  // rasteriser) accept vertical sync and do not wait: when the presents of the first two
  // seconds mostly return at once, the clock paces.
  void Presented(int64_t before_ns) {
    if (!vsync_ || checked_ >= 120) return;
    ++checked_;
    if (NowNs() - before_ns < period_ns_ / 8) ++early_;
    if (checked_ == 120 && early_ > 60) vsync_ = false;
  }

  // The sound device's lead beyond its cushion, in seconds, as the show's frames reach the
  // screen (negative: the device is about to run short). The clock and the device's own
  // drift apart (and a picture late by more than a period is never caught up); so each
  // picture's moment moves by a little of the lead, averaged over about a second, and the
  // sound stays a cushion ahead without a gap. A display's own sync is left alone.
  void Steer(double lead_s) {
    lead_s_ += (lead_s - lead_s_) * kLeadSmoothing;
    if (vsync_) return;
    const double limit = static_cast<double>(period_ns_) / 64;
    next_ns_ += static_cast<int64_t>(std::clamp(lead_s_ * 1e9 * kSteerGain, -limit, limit));
  }
  // The sound stopped (paused, held, another speed): the next steering starts afresh.
  void Unsteer() { lead_s_ = 0; }

  int64_t period_ns() const { return period_ns_; }
  int64_t next_ns() const { return next_ns_; }  // the next picture's moment (0: the first)
  bool vsync() const { return vsync_; }

 private:
  int64_t period_ns_;  // of one picture shown
  bool vsync_;         // presents wait for the display's refresh
  int checked_ = 0, early_ = 0;
  int64_t next_ns_ = 0;
  static constexpr double kLeadSmoothing = 1.0 / 32;
  static constexpr double kSteerGain = 1.0 / 32;
  double lead_s_ = 0;  // the device's lead, averaged
};

}  // namespace host
