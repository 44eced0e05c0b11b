// The web page's presenter: every frame is turned into RGBA bytes that the page copies to
// its canvas at the browser's own animation-frame rate, and the show is held to 70.086
// frames a second of wall time. The show's blocking waits give the page its thread back
// through Asyncify's emscripten_sleep, here and nowhere else.
#include <emscripten.h>

#include <string>
#include <vector>

#include "hardware/pc.h"
#include "hardware/web.h"

// The page's side (webapp/page.js): Module.vortaloPage.
EM_JS(void, PageShowFrame, (const uint8_t* rgba, int width, int height, double number, int last), {
  Module.vortaloPage.showFrame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height,
                               number, last ? true : false);
});

// The show's caption (the part, paused or not) becomes the page's title.
EM_JS(void, PageCaption, (const char* text), { Module.vortaloPage.caption(UTF8ToString(text)); });

namespace hw {

namespace {

// Frames are hashed for the page's test hook; a whole show has about 20,000.
std::vector<uint32_t> frame_hashes;

class WebPresenter : public Presenter {
 public:
  void Present(const Frame& frame) override {
    Show(frame, false);
    const double period_ms = 1000.0 / kFrameRate;
    const double sleep_ms = WebPaceStep(pace_, emscripten_get_now(), period_ms, 50.0);
    if (sleep_ms >= 0) emscripten_sleep(static_cast<unsigned>(sleep_ms));
  }

  void Finish(const Frame& final_screen) override { Show(final_screen, true); }

  void Caption(const std::string& text) override { PageCaption(text.c_str()); }

 private:
  void Show(const Frame& frame, bool last) {
    if (frame.number >= frame_hashes.size()) frame_hashes.resize(frame.number + 1, 0);
    frame_hashes[frame.number] = FrameHash(frame);
    const size_t n = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    rgba_.resize(n * 4);
    uint8_t* out = rgba_.data();
    for (size_t i = 0; i < n; ++i, out += 4) {
      const uint32_t p = frame.pixels[i];
      out[0] = static_cast<uint8_t>(p >> 16);
      out[1] = static_cast<uint8_t>(p >> 8);
      out[2] = static_cast<uint8_t>(p);
      out[3] = 0xFF;
    }
    PageShowFrame(rgba_.data(), frame.width, frame.height, static_cast<double>(frame.number),
                  last ? 1 : 0);
  }

  std::vector<uint8_t> rgba_;
  WebPace pace_;
};

}  // namespace

std::unique_ptr<Presenter> CreateWebPresenter() {
  frame_hashes.clear();
  return std::make_unique<WebPresenter>();
}

}  // namespace hw

extern "C" {

// Escape from the page: the make or break code as the keyboard controller would hold it.
EMSCRIPTEN_KEEPALIVE void vortalo_key(int scan_code) {
  hw::KeyEvent(static_cast<uint8_t>(scan_code));
}

// Hash of frame `number` (FrameHash), or -1 when that frame has not been shown yet.
EMSCRIPTEN_KEEPALIVE double vortalo_frame_hash(double number) {
  if (number < 0 || number >= static_cast<double>(hw::frame_hashes.size())) return -1;
  return hw::frame_hashes[static_cast<size_t>(number)];
}

}  // extern "C"
