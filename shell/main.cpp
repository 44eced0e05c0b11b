// vortalo: the show in a window with sound.
#include <cstdio>
#include <string>
#include <vector>

#include "conductor/play.h"
#include "hardware/audio.h"
#include "hardware/machine.h"
#include "hardware/window.h"
#include "shell/player.h"

int main(int argc, char** argv) {
  // The window's own options come first; the rest is the show's parameter.
  hw::WindowOptions window_options;
  // Options are read in pairs from argv[1] and stop at the first argument that is neither --pacing
  // nor --scaler, so they count only before the show's parameters; a missing value reads as empty
  // and is refused.
  int first = 1;
  for (; first < argc; first += 2) {
    const std::string arg = argv[first], v = first + 1 < argc ? argv[first + 1] : "";
    // A later --pacing or --scaler pair overrides an earlier one.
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
  // Where to start (--part, --at) and --list-parts, anywhere among the rest.
  std::vector<std::string> params(argv + first, argv + argc);
  StartOptions start;
  std::string error;
  if (!TakeStartOptions(params, start, &error)) {
    std::fprintf(stderr, "vortalo: %s\n", error.c_str());
    return 2;
  }
  // Listing the parts returns before any window or audio is opened.
  if (start.list_parts) {
    std::fputs(PartList().c_str(), stdout);
    return 0;
  }

  std::unique_ptr<hw::Presenter> window = hw::CreateWindowPresenter(window_options, &error);
  if (!window) {
    std::fprintf(stderr, "vortalo: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<hw::AudioSink> audio = hw::CreateSdlAudioSink();
  // Set before PlayShow, so the setting is in place for the whole show.
  SetPlayerOwnPoll(true);
  return PlayShow(params, hw::MachineConfig{}, window.get(), audio.get(), start.start);
}
