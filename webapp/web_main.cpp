// vortalo in a web page: the same program as on the desktop, its frames on a canvas and
// its sound through Web Audio. The page calls main once the visitor has clicked (browsers
// start sound only after a gesture) with the address's first parameter, and --part NAME or
// --at N when the address names a moment of the show.
#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "conductor/parts.h"
#include "conductor/play.h"
#include "hardware/audio.h"
#include "hardware/machine.h"
#include "host/web.h"
#include "shell/exit_codes.h"
#include "shell/music.h"

int main(int argc, char** argv) {
  std::vector<std::string> params(argv + 1, argv + argc);
  StartOptions start;
  std::string error;
  if (!TakeStartOptions(params, start, &error)) {
    std::fprintf(stderr, "vortalo: %s\n", error.c_str());
    return kExitUsage;
  }
  std::unique_ptr<ViewerScreen> presenter = hw::CreateWebPresenter();
  std::unique_ptr<hw::AudioSink> audio = hw::CreateWebAudioSink();
  ViewerConfig run;
  run.params = params;
  run.machine.current_dir = "/show";  // where the page put the data files
  run.start = start.start;
  run.screen = presenter.get();
  run.sound = audio.get();
  run.real_time = false;  // a page has no threads: the polls of every frame feed the player
  return PlayShow(run);
}

extern "C" {

// The viewer's commands from the page (ViewerCommand in order, with its value).
EMSCRIPTEN_KEEPALIVE void vortalo_command(int command, double value) {
  if (command < 0 || command >= kViewerCommandCount || !std::isfinite(value)) return;
  PostViewerCommand(static_cast<ViewerCommand>(command), value);
}

// The parts in show order, and where each starts in the show now playing (with music or
// without, as the program found it).
EMSCRIPTEN_KEEPALIVE int vortalo_part_count() { return kShowPartCount; }
EMSCRIPTEN_KEEPALIVE const char* vortalo_part_name(int index) {
  return index >= 0 && index < kShowPartCount ? kShowParts[index].name : "";
}
EMSCRIPTEN_KEEPALIVE double vortalo_part_start(int index) {
  if (index < 0 || index >= kShowPartCount) return -1;
  return static_cast<double>(ShowPartStart(index, MusicOn));
}
EMSCRIPTEN_KEEPALIVE double vortalo_show_length() {
  return static_cast<double>(ShowLength(MusicOn));
}

}  // extern "C"
