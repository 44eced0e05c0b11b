/*
 * A single-producer, single-consumer ring of 16-bit stereo frames, plus accessors for the current
 * machine's underrun count and sound sink. The read and write positions only grow; a frame's slot
 * is its position modulo the capacity, and each slot holds two samples (left, right). The producer
 * advances only `write_` and the consumer only `read_`, each with a release store after copying,
 * so the other side sees the samples before it sees the new position. Save and Restore copy the
 * frames that sit between the two positions.
 */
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

// The producer loads its own position relaxed, since no one else changes it. Frames that do not
// fit are dropped. With a capacity of 4 and w = 6, frames go to slots 2, 3, 0 and so on.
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

// Missing frames become silence. A short read while the producer is active counts as a single
// underrun, however many frames are missing.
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

// Drops the unread frames by moving the read position up to the write position; both keep counting
// on from there.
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
  // A state that holds more frames than the capacity keeps only its first `cap` frames from
  // `read`. Setting write to read + n keeps Filled() within the capacity.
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

}  // namespace hw
