// Any bytes as a music file, through the player layer and the libxmp built with it (both
// instrumented): load, open the channels, play and poll a while as the frame loop does,
// with a device that drains a frame's worth of sound between polls.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hardware/audio.h"
#include "hardware/console.h"
#include "hardware/machine.h"
#include "shell/player.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Takes what one 70 Hz frame plays from the ring.
class FrameSink : public hw::AudioSink {
 public:
  bool Start(hw::AudioRing* ring, int rate) override {
    ring_ = ring;
    frames_per_poll_ = static_cast<size_t>(rate / 70 + 1);
    return true;
  }
  void Stop() override { ring_ = nullptr; }
  void Drain() {
    if (!ring_) return;
    out_.resize(frames_per_poll_ * 2);
    ring_->Read(out_.data(), frames_per_poll_);
  }

 private:
  hw::AudioRing* ring_ = nullptr;
  size_t frames_per_poll_ = 0;
  std::vector<int16_t> out_;
};

FrameSink sink;
SoundDevice device;
hw::MachineConfig config;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  config.current_dir = fuzz::ScratchDir();
  hw::ResetMachine(config, nullptr);
  hw::ConsoleEchoToHost(false);
  SetTimerThreadEnabled(false);
  hw::SetAudioSink(&sink);
  if (PlayerInit(22000, 4096, 0, &device) != 0) fuzz::Fail("the player did not start");
  std::atexit(PlayerShutdown);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hw::ResetMachine(config, nullptr);  // a fresh console: refusals are one line each
  const char* name = "kvmusic2.dat";
  fuzz::WriteFile(fuzz::ScratchDir() + "/" + name, data, size);
  ModuleHandle module = PlayerLoadModule(name, 0);
  if (module) {
    const int channels = ModuleChannels(module);
    if (channels < 1 || channels > 64) fuzz::Fail("a channel count the mixer cannot have");
    PlayerStartMixerOutput();
    PlayerOpenChannels(0, channels, 0);
    PlayerPlay(module, 1);
    for (int i = 0; i < 8; ++i) {
      PlayerPoll();
      sink.Drain();
      PlayerSetVolume(63 - 8 * i);
    }
    PlayerStop();
  }
  PlayerFreeModule(module);
  if (module) fuzz::Fail("the handle was not emptied");
  return 0;
}
