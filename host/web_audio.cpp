// The web page's sound device: an AudioContext running at the player's rate whose audio
// callback (on the page's thread) drains the ring the player fills.
#include <emscripten.h>

#include <vector>

#include "host/web.h"

// The page's side (webapp/js/sound.js, through engine.js). Start returns 1 when an AudioContext
// could be made.
EM_JS(int, PageAudioStart, (int rate), { return Module.vortaloPage.audioStart(rate) ? 1 : 0; });
EM_JS(void, PageAudioStop, (), { Module.vortaloPage.audioStop(); });
EM_JS(void, PageAudioPause, (int paused),
      { Module.vortaloPage.audioPause(paused ? true : false); });

namespace host {

namespace {

hw::AudioRing* current_ring = nullptr;
// Held (paused, or between two runs of the program, when the ring may be gone): the page's
// late requests get silence and the ring is not touched.
bool held = false;
std::vector<int16_t> pull_buffer;

class WebAudioSink : public hw::AudioSink {
 public:
  ~WebAudioSink() override { Stop(); }

  bool Start(hw::AudioRing* ring, int rate) override {
    if (!started_ && PageAudioStart(rate) == 0) return false;
    started_ = true;
    current_ring = ring;
    return true;
  }

  void Pause(bool paused) override {
    held = paused;
    if (started_) PageAudioPause(paused ? 1 : 0);
  }

  void Stop() override {
    if (started_) PageAudioStop();
    started_ = false;
    current_ring = nullptr;
  }

 private:
  bool started_ = false;
};

}  // namespace

std::unique_ptr<hw::AudioSink> CreateWebAudioSink() { return std::make_unique<WebAudioSink>(); }

}  // namespace host

extern "C" {

// Takes `frames` stereo sample frames from the ring (silence for what is missing, or all
// silence when no sound is playing) and returns where they are.
EMSCRIPTEN_KEEPALIVE const int16_t* vortalo_audio_pull(int frames) {
  host::pull_buffer.assign(static_cast<size_t>(frames) * 2, 0);
  if (host::current_ring && !host::held)
    host::current_ring->Read(host::pull_buffer.data(), static_cast<size_t>(frames));
  return host::pull_buffer.data();
}

// Audio callbacks that found the ring short while music played, since the start.
EMSCRIPTEN_KEEPALIVE double vortalo_audio_underruns() {
  return static_cast<double>(hw::AudioUnderruns());
}

}  // extern "C"
