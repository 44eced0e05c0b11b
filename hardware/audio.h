// The sound device: a ring of 16-bit stereo samples that the player fills and the device
// drains, and the sinks that drain it (the host's audio device, or a WAV file in virtual
// time for captures).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace hw {

// What a ring holds at a moment: its positions (sample frames written and read since it was
// made), whether its producer plays, and the frames filled between the two positions.
struct AudioRingState {
  size_t write = 0;
  size_t read = 0;
  bool active = false;
  std::vector<int16_t> samples;  // write - read frames of 16-bit stereo, from `read` on
};

// Single producer (the player), single consumer (the device). Counts sample frames.
class AudioRing {
 public:
  // `tally`, when given, counts the underruns of this ring too (the machine's count).
  explicit AudioRing(size_t frames, std::atomic<uint64_t>* tally = nullptr)
      : data_(frames * 2), tally_(tally) {}
  size_t Capacity() const { return data_.size() / 2; }
  size_t Free() const { return Capacity() - Filled(); }
  size_t Filled() const {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
  }
  // Sample frames written and read since the ring was made (a restore puts both back).
  size_t WritePosition() const { return write_.load(std::memory_order_acquire); }
  size_t ReadPosition() const { return read_.load(std::memory_order_acquire); }
  // Appends up to `frames` frames; returns how many fitted.
  size_t Write(const int16_t* samples, size_t frames);
  // Takes `frames` frames; what is missing is silence and counts as an underrun.
  void Read(int16_t* out, size_t frames);
  uint64_t Underruns() const { return underruns_.load(); }
  // Whether the producer is playing: only then does a short read count as an underrun.
  void SetActive(bool active) { active_.store(active); }
  void Clear();
  // Its state, and the state put back. Neither may run beside the consumer: restore while the
  // device is held or not started. A ring smaller than the state keeps its first frames.
  AudioRingState Save() const;
  void Restore(const AudioRingState& state);

 private:
  std::vector<int16_t> data_;
  std::atomic<size_t> write_{0}, read_{0};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<bool> active_{false};
  std::atomic<uint64_t>* tally_ = nullptr;
};

// Underruns of every ring of the current machine, and the counter a new ring adds them to.
uint64_t AudioUnderruns();
std::atomic<uint64_t>* UnderrunTally();

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Starts draining `ring` at `rate` frames a second. False when no device can be opened.
  virtual bool Start(AudioRing* ring, int rate) = 0;
  virtual void Stop() = 0;
  // Holds the device still (it takes nothing from the ring, plays silence) or lets it go on.
  virtual void Pause(bool paused) { (void)paused; }
};

// The sink the machine uses for sound; null when the machine has no sound device.
void SetAudioSink(AudioSink* sink);
AudioSink* CurrentAudioSink();

}  // namespace hw
