// The host's sound device through SDL: its callback drains the ring the player fills.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "hardware/audio.h"
#include "host/quiet_stderr.h"

namespace hw {

namespace {

class SdlAudioSink : public AudioSink {
 public:
  ~SdlAudioSink() override { Stop(); }

  bool Start(AudioRing* ring, int rate) override {
    if (device_) {
      ring_ = ring;
      return true;
    }
    QuietStderr quiet;
    if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      return false;
    }
    ring_ = ring;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = &SdlAudioSink::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // SDL converts to whatever the device really runs at.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void Pause(bool paused) override {
    // SDL holds the device's lock while pausing: the callback is not running afterwards.
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  }

  void Stop() override {
    if (device_) {
      SDL_CloseAudioDevice(device_);
      device_ = 0;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    ring_ = nullptr;
  }

 private:
  static void SDLCALL Callback(void* user, Uint8* stream, int bytes) {
    auto* self = static_cast<SdlAudioSink*>(user);
    auto* out = reinterpret_cast<int16_t*>(stream);
    const size_t frames = static_cast<size_t>(bytes) / 4;
    if (self->ring_) {
      self->ring_->Read(out, frames);
    } else {
      SDL_memset(stream, 0, static_cast<size_t>(bytes));
    }
  }

  SDL_AudioDeviceID device_ = 0;
  AudioRing* ring_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioSink> CreateSdlAudioSink() { return std::make_unique<SdlAudioSink>(); }

}  // namespace hw
