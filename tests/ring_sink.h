// A sound device for tests and test programs: it hands the player's ring to its owner, who
// reads the sound out of it directly. Optional hooks run inside Start and Stop, which the
// player calls while it holds itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "hardware/audio.h"

class RingSink : public hw::AudioSink {
 public:
  bool Start(hw::AudioRing* ring, int rate) override {
    ring_ = ring;
    rate_ = rate;
    if (on_start) on_start();
    return true;
  }
  void Stop() override {
    if (on_stop) on_stop();
    ring_ = nullptr;
  }
  hw::AudioRing* ring() const { return ring_; }
  int rate() const { return rate_; }

  // Reads what the ring holds (at most `frames` stereo frames; all of it by default) and
  // returns it as interleaved samples; nothing while no ring is held.
  std::vector<int16_t> Take(size_t frames = SIZE_MAX) {
    if (!ring_) return {};
    const size_t n = frames < ring_->Filled() ? frames : ring_->Filled();
    std::vector<int16_t> out(2 * n);
    ring_->Read(out.data(), n);
    return out;
  }
  // Throws away what the ring holds.
  void Drain() { Take(); }

  std::function<void()> on_start, on_stop;

 private:
  hw::AudioRing* ring_ = nullptr;
  int rate_ = 0;
};
