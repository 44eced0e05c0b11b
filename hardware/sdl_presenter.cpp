// The window: frames shown at 70.086 a second whatever the monitor's rate, at 4:3, with
// crisp scaling (integer pre-scale with nearest, then linear to the window), drawn on the
// window's own surface so no 3D driver is needed. Escape and
// closing the window reach the program as the Escape key; Alt+Enter and F11 toggle full
// screen.
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hardware/audio.h"
#include "hardware/pc.h"
#include "hardware/scaler.h"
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
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool Open(std::string* error) {
    // The window's surface straight to the display server, without a 3D driver in between.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // With no display named at all, say so before SDL's probing prints lines of its own.
    auto set = [](const char* name) {
      const char* value = std::getenv(name);
      return value && *value;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
      *error = "no display available (DISPLAY and WAYLAND_DISPLAY are not set)";
      return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      *error = std::string("no display available (") + SDL_GetError() + ")";
      return false;
    }
    // Without a display SDL falls back to drawing off screen, where nobody would see the
    // show for its four and a half minutes: take that only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
        !set("SDL_VIDEODRIVER")) {
      *error = "no display available (none answered at DISPLAY or WAYLAND_DISPLAY)";
      return false;
    }
    window_ = SDL_CreateWindow("VORTALO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                               SDL_WINDOW_RESIZABLE);
    if (!window_) {
      *error = std::string("cannot open a window (") + SDL_GetError() + ")";
      return false;
    }
    if (!SDL_GetWindowSurface(window_)) {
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
      if (e.type == SDL_WINDOWEVENT) {
        window_changed_ = true;
        Draw(final_screen);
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
            window_changed_ = true;
          }
          break;
        case SDL_KEYUP:
          if (e.key.keysym.sym == SDLK_ESCAPE) KeyEvent(kEscBreak);
          break;
        case SDL_WINDOWEVENT:
          window_changed_ = true;  // resized, exposed, restored: draw again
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
    const size_t n = static_cast<size_t>(frame.width) * frame.height;
    const size_t row_bytes = sizeof(uint32_t) * frame.width;
    // Only the rows that differ from the picture on the screen are scaled and sent.
    const bool all = window_changed_ || last_.size() != n || last_width_ != frame.width;
    changed_.assign(static_cast<size_t>(frame.height), true);
    bool any = all;
    if (!all) {
      for (int y = 0; y < frame.height; ++y) {
        const size_t at = static_cast<size_t>(y) * frame.width;
        changed_[y] = std::memcmp(&last_[at], frame.pixels + at, row_bytes) != 0;
        any = any || changed_[y];
      }
    }
    if (!any) return;  // a frame equal to the one on the screen costs nothing
    last_.assign(frame.pixels, frame.pixels + n);
    last_width_ = frame.width;
    window_changed_ = false;

    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    // The largest 4:3 area that fits, centred, on black.
    SDL_Rect area{0, 0, surface->w, surface->w * 3 / 4};
    if (area.h > surface->h) {
      area.h = surface->h;
      area.w = surface->h * 4 / 3;
    }
    area.x = (surface->w - area.w) / 2;
    area.y = (surface->h - area.h) / 2;
    if (area.w <= 0 || area.h <= 0) return;

    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                        surface->format->format == SDL_PIXELFORMAT_XRGB8888 ||
                        surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    const std::vector<bool>* mask = all ? nullptr : &changed_;
    CrispScaler::Rows rows;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (all && (area.w != surface->w || area.h != surface->h)) SDL_FillRect(surface, nullptr, 0);
    if (direct) {
      auto* pixels = static_cast<uint32_t*>(surface->pixels);
      const int pitch = surface->pitch / 4;
      rows = scaler_.Scale(frame.pixels, frame.width, frame.height,
                           pixels + static_cast<size_t>(area.y) * pitch + area.x, area.w, area.h,
                           pitch, mask);
    } else {
      scaled_.resize(static_cast<size_t>(area.w) * area.h);
      rows = scaler_.Scale(frame.pixels, frame.width, frame.height, scaled_.data(), area.w, area.h,
                           area.w, mask);
      if (rows.last > rows.first) {
        SDL_ConvertPixels(area.w, rows.last - rows.first, SDL_PIXELFORMAT_XRGB8888,
                          scaled_.data() + static_cast<size_t>(rows.first) * area.w, area.w * 4,
                          surface->format->format,
                          static_cast<uint8_t*>(surface->pixels) +
                              (area.y + rows.first) * surface->pitch +
                              area.x * surface->format->BytesPerPixel,
                          surface->pitch);
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (all) {
      SDL_UpdateWindowSurface(window_);
    } else if (rows.last > rows.first) {
      const SDL_Rect dirty{area.x, area.y + rows.first, area.w, rows.last - rows.first};
      SDL_UpdateWindowSurfaceRects(window_, &dirty, 1);
    }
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
  CrispScaler scaler_;
  std::vector<uint32_t> last_, scaled_;
  std::vector<bool> changed_;
  int last_width_ = 0;
  bool window_changed_ = true;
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
