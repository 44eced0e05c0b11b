// The sound of a show that a viewer pauses, seeks and steps in. The machine's ring is
// drained in the show's virtual time, at every retrace, exactly as a capture drains it, so
// the music the program mixes never depends on the host's timing; what is drained while
// the show plays goes on to the device through a ring of the device's own. While a jump
// runs ahead unseen, while the store fills in states, while paused or playing backwards,
// nothing goes to the device.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hardware/audio.h"

class ShowSound : public hw::AudioSink {
 public:
  // `device`: the host's sound device, or null for a show without one. `cushion`: frames of
  // silence the device gets ahead of the sound each time it goes on (its own buffer's worth).
  ShowSound(hw::AudioSink* device, size_t cushion) : device_(device), cushion_(cushion) {}
  bool Start(hw::AudioRing* ring, int rate) override;
  void Stop() override;
  void Pause(bool paused) override;

  // At every retrace: drains what the virtual time `seconds` has played since the machine
  // started, to the device when `heard`.
  void Drain(double seconds, bool heard);
  // The machine was put back to an earlier or later moment: the drained count follows
  // the virtual time, and what the device has not played yet is dropped.
  void Restored(double seconds);
  // Whether the device plays (the show plays forward, heard).
  void Hold(bool held);
  bool HasDevice() const { return device_ != nullptr; }
  // Whether the device is playing the show's sound now, and how far the sound it has not
  // played yet lies beyond its cushion, in seconds (negative: short of it). The device
  // plays by its own clock; a screen that keeps to this figure keeps the two together.
  bool Playing() const { return out_ && ring_ && !held_ && !paused_; }
  double BeyondCushion() const;

 private:
  void Apply();

  hw::AudioSink* device_;
  size_t cushion_;
  hw::AudioRing* ring_ = nullptr;       // the machine's
  std::unique_ptr<hw::AudioRing> out_;  // the device's
  bool started_ = false;
  bool paused_ = false;
  bool held_ = true;
  int rate_ = 22000;
  uint64_t frames_ = 0;  // drained since the machine started
  std::vector<int16_t> scratch_;
};
