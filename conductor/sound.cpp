/*
 * Sits between the machine's sound ring and the host device. Drain pulls samples in virtual time
 * and forwards the heard ones into a device ring of its own. Apply keeps the device paused
 * whenever the show is paused or held, or has no ring.
 */
#include "conductor/sound.h"

#include <cmath>

namespace {
constexpr size_t kDeviceRing = 8192;
}  // namespace

bool ShowSound::Start(hw::AudioRing* ring, int rate) {
  rate_ = rate;
  ring_ = nullptr;
  if (!device_) return false;
  // The device ring is made and the device started only once. A failed start drops the ring, so a
  // later Start tries again.
  if (!out_) {
    out_ = std::make_unique<hw::AudioRing>(kDeviceRing, hw::UnderrunTally());
    started_ = device_->Start(out_.get(), rate);
    if (!started_) out_.reset();
  }
  // A device that cannot start keeps nothing of the ring, which the player frees.
  if (started_) ring_ = ring;
  Apply();
  return started_;
}

void ShowSound::Stop() {
  ring_ = nullptr;
  Apply();
}

void ShowSound::Pause(bool paused) {
  paused_ = paused;
  Apply();
}

void ShowSound::Hold(bool held) {
  if (held == held_) return;
  held_ = held;
  if (out_ && !held) {
    // Going on: the device starts from a short cushion, not from what it had left.
    out_->Clear();
    // Two samples a frame: cushion_ frames of silence.
    std::vector<int16_t> silence(cushion_ * 2, 0);
    out_->Write(silence.data(), cushion_);
  }
  Apply();
}

void ShowSound::Apply() {
  if (started_) device_->Pause(paused_ || held_ || !ring_);
  if (out_) out_->SetActive(!(paused_ || held_ || !ring_));
}

void ShowSound::Drain(double seconds, bool heard) {
  // At rate 22000 and 1.0 seconds, due is 22000; with 21700 already drained, 300 frames are read.
  // frames_ advances even without a ring, so the count keeps to virtual time.
  const uint64_t due = static_cast<uint64_t>(std::floor(seconds * rate_));
  if (due <= frames_) return;
  const size_t n = static_cast<size_t>(due - frames_);
  frames_ = due;
  if (!ring_) return;
  scratch_.resize(n * 2);
  ring_->Read(scratch_.data(), n);
  if (heard && out_ && !held_ && !paused_) out_->Write(scratch_.data(), n);
}

double ShowSound::BeyondCushion() const {
  if (!Playing() || rate_ <= 0) return 0;
  return (static_cast<double>(out_->Filled()) - static_cast<double>(cushion_)) / rate_;
}

void ShowSound::Restored(double seconds) {
  frames_ = static_cast<uint64_t>(std::floor(seconds * rate_));
}
