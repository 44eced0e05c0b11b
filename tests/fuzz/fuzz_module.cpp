// Any bytes as one or two music files, through the player layer and the libxmp built with
// it (both instrumented), the way the show plays its music (show_session.h): about eight
// seconds of sound with a fade out, a switch to the second module and a fade in, with a
// device that drains the sound of the frames between two polls.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hardware/audio.h"
#include "hardware/console.h"
#include "hardware/machine.h"
#include "shell/player.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/show_session.h"
#include "tests/ring_sink.h"

namespace {

RingSink sink;
SoundDevice device;
hw::MachineConfig config;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  config.current_dir = fuzz::ScratchDir();
  hw::ResetMachine(config, nullptr);
  hw::ConsoleEchoToHost(false);
  SetTimerThreadEnabled(false);
  hw::SetAudioSink(&sink);
  // The player is the thread's run's (shell/state.h): it goes when the thread's run does.
  if (PlayerInit(22000, 4096, 0, &device) != 0) fuzz::Fail("the player did not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hw::ResetMachine(config, nullptr);  // a fresh console: refusals are one line each
  PlayerSetVolume(64);
  fuzz::PlayLikeTheShow(fuzz::ScratchDir(), fuzz::SplitModules(data, size),
                        [](size_t frames) { sink.Take(frames); });
  return 0;
}
