// vortalo in a web page: the same program as on the desktop, its frames on a canvas and
// its sound through Web Audio. The page calls main with the URL's first parameter once
// the visitor has clicked (browsers start sound only after a gesture).
#include <string>
#include <vector>

#include "hardware/audio.h"
#include "hardware/machine.h"
#include "hardware/web.h"
#include "shell/player.h"
#include "conductor/timeline.h"

int main(int argc, char** argv) {
  std::unique_ptr<hw::Presenter> presenter = hw::CreateWebPresenter();
  std::unique_ptr<hw::AudioSink> audio = hw::CreateWebAudioSink();
  hw::MachineConfig config;
  config.current_dir = "/show";  // where the page put the data files
  hw::ResetMachine(config, presenter.get());
  hw::SetAudioSink(audio.get());
  // A page has no threads: the polls of every frame feed the player.
  SetTimerThreadEnabled(false);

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
