#include "host/wav_sink.h"

#include <cmath>
#include <cstring>

namespace host {

VirtualAudioSink::~VirtualAudioSink() {
  if (file_) std::fclose(file_);
}

bool VirtualAudioSink::Start(hw::AudioRing* ring, int rate) {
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

}  // namespace host
