// The web page's presenter: pictures are turned into RGBA bytes that the page paints on its
// canvas at each of the browser's animation frames. At an animation-frame rate other than
// about 70 Hz each picture is the time-weighted blend of the show's frames in one
// animation frame's period, handed over between two animation frames; otherwise every
// frame goes whole, 70.086 a second by the clock. Nothing here blocks: where a frame would
// wait for its time, the screen says when the next turn of the viewer is due, and the page
// has its thread until then.
#include <emscripten.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "conductor/play.h"
#include "hardware/pc.h"
#include "host/resample.h"
#include "host/web.h"

// The page's side (webapp/js/engine.js hands it on): Module.vortaloPage.
// Only rows [from, to) of the picture changed since the last one handed over (none when
// from == to: the page paints nothing).
EM_JS(void, PageShowFrame,
      (const uint8_t* rgba, int width, int height, double number, int last, int blended, int from,
       int to),
      {
        Module.vortaloPage.showFrame(HEAPU8.subarray(rgba, rgba + width * height * 4), width,
                                     height, number, last ? true : false, blended ? true : false,
                                     from, to);
      });
// The time of the page's latest animation frame and their period in milliseconds, with
// the period 0 while it is not known (too few yet, or irregular).
EM_JS(double, PageTickMs, (), { return Module.vortaloPage.ticks.last; });
EM_JS(double, PageTickPeriodMs, (), { return Module.vortaloPage.ticks.period; });

// The show's caption (the part, paused or not) becomes the page's title.
EM_JS(void, PageCaption, (const char* text), { Module.vortaloPage.caption(UTF8ToString(text)); });
// The viewer core's on-screen display, over the picture.
EM_JS(void, PageOsd, (const char* text, int hold),
      { Module.vortaloPage.osd(UTF8ToString(text), hold ? true : false); });
// The volume (0 to 100) and mute, for the page's sound output.
EM_JS(void, PageVolume, (int volume, int muted),
      { Module.vortaloPage.volume(volume, muted ? true : false); });
// The frame on screen as a PNG to download, at the show's own pixels.
EM_JS(void, PageScreenshot, (const uint8_t* rgba, int width, int height, double number), {
  Module.vortaloPage.screenshot(HEAPU8.slice(rgba, rgba + width * height * 4), width, height,
                                number);
});
EM_JS(void, PageFullscreen, (), { Module.vortaloPage.fullscreen(); });
// The x-ray view was turned on (1) or off (0).
EM_JS(void, PageXray, (int on), { Module.vortaloPage.xray(on ? true : false); });
// A jump is going ahead unseen and has reached show frame `number`.
EM_JS(void, PageSeeking, (double number), { Module.vortaloPage.seeking(number); });

namespace host {

namespace {

// Frames are hashed for the page's test hook, whole and before any blending, when the
// page asks for it (a test; a visitor's page does not pay for it); a whole show has about
// 20,000.
bool keep_hashes = false;
std::vector<uint32_t> frame_hashes;

void Hash(const hw::Frame& frame) {
  if (!keep_hashes) return;
  if (frame.number >= frame_hashes.size()) frame_hashes.resize(frame.number + 1, 0);
  frame_hashes[frame.number] = FrameHash(frame);
}

class WebPresenter : public WebScreen {
 public:
  void Present(const hw::Frame& frame) override {
    // Paused, the viewer core shows the same frame again and again: nothing is painted,
    // and the page has its thread until the next look at the viewer's commands. Slower
    // than 1x it holds each frame for some turns, each a frame's time.
    if (shown_any_ && frame.number == shown_number_) {
      // The page may hold a blend with this frame in it, or nothing of it yet (its period
      // not over): a paused picture is the show's frame, whole.
      if (!page_whole_) ShowWhole(frame);
      if (speed_ < 1 && !CurrentViewerState().paused) {
        Pace(1000.0 / kFrameRate, -1);
      } else {
        resume_ms_ = emscripten_get_now() + kPausedLookMs;
      }
      return;
    }
    // Paused, a new frame is a step, a seek or one more frame back while the step back is
    // held: it goes whole, at once, and the next turn comes a frame's time later. (Into a
    // blend, each would start a new one that never came to its end, and played backwards
    // the page would see nothing until the key was let go.)
    if (CurrentViewerState().paused) {
      shown_any_ = true;
      shown_number_ = frame.number;
      Hash(frame);
      ShowWhole(frame);
      if (resampler_) NewBlend();  // nothing of it in the next blend
      Pace(1000.0 / kFrameRate, -1);
      return;
    }
    // A jump (or the first frame): no hints about the picture the page has, and nothing of
    // the frames before it in the next blend.
    if (!shown_any_ || frame.number != shown_number_ + 1) {
      fresh_ = true;
      if (resampler_) NewBlend();
    }
    shown_any_ = true;
    shown_number_ = frame.number;
    Hash(frame);
    FollowAnimationFrames();
    if (!resampler_) {
      Show(frame, frame.number, false, frame.number);
      page_whole_ = true;
      Pace(1000.0 / kFrameRate, -1);
      return;
    }
    page_whole_ = false;
    resampler_->Add(frame, [&](const hw::Frame& picture) {
      Show(picture, frame.number, false, picture.number);
      // A page in the background gets no animation frames: the clock paces alone.
      const double tick = PageTickMs();
      const bool ticking = emscripten_get_now() - tick < 250;
      Pace(period_ms_, ticking ? tick : -1);
    });
  }

  void Finish(const hw::Frame& final_screen) override {
    Hash(final_screen);
    resampler_.reset();
    period_ms_ = 0;  // blends again, if it must, when the show plays again
    shown_any_ = false;
    fresh_ = true;
    Show(final_screen, final_screen.number, true, 0);
  }

  // A jump runs ahead unseen (from the nearest saved state: a few frames): the page hears
  // how far it has come now and then.
  void Pass(uint64_t number) override {
    shown_any_ = false;
    fresh_ = true;
    const double now = emscripten_get_now();
    if (now - last_pass_ms_ < 100) return;
    PageSeeking(static_cast<double>(number));
    last_pass_ms_ = now;
  }

  void Caption(const std::string& text) override { PageCaption(text.c_str()); }

  void Osd(const std::string& text, bool hold) override { PageOsd(text.c_str(), hold ? 1 : 0); }

  void Volume(int volume, bool muted) override { PageVolume(volume, muted ? 1 : 0); }

  // Away from 1x every frame goes whole, a held one and one after a skipped one alike:
  // never a blend of two.
  void Speed(double speed) override {
    speed_ = speed;
    fresh_ = true;
    if (speed != 1) {
      resampler_.reset();
    } else if (period_ms_ > 0 && !ShowsWholeFrames(1000.0 / period_ms_)) {
      NewBlend();
    }
  }

  void HostCommand(ViewerCommand command, const hw::Frame& frame) override {
    if (command == ViewerCommand::kFullscreen) {
      PageFullscreen();
    } else if (command == ViewerCommand::kXray) {
      PageXray(CurrentViewerState().xray ? 1 : 0);
    } else if (command == ViewerCommand::kScreenshot) {
      const size_t n = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
      std::vector<uint8_t> rgba(n * 4);
      ToRgba(frame.pixels, n, rgba.data());
      PageScreenshot(rgba.data(), frame.width, frame.height, static_cast<double>(frame.number));
    }
  }

  // After the end: the farewell box stays, and the page has its thread while the visitor
  // decides.
  bool WaitAtEnd() override {
    resume_ms_ = emscripten_get_now() + 50;
    return true;
  }

  bool Due(double now_ms) const override { return now_ms >= resume_ms_; }

 private:
  // Blends to the page's animation-frame rate once it is known, and again when it moves
  // by more than 1 % (the window went to another screen).
  void FollowAnimationFrames() {
    const double period = PageTickPeriodMs();
    if (period <= 0 || std::fabs(period - period_ms_) <= period_ms_ / 100) return;
    period_ms_ = period;
    fresh_ = true;
    if (ShowsWholeFrames(1000.0 / period) || speed_ != 1) {
      resampler_.reset();
    } else {
      NewBlend();
    }
  }

  // The show's frame whole, painted afresh; the next blend is not about this picture.
  void ShowWhole(const hw::Frame& frame) {
    fresh_ = true;
    Show(frame, frame.number, false, frame.number);
    page_whole_ = true;
    fresh_ = true;
  }

  // Blends from the next frame on, at the animation frames' rate.
  void NewBlend() {
    resampler_ = std::make_unique<FrameResampler>(std::llround(1e6 / period_ms_),
                                                  FrameResampler::Mode::kBlend);
  }

  void Pace(double period_ms, double tick_ms) {
    const double now = emscripten_get_now();
    const double sleep_ms = WebPaceStep(pace_, now, period_ms, 50.0, tick_ms);
    if (sleep_ms >= 0) resume_ms_ = now + sleep_ms;
  }

  // Hands a picture to the page; `number` is the latest show frame in it, `sequence` the
  // picture's own number (the show frame's, or the blend's), which tells whether its hints
  // of unchanged rows are about the picture handed over just before. Only the rows that
  // changed are turned into the canvas's bytes and painted; a picture that did not change
  // is not painted at all.
  void Show(const hw::Frame& frame, uint64_t number, bool last, uint64_t sequence) {
    const size_t width = static_cast<size_t>(frame.width);
    const size_t n = width * static_cast<size_t>(frame.height);
    const bool follows =
        !fresh_ && sequence == sequence_ + 1 && rgba_.size() == n * 4 && width_ == frame.width;
    fresh_ = false;
    sequence_ = sequence;
    width_ = frame.width;
    int from = 0;
    int to = frame.height;
    if (follows && frame.same_as_before) {
      to = 0;
    } else if (follows && frame.rows_same) {
      while (from < to && frame.rows_same[from]) ++from;
      while (to > from && frame.rows_same[to - 1]) --to;
    } else {
      rgba_.resize(n * 4);
    }
    for (int y = from; y < to; ++y) {
      ToRgba(frame.pixels + y * width, width, rgba_.data() + y * width * 4);
    }
    PageShowFrame(rgba_.data(), frame.width, frame.height, static_cast<double>(number),
                  last ? 1 : 0, resampler_ ? 1 : 0, from, to);
  }

  static void ToRgba(const uint32_t* pixels, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i, out += 4) {
      const uint32_t p = pixels[i];
      out[0] = static_cast<uint8_t>(p >> 16);
      out[1] = static_cast<uint8_t>(p >> 8);
      out[2] = static_cast<uint8_t>(p);
      out[3] = 0xFF;
    }
  }

  // How often the paused viewer looks at the commands.
  static constexpr unsigned kPausedLookMs = 40;

  std::vector<uint8_t> rgba_;  // the picture the page has, as its bytes
  bool fresh_ = true;          // nothing handed over yet, or since a jump or a new blend
  uint64_t sequence_ = 0;      // the number of the picture handed over last
  bool page_whole_ = false;    // the page has a show frame whole, not a blend
  int width_ = 0;              // and its width
  bool shown_any_ = false;     // a frame was presented since the last jump or end
  uint64_t shown_number_ = 0;  // and its number
  double last_pass_ms_ = 0;
  double resume_ms_ = 0;  // when the viewer's next turn is due
  WebPace pace_;
  std::unique_ptr<FrameResampler> resampler_;
  double period_ms_ = 0;  // of the page's animation frames, as last followed
  double speed_ = 1;      // the viewer's playback speed
};

}  // namespace

std::unique_ptr<WebScreen> CreateWebPresenter() {
  frame_hashes.clear();
  return std::make_unique<WebPresenter>();
}

}  // namespace host

extern "C" {

// The page's Escape key, pressed (1) or let go (0): its press reaches the show as q does
// (pressed and let go, the release passed on once the show has read the press), through the
// viewer, which runs the machine; its release has nothing more to do.
EMSCRIPTEN_KEEPALIVE void vortalo_escape(int pressed) {
  if (pressed) PostViewerCommand(ViewerCommand::kQuit);
}

// From now on the frames are hashed (for a test; before main).
EMSCRIPTEN_KEEPALIVE void vortalo_keep_frame_hashes() { host::keep_hashes = true; }

// Hash of show frame `number` (FrameHash) as the show made it, before any blending, or -1
// when the show has not reached it yet (or nobody asked for hashes).
EMSCRIPTEN_KEEPALIVE double vortalo_frame_hash(double number) {
  if (number < 0 || number >= static_cast<double>(host::frame_hashes.size())) return -1;
  return host::frame_hashes[static_cast<size_t>(number)];
}

}  // extern "C"
