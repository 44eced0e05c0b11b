#include "host/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "host/quiet_stderr.h"

namespace host {

int32_t VolumeGain(int volume, bool muted) {
  if (muted) return 0;
  const int64_t v = std::clamp(volume, 0, 100);
  return static_cast<int32_t>(v * v * v * 65536 / 1'000'000);
}

namespace {

class Sink : public SdlAudioSink {
 public:
  explicit Sink(std::string program) : program_(std::move(program)) {}
  ~Sink() override { Stop(); }

  bool Start(hw::AudioRing* ring, int rate) override {
    if (device_ || removed_.load()) {
      SetRing(ring);
      return true;
    }
    // A device that could not be opened once is not tried again on every jump: the show
    // keeps to the same timing (the one without music) from start to end.
    if (failed_) return false;
    std::string reason;
    {
      QuietStderr quiet;  // ALSA's and PulseAudio's own words about a missing device
      if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) &&
          SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        reason = SDL_GetError();
      } else {
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 512;
        want.callback = &Sink::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        ring_ = ring;
        // SDL converts to whatever the device really runs at.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
          reason = SDL_GetError();
          ring_ = nullptr;
          SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
      }
    }
    if (device_ == 0) {
      failed_ = true;
      std::fprintf(stderr, "%s: no sound device (%s); the show goes on without music\n",
                   program_.c_str(), reason.empty() ? "none found" : reason.c_str());
      return false;
    }
    SDL_AddEventWatch(&Sink::Watch, this);
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void Pause(bool paused) override {
    // SDL holds the device's lock while pausing: the callback is not running afterwards.
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  }

  void Stop() override {
    if (device_) {
      SDL_DelEventWatch(&Sink::Watch, this);
      SDL_CloseAudioDevice(device_);
      device_ = 0;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    ring_ = nullptr;
  }

  void SetVolume(int volume, bool muted) override { gain_.store(VolumeGain(volume, muted)); }

  uint32_t Device() const override { return device_; }

  bool Removed() const override { return removed_.load(); }

 private:
  void SetRing(hw::AudioRing* ring) {
    if (device_) SDL_LockAudioDevice(device_);
    ring_ = ring;
    if (device_) SDL_UnlockAudioDevice(device_);
  }

  static void SDLCALL Callback(void* user, Uint8* stream, int bytes) {
    auto* self = static_cast<Sink*>(user);
    auto* out = reinterpret_cast<int16_t*>(stream);
    const size_t frames = static_cast<size_t>(bytes) / 4;
    if (!self->ring_ || self->removed_.load()) {
      SDL_memset(stream, 0, static_cast<size_t>(bytes));
      return;
    }
    self->ring_->Read(out, frames);
    // A change of volume glides over one buffer (23 ms) instead of clicking.
    const int32_t target = self->gain_.load();
    const int32_t from = self->applied_;
    self->applied_ = target;
    if (from == 65536 && target == 65536) return;
    for (size_t i = 0; i < frames; ++i) {
      const int64_t g = from + (static_cast<int64_t>(target) - from) * static_cast<int64_t>(i) /
                                   static_cast<int64_t>(frames);
      out[2 * i] = static_cast<int16_t>(out[2 * i] * g / 65536);
      out[2 * i + 1] = static_cast<int16_t>(out[2 * i + 1] * g / 65536);
    }
  }

  // SDL reports a device that went away (on the thread that noticed, possibly the device's
  // own with its lock held): only flags are set here, and the one line printed.
  static int SDLCALL Watch(void* user, SDL_Event* event) {
    auto* self = static_cast<Sink*>(user);
    if (event->type == SDL_AUDIODEVICEREMOVED && !event->adevice.iscapture &&
        event->adevice.which == self->device_ && !self->removed_.exchange(true)) {
      std::fprintf(stderr, "%s: the sound device went away; the show goes on without sound\n",
                   self->program_.c_str());
    }
    return 1;
  }

  std::string program_;
  SDL_AudioDeviceID device_ = 0;
  hw::AudioRing* ring_ = nullptr;  // changed only with the callback held
  bool failed_ = false;
  std::atomic<bool> removed_{false};
  std::atomic<int32_t> gain_{65536};
  int32_t applied_ = 65536;  // the callback's own
};

}  // namespace

std::unique_ptr<SdlAudioSink> CreateSdlAudioSink(const std::string& program) {
  return std::make_unique<Sink>(program);
}

}  // namespace host
