#include "hardware/audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hardware/machine_state.h"

namespace hw {

uint64_t AudioUnderruns() { return M().underruns.load(); }
std::atomic<uint64_t>* UnderrunTally() { return &M().underruns; }

void SetAudioSink(AudioSink* s) { M().sound = s; }
AudioSink* CurrentAudioSink() { return M().sound; }

size_t AudioRing::Write(const int16_t* samples, size_t frames) {
  const size_t w = write_.load(std::memory_order_relaxed);
  const size_t n = std::min(frames, Free());
  const size_t cap = Capacity();
  for (size_t i = 0; i < n; ++i) {
    const size_t at = (w + i) % cap;
    data_[at * 2] = samples[i * 2];
    data_[at * 2 + 1] = samples[i * 2 + 1];
  }
  write_.store(w + n, std::memory_order_release);
  return n;
}

void AudioRing::Read(int16_t* out, size_t frames) {
  const size_t r = read_.load(std::memory_order_relaxed);
  const size_t n = std::min(frames, Filled());
  const size_t cap = Capacity();
  for (size_t i = 0; i < n; ++i) {
    const size_t at = (r + i) % cap;
    out[i * 2] = data_[at * 2];
    out[i * 2 + 1] = data_[at * 2 + 1];
  }
  if (n < frames) {
    std::memset(out + n * 2, 0, (frames - n) * 2 * sizeof(int16_t));
    if (active_.load()) {
      underruns_.fetch_add(1);
      if (tally_) tally_->fetch_add(1);
    }
  }
  read_.store(r + n, std::memory_order_release);
}

void AudioRing::Clear() { read_.store(write_.load()); }

AudioRingState AudioRing::Save() const {
  AudioRingState state;
  state.write = write_.load();
  state.read = read_.load();
  state.active = active_.load();
  const size_t cap = Capacity();
  const size_t n = state.write - state.read;
  state.samples.resize(n * 2);
  for (size_t i = 0; i < n; ++i) {
    const size_t at = (state.read + i) % cap;
    state.samples[i * 2] = data_[at * 2];
    state.samples[i * 2 + 1] = data_[at * 2 + 1];
  }
  return state;
}

void AudioRing::Restore(const AudioRingState& state) {
  const size_t cap = Capacity();
  const size_t n = std::min(state.samples.size() / 2, cap);
  for (size_t i = 0; i < n; ++i) {
    const size_t at = (state.read + i) % cap;
    data_[at * 2] = state.samples[i * 2];
    data_[at * 2 + 1] = state.samples[i * 2 + 1];
  }
  read_.store(state.read);
  write_.store(state.read + n);
  active_.store(state.active);
}

bool HeldAudioSink::Start(AudioRing* ring, int rate) {
  // The device must not read while its ring changes: hold it first.
  if (started_) device_->Pause(true);
  ring_ = ring;
  rate_ = rate;
  started_ = device_->Start(ring, rate);
  // A device that cannot start keeps nothing of the ring, which the player frees.
  if (!started_) ring_ = nullptr;
  Apply();
  return started_;
}

void HeldAudioSink::Stop() {
  if (started_) device_->Pause(true);
  ring_ = nullptr;
}

void HeldAudioSink::Pause(bool paused) {
  paused_ = paused;
  Apply();
}

void HeldAudioSink::BeginRun(bool skipping) {
  skipping_ = skipping;
  paused_ = false;
  frames_ = 0;
  Apply();
}

void HeldAudioSink::EndSkipping() {
  skipping_ = false;
  Apply();
}

void HeldAudioSink::Apply() {
  if (started_) device_->Pause(skipping_ || paused_ || !ring_);
}

void HeldAudioSink::Drain(double seconds) {
  const uint64_t due = static_cast<uint64_t>(std::floor(seconds * rate_));
  if (due <= frames_) return;
  const size_t n = static_cast<size_t>(due - frames_);
  frames_ = due;
  if (!ring_ || !skipping_) return;
  scratch_.resize(n * 2);
  ring_->Read(scratch_.data(), n);
}

VirtualAudioSink::~VirtualAudioSink() {
  if (file_) std::fclose(file_);
}

bool VirtualAudioSink::Start(AudioRing* ring, int rate) {
  // The file runs at one rate from the machine's start; a device started later drains
  // from that moment on.
  if (frames_ == 0) rate_ = rate;
  ring_ = ring;
  return true;
}

void VirtualAudioSink::OpenFile() {
  if (path_.empty() || file_ || open_failed_) return;
  file_ = std::fopen(path_.c_str(), "wb");
  if (!file_) {
    open_failed_ = true;
    return;
  }
  static const uint8_t header[44] = {};
  std::fwrite(header, 1, sizeof header, file_);
}

void VirtualAudioSink::Stop() { ring_ = nullptr; }

void VirtualAudioSink::Advance(double seconds) {
  OpenFile();
  // The device drains at its rate from the moment it was started; frames before that
  // are silence in the file, so sound and picture stay in step.
  const uint64_t due = static_cast<uint64_t>(std::floor(seconds * rate_));
  if (due <= frames_) return;
  const size_t n = static_cast<size_t>(due - frames_);
  pending_.assign(n * 2, 0);
  if (ring_) ring_->Read(pending_.data(), n);
  if (file_ && writing_) {
    std::fwrite(pending_.data(), sizeof(int16_t), pending_.size(), file_);
    written_ += n;
  }
  frames_ = due;
}

bool VirtualAudioSink::Finish(std::string* error) {
  OpenFile();
  if (!file_) {
    if (!path_.empty()) *error = "cannot write " + path_;
    return path_.empty();
  }
  const uint32_t data_bytes = static_cast<uint32_t>(written_ * 4);
  uint8_t h[44];
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](int at, uint16_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::memcpy(h, "RIFF", 4);
  put32(4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 2);
  put32(24, static_cast<uint32_t>(rate_));
  put32(28, static_cast<uint32_t>(rate_ * 4));
  put16(32, 4);
  put16(34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(40, data_bytes);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, file_);
  const bool ok = std::ferror(file_) == 0;
  std::fclose(file_);
  file_ = nullptr;
  if (!ok) *error = "cannot write " + path_;
  return ok;
}

}  // namespace hw
