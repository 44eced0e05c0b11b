// vortalo: the show in a window with sound.
#include <cstdio>
#include <string>
#include <vector>

#include "hardware/audio.h"
#include "hardware/machine.h"
#include "hardware/window.h"
#include "shell/player.h"
#include "conductor/timeline.h"

int main(int argc, char** argv) {
  // The window's own options come first; the rest is the show's parameter.
  hw::WindowOptions window_options;
  int first = 1;
  for (; first < argc; first += 2) {
    const std::string arg = argv[first], v = first + 1 < argc ? argv[first + 1] : "";
    if (arg == "--pacing" && (v == "blend" || v == "exact" || v == "auto")) {
      window_options.pacing = v == "blend"   ? hw::WindowOptions::Pacing::kBlend
                              : v == "exact" ? hw::WindowOptions::Pacing::kExact
                                             : hw::WindowOptions::Pacing::kAuto;
    } else if (arg == "--scaler" && (v == "gpu" || v == "software" || v == "auto")) {
      window_options.scaler = v == "gpu"        ? hw::WindowOptions::Scaler::kGpu
                              : v == "software" ? hw::WindowOptions::Scaler::kSoftware
                                                : hw::WindowOptions::Scaler::kAuto;
    } else if (arg == "--pacing" || arg == "--scaler") {
      std::fprintf(stderr, "vortalo: %s wants %s\n", arg.c_str(),
                   arg == "--pacing" ? "blend, exact or auto" : "gpu, software or auto");
      return 2;
    } else {
      break;
    }
  }
  std::string error;
  std::unique_ptr<hw::Presenter> window = hw::CreateWindowPresenter(window_options, &error);
  if (!window) {
    std::fprintf(stderr, "vortalo: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<hw::AudioSink> audio = hw::CreateSdlAudioSink();
  hw::ResetMachine(hw::MachineConfig{}, window.get());
  hw::SetAudioSink(audio.get());
  SetPlayerOwnPoll(true);

  std::vector<std::string> params(argv + first, argv + argc);
  int code = 0;
  try {
    RunProgram(params);
  } catch (const hw::ProgramEnd& end) {
    code = end.code;
  }
  hw::SetAudioSink(nullptr);
  return code;
}
