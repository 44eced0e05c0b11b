// The show in a web page: frames go to a canvas, the sound to Web Audio, Escape comes from
// the page's keyboard events. Built only for the browser (Emscripten); the pacing rule and
// the frame hash below are plain code so that native tests can check them.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "conductor/controls.h"
#include "hardware/audio.h"
#include "hardware/machine.h"

namespace host {

// A presenter that hands pictures to the page, which paints the latest at each of its
// animation frames, and keeps the show at 70.086 frames a second of wall time by saying
// when the next frame is due. With the page's animation frames at any rate but about 70 Hz,
// each picture is the time-weighted blend of the show's frames in one animation frame's
// period (FrameResampler), handed over in time for that animation frame. A paused picture
// is the show's frame, whole. The page drives the viewer from its animation frames and
// timers, a turn at a time while the screen says a frame is due (the screen never blocks).
class WebScreen : public ViewerScreen {
 public:
  // Whether the viewer's next turn is due at the page's time `now_ms`.
  virtual bool Due(double now_ms) const = 0;
};
std::unique_ptr<WebScreen> CreateWebPresenter();

// A sound device on the page's AudioContext: its audio callback drains the ring.
std::unique_ptr<hw::AudioSink> CreateWebAudioSink();

// Pacing of one frame in a browser, where nothing is shown and no sound is made unless
// the program gives the page back its thread now and then.
struct WebPace {
  double next_ms = -1;       // wall time at which the next frame is due; < 0 before the first
  double last_yield_ms = 0;  // when the page last had its thread
};

// How long to sleep before going on with the picture just handed to the page, at wall time
// `now_ms` with a picture period of `period_ms`. Returns < 0 when the show may go on at once.
// A show that fell behind by more than a period (a precalculation, a slow machine) goes on
// from now rather than hurrying to catch up; one that is behind still gives the page a
// moment at least every `max_busy_ms`.
// With `tick_ms`, the time of one of the page's animation frames (period_ms apart), each
// picture is due halfway between two of them: the clock and the animation frames never
// drift apart, so the page paints every picture once, none twice and none over.
inline double WebPaceStep(WebPace& pace, double now_ms, double period_ms, double max_busy_ms,
                          double tick_ms = -1) {
  if (pace.next_ms < 0 || now_ms > pace.next_ms + period_ms) pace.next_ms = now_ms;
  if (tick_ms >= 0) {
    const double k = std::round((pace.next_ms - tick_ms) / period_ms - 0.5);
    pace.next_ms = tick_ms + (k + 0.5) * period_ms;
  }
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
inline uint32_t FrameHash(const hw::Frame& frame) {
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

}  // namespace host
