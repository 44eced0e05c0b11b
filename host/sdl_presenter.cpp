// The window: the show at 4:3, paced by the display. Each refresh of the display shows
// the time-weighted blend of the show's frames that fall into it (or, on a 70 Hz display,
// each frame whole), drawn by PictureDrawer with the on-screen display over it. The keys of
// the viewer's table and a double-click become viewer commands; Escape and closing the
// window reach the program as the Escape key.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "conductor/controls.h"
#include "conductor/parts.h"
#include "conductor/play.h"
#include "hardware/audio.h"
#include "hardware/pc.h"
#include "host/json.h"
#include "host/osd.h"
#include "host/pacer.h"
#include "host/resample.h"
#include "host/screenshot.h"
#include "host/sdl_display.h"
#include "host/sdl_draw.h"
#include "host/sdl_keys.h"
#include "host/window.h"

namespace host {

namespace {

class WindowPresenter : public ViewerScreen {
 public:
  WindowPresenter(SdlAudioSink* sound, std::string program, xray::Xray* xray)
      : sound_(sound), program_(std::move(program)), xray_(xray) {}

  ~WindowPresenter() override {
    WriteStats();
    drawer_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool Open(const WindowOptions& options, std::string* error) {
    if (!OpenVideo(error)) return false;
    int width = options.width, height = options.height;
    if (width <= 0 || height <= 0) OpeningSize(&width, &height);
    window_ = SDL_CreateWindow("VORTALO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, SDL_WINDOW_RESIZABLE);
    if (!window_) {
      *error = std::string("cannot open a window (") + SDL_GetError() + ")";
      return false;
    }
    SetWindowIcon(window_);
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
    bool vsync = false;
    // A machine without a graphics device (no /dev/dri) would only get Mesa's software
    // rasterisers, which cost more time and memory than our own scaler: not even tried.
    const bool try_gpu =
        options.scaler == WindowOptions::Scaler::kGpu ||
        (options.scaler == WindowOptions::Scaler::kAuto && access("/dev/dri", F_OK) == 0);
    if (try_gpu) {
      // Whole frames at 70.086 a second on a display of another rate must not wait for its
      // refreshes: that would run the show at the display's rate.
      const Uint32 sync = !exact || display_70 ? SDL_RENDERER_PRESENTVSYNC : 0;
      renderer_ = SDL_CreateRenderer(window_, -1,
                                     SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | sync);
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
        vsync = info.flags & SDL_RENDERER_PRESENTVSYNC;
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
    pacer_ = std::make_unique<Pacer>(static_cast<int64_t>(1e9 / (exact ? kFrameRate : display_hz_)),
                                     vsync);
    drawer_ = std::make_unique<PictureDrawer>(window_, renderer_);
    SDL_ShowCursor(SDL_DISABLE);
    // VORTALO_STATS=FILE: when each picture was shown and each key pressed, for
    // measurements of the pacing and of the time from a key to its picture.
    if (const char* path = std::getenv("VORTALO_STATS")) {
      stats_path_ = path;
      stats_ = true;
      shown_ns_.reserve(25000);
      shown_frame_.reserve(25000);
    }
    if (options.fullscreen) ToggleFullScreen();
    return true;
  }

  void Present(const hw::Frame& frame) override {
    PollEvents();
    // The frame shown again (paused) is the picture on the screen, whatever its row marks
    // say about the frame before it.
    hw::Frame picture = frame;
    // A frame heard (told of the device's lead just before) steers the clock by the sound.
    steer_ = lead_told_;
    lead_told_ = false;
    if (shown_any_ && frame.number == shown_number_ && frame.width == shown_width_) {
      picture.same_as_before = true;
      all_same_.assign(static_cast<size_t>(frame.height), 1);
      picture.rows_same = all_same_.data();
    }
    shown_any_ = true;
    shown_number_ = frame.number;
    shown_width_ = frame.width;
    if (resampler_) {
      resampler_->Add(picture, [&](const hw::Frame& out) { Show(out, frame.number); });
    } else {
      Show(picture, frame.number);
    }
  }

  void Caption(const std::string& text) override { SDL_SetWindowTitle(window_, text.c_str()); }

  void SoundAhead(double seconds) override {
    lead_s_ = seconds;
    lead_told_ = true;
  }

  void Osd(const std::string& text, bool hold) override { osd_.Show(text, hold, NowNs()); }
  void OsdGoesOn(const std::string& text) override { osd_.GoOn(text, NowNs()); }

  void Volume(int volume, bool muted) override {
    if (sound_) sound_->SetVolume(volume, muted);
  }

  // Away from 1x the show's frames are shown whole, each refresh the one on the screen
  // when it began: a held frame and the frame after it, or two frames a skipped one apart,
  // are never blended.
  void Speed(double speed) override {
    if (!resampler_) return;
    resampler_ = std::make_unique<FrameResampler>(
        int64_t{display_hz_} * 1000,
        speed == 1 ? FrameResampler::Mode::kBlend : FrameResampler::Mode::kHold);
  }

  void HostCommand(ViewerCommand command, const hw::Frame& frame) override {
    if (command == ViewerCommand::kFullscreen) ToggleFullScreen();
    if (command == ViewerCommand::kScreenshot) Screenshot(frame);
    if (command == ViewerCommand::kXray) {
      // The picture makes room for the view, or takes the window back.
      if (xray_) xray_->Point(-1);
      drawer_->Invalidate();
    }
  }

  void Finish(const hw::Frame& final_screen) override {
    // The farewell box is drawn once and the window closes at once: the box stays in the
    // terminal, as it stayed on the screen after the program returned to DOS.
    osd_.Hide();
    drawer_->Invalidate();
    drawer_->Draw(final_screen, osd_, 0, Xray());
    if (renderer_) SDL_RenderPresent(renderer_);
  }

 private:
  // The window's events: keys, the mouse, closing, changes of size.
  void PollEvents() {
    keys_.Update();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          // Closing the window ends the show as q does: Escape pressed and let go, the
          // release held back until the show has read the press.
          PostViewerCommand(ViewerCommand::kQuit);
          break;
        case SDL_KEYDOWN: {
          const ViewerKey* key = ViewerKeyFor(e.key.keysym);
          if (key) PressViewerKey(*key, e.key.repeat != 0);
          if (key && (key->repeats || !e.key.repeat)) {
            // When the key went down, by SDL's clock of milliseconds.
            if (stats_)
              keys_ns_.push_back(NowNs() - (SDL_GetTicks() - e.key.timestamp) * 1'000'000);
          }
          if (!e.key.repeat && e.key.keysym.sym == SDLK_ESCAPE) keys_.Press(kEscMake);
          break;
        }
        case SDL_KEYUP:
          if (e.key.keysym.sym == SDLK_ESCAPE) keys_.Release(kEscBreak);
          if (const ViewerKey* key = ViewerKeyFor(e.key.keysym)) ReleaseViewerKey(*key);
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (e.button.button == SDL_BUTTON_LEFT && e.button.clicks == 2) {
            PostViewerCommand(ViewerCommand::kFullscreen);
          }
          ShowPointer();
          break;
        case SDL_MOUSEMOTION:
          ShowPointer();
          PointAt(e.motion.x, e.motion.y);
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
            if (xray_) xray_->Point(-1);
            break;
          }
          drawer_->Invalidate();  // resized, exposed, restored: draw again
          break;
        default:
          break;
      }
    }
    // The pointer hides again a second after the mouse last moved.
    if (pointer_until_ns_ && NowNs() > pointer_until_ns_) {
      SDL_ShowCursor(SDL_DISABLE);
      pointer_until_ns_ = 0;
    }
  }

  // The x-ray view while the viewer has it on and it has seen a frame; else null.
  xray::Xray* Xray() const {
    return xray_ && CurrentViewerState().xray && xray_->HasFrame() ? xray_ : nullptr;
  }

  // The mouse over the picture or the raster timeline points at a scan line for the x-ray
  // view: its row of the picture, or of the timeline.
  void PointAt(int x, int y) {
    if (!Xray()) return;
    // The drawer's rectangles are in the renderer's pixels, the mouse in the window's.
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (renderer_) SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    if (ow > 0 && ww > 0) {
      x = x * ow / ww;
      y = y * oh / wh;
    }
    const SDL_Rect& picture = drawer_->PictureRect();
    const SDL_Rect& panel = drawer_->PanelRect();
    int line = -1;
    if (x >= picture.x && x < picture.x + picture.w && y >= picture.y &&
        y < picture.y + picture.h) {
      line = (y - picture.y) * kDisplayLines / picture.h;
    } else if (x >= panel.x && x < panel.x + panel.w && y >= panel.y && y < panel.y + panel.h) {
      line = xray_->LineAt(x - panel.x, y - panel.y);
    }
    xray_->Point(line);
  }

  void ShowPointer() {
    if (!pointer_until_ns_) SDL_ShowCursor(SDL_ENABLE);
    pointer_until_ns_ = NowNs() + 1'000'000'000;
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
    drawer_->Invalidate();
  }

  // The frame on screen as a PNG in the current folder; its path on the standard output.
  void Screenshot(const hw::Frame& frame) {
    const ViewerState& state = CurrentViewerState();
    // The name says the timeline (without music the parts start earlier), and a second
    // screenshot of one frame gets a name of its own.
    const std::string part = state.part >= 0 ? kShowParts[state.part].name : "hidden";
    std::string name = ScreenshotName(part + (state.music ? "" : "-nomusic"), frame.number);
    for (int n = 2; access(name.c_str(), F_OK) == 0 && n < 1000; ++n) {
      name = ScreenshotName(part + (state.music ? "" : "-nomusic"), frame.number);
      name.insert(name.size() - 4, "-" + std::to_string(n));
    }
    std::string error;
    if (!WriteFramePng(frame, name, &error)) {
      std::fprintf(stderr, "%s: screenshot: %s\n", program_.c_str(), error.c_str());
      osd_.Show("screenshot failed: " + error, state.paused, NowNs());
      return;
    }
    std::string path = name;
    if (char* cwd = getcwd(nullptr, 0)) {
      path = std::string(cwd) + (cwd[1] ? "/" : "") + name;
      std::free(cwd);
    }
    // What makes the same picture again, headless.
    const std::string param = state.part < 0 ? "+" : state.music ? "" : "nomusic";
    std::printf("%s: screenshot %s (the same frame: vortalo-capture%s%s --png %llu:FILE)\n",
                program_.c_str(), path.c_str(), param.empty() ? "" : " --param ", param.c_str(),
                static_cast<unsigned long long>(frame.number));
    std::fflush(stdout);
    osd_.Show(OsdText(state) + "  " + name, state.paused, NowNs());
  }

  // One picture for one refresh of the display: drawn, then shown on time.
  void Show(const hw::Frame& picture, uint64_t show_frame) {
    drawer_->Draw(picture, osd_, osd_.Alpha(NowNs()), Xray());
    if (steer_) {
      pacer_->Steer(lead_s_);
    } else {
      pacer_->Unsteer();
    }
    pacer_->Wait();
    if (renderer_) {
      const int64_t before = NowNs();
      SDL_RenderPresent(renderer_);
      pacer_->Presented(before);
    }
    if (stats_) {
      shown_ns_.push_back(NowNs());
      shown_frame_.push_back(show_frame);
    }
  }

  void WriteStats() {
    if (!stats_ || !pacer_) return;
    JsonWriter json;
    json.BeginObject()
        .Member("period_ns", pacer_->period_ns())
        .Member("display_hz", display_hz_)
        .Member("blend", resampler_ != nullptr)
        .Member("vsync", pacer_->vsync())
        .Member("renderer", RendererName())
        .Member("underruns", hw::AudioUnderruns())
        .Key("shown_ns")
        .Array(shown_ns_)
        .Key("show_frame")
        .Array(shown_frame_)
        .Key("keys_ns")
        .Array(keys_ns_)
        .EndObject();
    FILE* f = std::fopen(stats_path_.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "%s\n", json.Text().c_str());
    std::fclose(f);
  }

  const char* RendererName() const {
    SDL_RendererInfo info{};
    if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0) return "own scaler";
    return info.name;
  }

  SdlAudioSink* sound_;
  std::string program_;
  xray::Xray* xray_;
  bool stats_ = false;
  std::string stats_path_;
  std::vector<int64_t> shown_ns_;
  std::vector<uint64_t> shown_frame_;
  std::vector<int64_t> keys_ns_;  // when each viewer key was pressed
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<PictureDrawer> drawer_;
  std::unique_ptr<Pacer> pacer_;
  double lead_s_ = 0;       // the sound device's lead beyond its cushion, last told
  bool lead_told_ = false;  // told for the frame about to come
  bool steer_ = false;      // the frame being shown is heard: the sound steers the clock
  std::unique_ptr<FrameResampler> resampler_;
  int display_hz_ = 60;
  host::Osd osd_;
  hw::KeyFeed keys_;
  // The show frame handed on last, to know it when it comes again (paused).
  bool shown_any_ = false;
  uint64_t shown_number_ = 0;
  int shown_width_ = 0;
  std::vector<uint8_t> all_same_;
  int64_t pointer_until_ns_ = 0;  // the pointer shows until then (0: hidden)
  bool fullscreen_ = false;
  bool cover_by_hand_ = false;  // full screen without a window manager: see ToggleFullScreen
  SDL_Rect saved_{};            // the window's place and size before full screen
};

}  // namespace

std::unique_ptr<ViewerScreen> CreateWindowPresenter(const WindowOptions& options,
                                                    SdlAudioSink* sound, const std::string& program,
                                                    std::string* error, xray::Xray* xray) {
  auto p = std::make_unique<WindowPresenter>(sound, program, xray);
  if (!p->Open(options, error)) return nullptr;
  return p;
}

}  // namespace host
