// A sound device for captures: drains the machine's ring into a WAV file (or nowhere) in
// the show's virtual time, exactly what a listener in real time would have heard.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hardware/audio.h"

namespace host {

// Drains the ring into a WAV file (or nowhere) at the sample rate of the virtual beam:
// call Advance at every frame.
class VirtualAudioSink : public hw::AudioSink {
 public:
  explicit VirtualAudioSink(std::string wav_path) : path_(std::move(wav_path)) {}
  ~VirtualAudioSink() override;
  bool Start(hw::AudioRing* ring, int rate) override;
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
  hw::AudioRing* ring_ = nullptr;
  int rate_ = 22000;  // the show's mixing rate, also for a silent run
  bool open_failed_ = false;
  bool writing_ = true;
  uint64_t frames_ = 0;   // drained since the machine started
  uint64_t written_ = 0;  // of those, in the file
  std::vector<int16_t> pending_;
  FILE* file_ = nullptr;
};

}  // namespace host
