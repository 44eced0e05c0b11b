// The window: the show at 4:3, paced by the display. Each refresh of the display shows
// the time-weighted blend of the show's frames that fall into it (or, on a 70 Hz display,
// each frame whole); the picture is scaled crisply, first up by a whole number with nearest
// pixels and then smoothly to the window, by the graphics card through SDL's renderer, or
// by the program's own scaler on the window's surface where there is no graphics hardware.
// Escape and closing the window reach the program as the Escape key; Alt+Enter and F11
// toggle full screen.
#include <SDL.h>
#ifdef VORTALO_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conductor/controls.h"
#include "hardware/audio.h"
#include "hardware/pc.h"
#include "host/quiet_stderr.h"
#include "host/resample.h"
#include "host/scaler.h"
#include "host/window.h"

namespace hw {

namespace {

// Whether a window manager looks after the window. One on X names its check window on the
// root window; elsewhere (Wayland, or a build without libX11) one is taken to run.
bool WindowManagerRuns(SDL_Window* window) {
#ifdef VORTALO_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &left, &data);
  const bool runs = status == Success && data && count == 1;
  if (data) XFree(data);
  return runs;
#else
  (void)window;
  return true;
#endif
}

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

// The largest 4:3 area that fits in w x h, centred.
SDL_Rect Fit43(int w, int h) {
  SDL_Rect area{0, 0, w, w * 3 / 4};
  if (area.h > h) {
    area.h = h;
    area.w = h * 4 / 3;
  }
  area.x = (w - area.w) / 2;
  area.y = (h - area.h) / 2;
  return area;
}

// Whether an OpenGL renderer runs on graphics hardware rather than on Mesa's software
// rasterisers, which would only do on the processor what our own scaler does cheaper.
bool OnGraphicsHardware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED)) {
    return false;
  }
  if (std::strncmp(info.name, "opengl", 6) != 0) return std::strcmp(info.name, "software") != 0;
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get_string ? get_string(0x1F01) : nullptr;  // GL_RENDERER
  if (!name) return false;
  const char* text = reinterpret_cast<const char*>(name);
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (std::strstr(text, soft)) return false;
  }
  return true;
}

// A key's name as the viewer's key table spells it (a browser's KeyboardEvent.key), or
// empty for a key the table has no use for.
std::string KeyName(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_SPACE:
      return " ";
    case SDLK_RIGHT:
      return "ArrowRight";
    case SDLK_LEFT:
      return "ArrowLeft";
    case SDLK_UP:
      return "ArrowUp";
    case SDLK_DOWN:
      return "ArrowDown";
    case SDLK_PAGEDOWN:
      return "PageDown";
    case SDLK_PAGEUP:
      return "PageUp";
    case SDLK_HOME:
      return "Home";
    case SDLK_F11:
      return "F11";
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return "Enter";
    default:
      // Letters, digits and punctuation: SDL's key code is the character itself.
      if (sym > 32 && sym < 127) return std::string(1, static_cast<char>(sym));
      return "";
  }
}

class WindowPresenter : public ViewerScreen {
 public:
  ~WindowPresenter() override {
    WriteStats();
    if (big_) SDL_DestroyTexture(big_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool Open(const WindowOptions& options, std::string* error) {
    // With no display named at all, say so before SDL's probing prints lines of its own.
    auto set = [](const char* name) {
      const char* value = std::getenv(name);
      return value && *value;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
      *error = "no display available (DISPLAY and WAYLAND_DISPLAY are not set)";
      return false;
    }
    // Only X is named: do not let SDL try Wayland too, whose library complains on the
    // standard error stream when the X display does not answer.
    if (!set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    int init = 0;
    {
      QuietStderr quiet;  // Xlib's own words about a display that refused us
      init = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (init != 0) {
      const char* x = std::getenv("DISPLAY");
      *error = set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")
                   ? std::string("no display available (none answered at DISPLAY=") + x + ")"
                   : std::string("no display available (") + SDL_GetError() + ")";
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
    int width = 640, height = 480;
    WindowSize(&width, &height);
    window_ = SDL_CreateWindow("VORTALO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, SDL_WINDOW_RESIZABLE);
    if (!window_) {
      *error = std::string("cannot open a window (") + SDL_GetError() + ")";
      return false;
    }
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    display_hz_ =
        SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0
            ? mode.refresh_rate
            : 60;
    const bool display_70 = ShowsWholeFrames(display_hz_);
    const bool exact = options.pacing == WindowOptions::Pacing::kExact ||
                       (options.pacing == WindowOptions::Pacing::kAuto && display_70);
    if (!exact) {
      resampler_ = std::make_unique<FrameResampler>(int64_t{display_hz_} * 1000,
                                                    FrameResampler::Mode::kBlend);
    }
    period_ns_ = static_cast<int64_t>(1e9 / (exact ? kFrameRate : display_hz_));
    // A machine without a graphics device (no /dev/dri) would only get Mesa's software
    // rasterisers, which cost more time and memory than our own scaler: not even tried.
    const bool try_gpu =
        options.scaler == WindowOptions::Scaler::kGpu ||
        (options.scaler == WindowOptions::Scaler::kAuto && access("/dev/dri", F_OK) == 0);
    if (try_gpu) {
      // Whole frames at 70.086 a second on a display of another rate must not wait for its
      // refreshes: that would run the show at the display's rate.
      const Uint32 vsync = !exact || display_70 ? SDL_RENDERER_PRESENTVSYNC : 0;
      renderer_ = SDL_CreateRenderer(window_, -1,
                                     SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync);
      if (renderer_ && options.scaler == WindowOptions::Scaler::kAuto &&
          !OnGraphicsHardware(renderer_)) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
      }
      if (!renderer_ && options.scaler == WindowOptions::Scaler::kGpu) {
        *error = std::string("no accelerated renderer (") + SDL_GetError() + ")";
        return false;
      }
      if (renderer_) {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        vsync_ = info.flags & SDL_RENDERER_PRESENTVSYNC;
      }
    }
    if (!renderer_) {
      // The window's surface straight to the display server, without a 3D driver.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      if (!SDL_GetWindowSurface(window_)) {
        *error = std::string("cannot draw in the window (") + SDL_GetError() + ")";
        return false;
      }
    }
    SDL_ShowCursor(SDL_DISABLE);
    // VORTALO_STATS=FILE: when each picture was shown, for measurements of the pacing.
    if (const char* path = std::getenv("VORTALO_STATS")) {
      stats_path_ = path;
      stats_ = true;
      shown_ns_.reserve(25000);
      shown_frame_.reserve(25000);
    }
    return true;
  }

  void Present(const Frame& frame) override {
    PollEvents();
    if (resampler_) {
      resampler_->Add(frame, [&](const Frame& out) { Show(out, frame.number); });
    } else {
      Show(frame, frame.number);
    }
  }

  void Caption(const std::string& text) override { SDL_SetWindowTitle(window_, text.c_str()); }

  void HostCommand(ViewerCommand command, const Frame& frame) override {
    (void)frame;
    if (command == ViewerCommand::kFullscreen) ToggleFullScreen();
  }

  void Finish(const Frame& final_screen) override {
    // The farewell box is drawn once and the window closes at once: the box stays in the
    // terminal, as it stayed on the screen after the program returned to DOS.
    window_changed_ = true;
    Draw(final_screen);
    if (renderer_) SDL_RenderPresent(renderer_);
  }

 private:
  // Opens at the largest whole multiple of 640x480 that fits the usable desktop area, or
  // the largest 4:3 size below it when even 640x480 does not fit.
  static void WindowSize(int* width, int* height) {
    SDL_Rect usable{0, 0, 640, 480};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
    const int k = std::min(usable.w / 640, usable.h / 480);
    if (k >= 1) {
      *width = 640 * k;
      *height = 480 * k;
    } else {
      const SDL_Rect fit = Fit43(usable.w, usable.h);
      *width = std::max(fit.w, 64);
      *height = std::max(fit.h, 48);
    }
  }

  // The window's events: keys, closing, changes of size.
  void PollEvents() {
    keys_.Update();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          keys_.Press(kEscMake);  // closing the window is an Escape press
          break;
        case SDL_KEYDOWN: {
          const ViewerKey* key =
              FindViewerKey(KeyName(e.key.keysym.sym), (e.key.keysym.mod & KMOD_ALT) != 0);
          if (key && (key->repeats || !e.key.repeat)) PostViewerCommand(key->command, key->value);
          if (!e.key.repeat && e.key.keysym.sym == SDLK_ESCAPE) keys_.Press(kEscMake);
          break;
        }
        case SDL_KEYUP:
          if (e.key.keysym.sym == SDLK_ESCAPE) keys_.Release(kEscBreak);
          break;
        case SDL_WINDOWEVENT:
          window_changed_ = true;  // resized, exposed, restored: draw again
          break;
        default:
          break;
      }
    }
  }

  // Without a window manager nothing restores the window after full screen: put back its
  // size and place ourselves, so the picture comes back whole and centred. Nothing answers
  // a full-screen request either: X keeps the window as it was while SDL takes it for the
  // display's size, and the picture would be cut to the window. There the window is made
  // to cover the display by hand.
  void ToggleFullScreen() {
    fullscreen_ = !fullscreen_;
    if (fullscreen_) {
      SDL_GetWindowSize(window_, &saved_.w, &saved_.h);
      SDL_GetWindowPosition(window_, &saved_.x, &saved_.y);
      cover_by_hand_ = !WindowManagerRuns(window_);
      SDL_Rect display{};
      if (cover_by_hand_ &&
          SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &display) == 0) {
        SDL_SetWindowPosition(window_, display.x, display.y);
        SDL_SetWindowSize(window_, display.w, display.h);
      } else {
        cover_by_hand_ = false;
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
      }
    } else {
      if (!cover_by_hand_) SDL_SetWindowFullscreen(window_, 0);
      SDL_SetWindowSize(window_, saved_.w, saved_.h);
      SDL_SetWindowPosition(window_, saved_.x, saved_.y);
    }
    window_changed_ = true;
  }

  // One picture for one refresh of the display: drawn, then shown on time.
  void Show(const Frame& picture, uint64_t show_frame) {
    Draw(picture);
    Pace();
    if (renderer_) {
      const int64_t before = NowNs();
      SDL_RenderPresent(renderer_);
      CheckVsync(before);
    }
    if (stats_) {
      shown_ns_.push_back(NowNs());
      shown_frame_.push_back(show_frame);
    }
  }

  // With the display's vertical sync the present waits for the refresh. Otherwise, the
  // picture waits for its moment by the clock; after a precalculation the show goes on
  // from the next refresh: it never hurries to catch up.
  void Pace() {
    if (vsync_) return;
    const int64_t now = NowNs();
    if (next_ns_ == 0 || now > next_ns_ + period_ns_) next_ns_ = now;
    SleepUntilNs(next_ns_);
    next_ns_ += period_ns_;
  }

  // Some drivers (a virtual display, a software rasteriser) accept vertical sync and do not
  // wait: when the presents of the first two seconds mostly return at once, the clock paces.
  void CheckVsync(int64_t before) {
    if (!vsync_ || checked_ >= 120) return;
    ++checked_;
    if (NowNs() - before < period_ns_ / 8) ++early_;
    if (checked_ == 120 && early_ > 60) vsync_ = false;
  }

  void Draw(const Frame& frame) {
    if (renderer_) {
      DrawWithRenderer(frame);
    } else {
      DrawOnSurface(frame);
    }
  }

  // The picture goes up as a texture; the graphics card enlarges it by whole numbers with
  // nearest pixels into a target texture, which is then drawn smoothly to the window.
  void DrawWithRenderer(const Frame& frame) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const SDL_Rect area = Fit43(w, h);
    // A texture made in this call holds no picture yet: it takes the whole one.
    bool made = false;
    if (!texture_ || frame.width != texture_w_ || frame.height != texture_h_) {
      if (texture_) SDL_DestroyTexture(texture_);
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   frame.width, frame.height);
      if (!texture_) return;
      SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
      texture_w_ = frame.width;
      texture_h_ = frame.height;
      made = true;
      last_.clear();
    }
    const size_t n = static_cast<size_t>(frame.width) * frame.height;
    if (frame.rows_same && !made) {
      // Only the rows known to have changed go up.
      int first = frame.height, last = 0;
      for (int y = 0; y < frame.height; ++y) {
        if (frame.rows_same[y]) continue;
        first = std::min(first, y);
        last = y + 1;
      }
      if (last > first) {
        const SDL_Rect rows{0, first, frame.width, last - first};
        SDL_UpdateTexture(texture_, &rows, frame.pixels + static_cast<size_t>(first) * frame.width,
                          frame.width * 4);
      }
      last_.clear();  // no longer the picture in the texture
    } else if (!(frame.same_as_before && last_.size() == n) &&
               (last_.size() != n || std::memcmp(last_.data(), frame.pixels, n * 4) != 0)) {
      last_.assign(frame.pixels, frame.pixels + n);
      SDL_UpdateTexture(texture_, nullptr, frame.pixels, frame.width * 4);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (area.w <= 0 || area.h <= 0) return;
    const int kx = (area.w + frame.width - 1) / frame.width;
    const int ky = (area.h + frame.height - 1) / frame.height;
    if (kx * frame.width == area.w && ky * frame.height == area.h) {
      SDL_RenderCopy(renderer_, texture_, nullptr, &area);
      return;
    }
    if (!big_ || big_w_ != kx * frame.width || big_h_ != ky * frame.height) {
      if (big_) SDL_DestroyTexture(big_);
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
      big_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                               kx * frame.width, ky * frame.height);
      if (!big_) return;
      SDL_SetTextureBlendMode(big_, SDL_BLENDMODE_NONE);
      big_w_ = kx * frame.width;
      big_h_ = ky * frame.height;
    }
    SDL_SetRenderTarget(renderer_, big_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, big_, nullptr, &area);
  }

  void DrawOnSurface(const Frame& frame) {
    const size_t n = static_cast<size_t>(frame.width) * frame.height;
    const size_t row_bytes = sizeof(uint32_t) * frame.width;
    // Only the rows that differ from the picture on the screen are scaled and sent.
    // The rows known to be the same as in the picture on the screen need no comparing.
    const bool hinted = frame.rows_same && !window_changed_ && last_width_ == frame.width &&
                        last_height_ == frame.height;
    const bool all =
        !hinted && (window_changed_ || last_.size() != n || last_width_ != frame.width);
    if (!all && frame.same_as_before) return;  // the picture on the screen
    changed_.assign(static_cast<size_t>(frame.height), true);
    bool any = all;
    if (hinted) {
      for (int y = 0; y < frame.height; ++y) {
        changed_[y] = !frame.rows_same[y];
        any = any || changed_[y];
      }
      last_.clear();  // no longer the picture on the screen: a picture without hints is drawn whole
    } else if (!all) {
      for (int y = 0; y < frame.height; ++y) {
        const size_t at = static_cast<size_t>(y) * frame.width;
        changed_[y] = std::memcmp(&last_[at], frame.pixels + at, row_bytes) != 0;
        any = any || changed_[y];
      }
    }
    if (!any) return;  // a frame equal to the one on the screen costs nothing
    if (all) {
      last_.assign(frame.pixels, frame.pixels + n);
    } else if (!hinted) {
      for (int y = 0; y < frame.height; ++y) {
        const size_t at = static_cast<size_t>(y) * frame.width;
        if (changed_[y]) std::memcpy(&last_[at], frame.pixels + at, row_bytes);
      }
    }
    last_width_ = frame.width;
    last_height_ = frame.height;
    window_changed_ = false;

    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    // The largest 4:3 area that fits, centred, on black.
    const SDL_Rect area = surface ? Fit43(surface->w, surface->h) : SDL_Rect{};
    if (area.w <= 0 || area.h <= 0) {
      window_changed_ = true;  // drawn whole once it can be
      return;
    }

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
    std::fprintf(f,
                 "{\"period_ns\": %lld, \"display_hz\": %d, \"blend\": %s, \"vsync\": %s, "
                 "\"renderer\": \"%s\", \"underruns\": %llu, \"shown_ns\": [",
                 static_cast<long long>(period_ns_), display_hz_, resampler_ ? "true" : "false",
                 vsync_ ? "true" : "false", RendererName(),
                 static_cast<unsigned long long>(AudioUnderruns()));
    for (size_t i = 0; i < shown_ns_.size(); ++i) {
      std::fprintf(f, "%s%lld", i ? "," : "", static_cast<long long>(shown_ns_[i]));
    }
    std::fprintf(f, "], \"show_frame\": [");
    for (size_t i = 0; i < shown_frame_.size(); ++i) {
      std::fprintf(f, "%s%llu", i ? "," : "", static_cast<unsigned long long>(shown_frame_[i]));
    }
    std::fprintf(f, "]}\n");
    std::fclose(f);
  }

  const char* RendererName() const {
    SDL_RendererInfo info{};
    if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0) return "own scaler";
    return info.name;
  }

  bool stats_ = false;
  std::string stats_path_;
  std::vector<int64_t> shown_ns_;
  std::vector<uint64_t> shown_frame_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;  // the picture as it comes
  SDL_Texture* big_ = nullptr;      // enlarged by whole numbers
  int texture_w_ = 0, texture_h_ = 0, big_w_ = 0, big_h_ = 0;
  std::unique_ptr<FrameResampler> resampler_;
  int display_hz_ = 60;
  int64_t period_ns_ = 0;  // of one picture shown
  bool vsync_ = false;     // presents wait for the display's refresh
  int checked_ = 0, early_ = 0;
  KeyFeed keys_;
  CrispScaler scaler_;
  std::vector<uint32_t> last_, scaled_;
  std::vector<bool> changed_;
  // The size of the picture last drawn: the one on the screen unless the window changed.
  int last_width_ = 0, last_height_ = 0;
  bool window_changed_ = true;
  bool fullscreen_ = false;
  bool cover_by_hand_ = false;  // full screen without a window manager: see ToggleFullScreen
  SDL_Rect saved_{};            // the window's place and size before full screen
  int64_t next_ns_ = 0;
};

}  // namespace

std::unique_ptr<ViewerScreen> CreateWindowPresenter(const WindowOptions& options,
                                                    std::string* error) {
  auto p = std::make_unique<WindowPresenter>();
  if (!p->Open(options, error)) return nullptr;
  return p;
}

}  // namespace hw
