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

// The device of a show that a viewer can pause and jump in. The device stays open from one
// run of the program to the next (a jump starts a new run). While the show runs ahead with
// nobody looking, the device is held and Drain empties the ring in virtual time, exactly
// as a capture does, so that the sound goes on from the jump's target as it would have.
class HeldAudioSink : public AudioSink {
 public:
  explicit HeldAudioSink(AudioSink* device) : device_(device) {}
  bool Start(AudioRing* ring, int rate) override;
  void Stop() override;  // the device is held, not closed
  void Pause(bool paused) override;
  // A new run of the program: running ahead (skipping) or not.
  void BeginRun(bool skipping);
  // Running ahead ends: the device plays unless paused.
  void EndSkipping();
  // While skipping: takes from the ring what the device would have played by `seconds` of
  // virtual time since the machine started.
  void Drain(double seconds);

 private:
  void Apply();

  AudioSink* device_;
  AudioRing* ring_ = nullptr;
  bool started_ = false;
  int rate_ = 22000;
  bool skipping_ = false;
  bool paused_ = false;
  uint64_t frames_ = 0;
  std::vector<int16_t> scratch_;
};

// Drains the ring into a WAV file (or nowhere) at the sample rate of the virtual beam:
// call Advance at every frame.
class VirtualAudioSink : public AudioSink {
 public:
  explicit VirtualAudioSink(std::string wav_path) : path_(std::move(wav_path)) {}
  ~VirtualAudioSink() override;
  bool Start(AudioRing* ring, int rate) override;
  void Stop() override;
  // Drains everything due up to `seconds` of virtual time since the machine started.
  void Advance(double seconds);
  // Whether what is drained goes into the file (a clip starts later than the machine);
  // drained sound that is not written is gone, as it would be from the whole capture.
  void SetWriting(bool writing) { writing_ = writing; }
  // Writes the WAV header and closes the file. False with a message on failure.
  bool Finish(std::string* error);
  uint64_t FramesWritten() const { return written_; }
  // The file could not be opened or a write to it failed: what follows cannot make it whole.
  bool Failed() const { return open_failed_ || (file_ && std::ferror(file_)); }

 private:
  void OpenFile();

  std::string path_;
  AudioRing* ring_ = nullptr;
  int rate_ = 22000;  // the show's mixing rate, also for a silent run
  bool open_failed_ = false;
  bool writing_ = true;
  uint64_t frames_ = 0;   // drained since the machine started
  uint64_t written_ = 0;  // of those, in the file
  std::vector<int16_t> pending_;
  FILE* file_ = nullptr;
};

}  // namespace hw
