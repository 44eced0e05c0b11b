// vortalo: the show in a window with sound.
#include <cstdio>
#include <string>
#include <vector>

#include "hardware/audio.h"
#include "hardware/machine.h"
#include "hardware/window.h"
#include "shell/player.h"
#include "shell/timeline.h"

int main(int argc, char** argv) {
  std::string error;
  std::unique_ptr<hw::Presenter> window = hw::CreateWindowPresenter(&error);
  if (!window) {
    std::fprintf(stderr, "vortalo: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<hw::AudioSink> audio = hw::CreateSdlAudioSink();
  hw::ResetMachine(hw::MachineConfig{}, window.get());
  hw::SetAudioSink(audio.get());
  SetPlayerOwnPoll(true);

  std::vector<std::string> params(argv + 1, argv + argc);
  int code = 0;
  try {
    RunProgram(params);
  } catch (const hw::ProgramEnd& end) {
    code = end.code;
  }
  hw::SetAudioSink(nullptr);
  return code;
}
