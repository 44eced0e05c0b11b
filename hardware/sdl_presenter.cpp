// The window: frames shown at 70.086 a second whatever the monitor's rate, at 4:3, with
// crisp scaling (integer pre-scale with nearest, then linear to the window). Escape and
// closing the window reach the program as the Escape key; Alt+Enter and F11 toggle full
// screen.
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hardware/audio.h"
#include "hardware/pc.h"
#include "hardware/window.h"

namespace hw {

namespace {

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void SleepUntilNs(int64_t when) {
  timespec ts{};
  ts.tv_sec = when / 1'000'000'000;
  ts.tv_nsec = when % 1'000'000'000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

class WindowPresenter : public Presenter {
 public:
  ~WindowPresenter() override {
    WriteStats();
    for (SDL_Texture* t : {source_, scaled_}) {
      if (t) SDL_DestroyTexture(t);
    }
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool Open(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      *error = std::string("no display available (") + SDL_GetError() + ")";
      return false;
    }
    window_ = SDL_CreateWindow("VORTALO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      *error = std::string("cannot open a window (") + SDL_GetError() + ")";
      return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_) {
      *error = std::string("cannot draw in the window (") + SDL_GetError() + ")";
      return false;
    }
    SDL_ShowCursor(SDL_DISABLE);
    // VORTALO_STATS=FILE: when each frame was shown, for measurements of the pacing.
    if (const char* path = std::getenv("VORTALO_STATS")) {
      stats_path_ = path;
      stats_ = true;
      shown_ns_.reserve(25000);
    }
    return true;
  }

  void Present(const Frame& frame) override {
    Pump();
    Draw(frame);
    Pace();
    if (stats_) shown_ns_.push_back(NowNs());
  }

  void Finish(const Frame& final_screen) override {
    // Show the final screen for a moment; any key or closing the window ends it early.
    Draw(final_screen);
    const int64_t until = NowNs() + 1'500'000'000;
    while (NowNs() < until) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, 50) &&
          (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && !e.key.repeat))) {
        break;
      }
    }
  }

 private:
  void Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          KeyEvent(kEscMake);  // closing the window is an Escape press
          break;
        case SDL_KEYDOWN:
          if (e.key.repeat) break;
          if (e.key.keysym.sym == SDLK_ESCAPE) {
            KeyEvent(kEscMake);
          } else if (e.key.keysym.sym == SDLK_F11 ||
                     (e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT))) {
            fullscreen_ = !fullscreen_;
            SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
          }
          break;
        case SDL_KEYUP:
          if (e.key.keysym.sym == SDLK_ESCAPE) KeyEvent(kEscBreak);
          break;
        default:
          break;
      }
    }
  }

  // Waits for this frame's moment. After a precalculation the show goes on from the next
  // retrace: it never hurries to catch up.
  void Pace() {
    const int64_t period = static_cast<int64_t>(1e9 / kFrameRate);
    const int64_t now = NowNs();
    if (next_ns_ == 0 || now > next_ns_ + period) next_ns_ = now;
    SleepUntilNs(next_ns_);
    next_ns_ += period;
  }

  void Draw(const Frame& frame) {
    if (!source_ || source_w_ != frame.width) {
      if (source_) SDL_DestroyTexture(source_);
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
      source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  frame.width, frame.height);
      source_w_ = frame.width;
      scaled_w_ = 0;
    }
    SDL_UpdateTexture(source_, nullptr, frame.pixels, frame.width * 4);

    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    // The largest 4:3 area that fits, centred.
    SDL_Rect area{0, 0, out_w, out_w * 3 / 4};
    if (area.h > out_h) {
      area.h = out_h;
      area.w = out_h * 4 / 3;
    }
    area.x = (out_w - area.w) / 2;
    area.y = (out_h - area.h) / 2;

    // Integer pre-scale with nearest to at least the area's size, then linear down to it.
    const int kx = std::max(1, static_cast<int>(std::ceil(area.w / double(frame.width))));
    const int ky = std::max(1, static_cast<int>(std::ceil(area.h / double(frame.height))));
    const int sw = frame.width * kx, sh = frame.height * ky;
    if (!scaled_ || scaled_w_ != sw || scaled_h_ != sh) {
      if (scaled_) SDL_DestroyTexture(scaled_);
      scaled_ =
          SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
      if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
      scaled_w_ = sw;
      scaled_h_ = sh;
    }
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (scaled_) {
      SDL_SetRenderTarget(renderer_, scaled_);
      SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, scaled_, nullptr, &area);
    } else {
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, source_, nullptr, &area);
    }
    SDL_RenderPresent(renderer_);
  }

  void WriteStats() {
    if (!stats_) return;
    FILE* f = std::fopen(stats_path_.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "{\"period_ns\": %.0f, \"underruns\": %llu, \"shown_ns\": [", 1e9 / kFrameRate,
                 static_cast<unsigned long long>(AudioUnderruns()));
    for (size_t i = 0; i < shown_ns_.size(); ++i) {
      std::fprintf(f, "%s%lld", i ? "," : "", static_cast<long long>(shown_ns_[i]));
    }
    std::fprintf(f, "]}\n");
    std::fclose(f);
  }

  bool stats_ = false;
  std::string stats_path_;
  std::vector<int64_t> shown_ns_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;
  SDL_Texture* scaled_ = nullptr;
  int source_w_ = 0, scaled_w_ = 0, scaled_h_ = 0;
  bool fullscreen_ = false;
  int64_t next_ns_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> CreateWindowPresenter(std::string* error) {
  auto p = std::make_unique<WindowPresenter>();
  if (!p->Open(error)) return nullptr;
  return p;
}

}  // namespace hw
