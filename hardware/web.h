// The show in a web page: frames go to a canvas, the sound to Web Audio, Escape comes from
// the page's keyboard events. Built only for the browser (Emscripten); the pacing rule and
// the frame hash below are plain code so that native tests can check them.
#pragma once

#include <cstdint>
#include <memory>

#include "hardware/audio.h"
#include "hardware/machine.h"

namespace hw {

// A presenter that hands every frame to the page and keeps the show at 70.086 frames a
// second of wall time by sleeping (through Asyncify) when it is ahead.
std::unique_ptr<Presenter> CreateWebPresenter();

// A sound device on the page's AudioContext: its audio callback drains the ring.
std::unique_ptr<AudioSink> CreateWebAudioSink();

// Pacing of one frame in a browser, where nothing is shown and no sound is made unless
// the program gives the page back its thread now and then.
struct WebPace {
  double next_ms = -1;       // wall time at which the next frame is due; < 0 before the first
  double last_yield_ms = 0;  // when the page last had its thread
};

// How long to sleep before going on with the frame just finished, at wall time `now_ms`
// with a frame period of `period_ms`. Returns < 0 when the frame may go on at once.
// A show that fell behind by more than a frame (a precalculation, a slow machine) goes on
// from now rather than hurrying to catch up; one that is behind still gives the page a
// moment at least every `max_busy_ms`.
inline double WebPaceStep(WebPace& pace, double now_ms, double period_ms, double max_busy_ms) {
  if (pace.next_ms < 0 || now_ms > pace.next_ms + period_ms) pace.next_ms = now_ms;
  double sleep_ms = pace.next_ms - now_ms;
  pace.next_ms += period_ms;
  if (sleep_ms <= 0) {
    if (now_ms - pace.last_yield_ms < max_busy_ms) return -1;
    sleep_ms = 0;
  }
  pace.last_yield_ms = now_ms + sleep_ms;
  return sleep_ms;
}

// FNV-1a (32 bits) over a frame's pixels as red, green, blue bytes, row by row: the hash
// the page reports for a frame, comparable with one computed from a PNG of the same frame.
inline uint32_t FrameHash(const Frame& frame) {
  uint32_t h = 2166136261u;
  const size_t n = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = frame.pixels[i];
    for (int shift = 16; shift >= 0; shift -= 8) {
      h ^= (p >> shift) & 0xFF;
      h *= 16777619u;
    }
  }
  return h;
}

}  // namespace hw
