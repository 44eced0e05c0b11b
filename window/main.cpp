// vortalo: the show in a window with sound.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "conductor/parts.h"
#include "conductor/play.h"
#include "hardware/audio.h"
#include "hardware/machine.h"
#include "host/window.h"
#include "shell/exit_codes.h"
#include "shell/launch.h"

namespace {

// The head of the --help text. It ends at "options:" because main prints launch::OptionHelp's
// lines straight after it, then the key help, the data folder text and the exit codes.
const char kUsage[] =
    "usage: vortalo [options] [nomusic | +]\n"
    "Plays the show in a window with sound.\n"
    "The show's own parameter, the first word that is not an option:\n"
    "  nomusic               the show without sound: the same pictures, the parts from the\n"
    "                        flicker mix on 384 frames sooner (no changes of music);\n"
    "                        also the show without a sound device\n"
    "  +                     the hidden part (until Escape)\n"
    "  anything else, or nothing: the show with music\n"
    "options:\n";

// The command line, all of it checked before the window opens.
struct WindowCommand {
  std::vector<std::string> params;  // the show's parameters
  std::string data;                 // --data, or empty
  host::WindowOptions window;       // --pacing, --scaler, --fullscreen, --window-size
  int volume = 100;                 // --volume
  bool mute = false;                // --mute
  bool xray = false;                // --xray
  // Kept as flat name, value strings (--list-parts alone has no value) so that main can put them
  // in front of the show's parameters and TakeStartOptions judges them together.
  std::vector<std::string> start;   // --part NAME, --at N, --list-parts, as given
  bool help = false;
  bool version = false;
};

// Where to start is checked as a whole, with the show's parameter (TakeStartOptions).
std::function<std::string(const std::string&)> start(WindowCommand& c, const char* name) {
  // Any value is accepted here, and an empty return means no error. The handler keeps a reference
  // to c, so the command must outlive the returned function.
  return [&c, name](const std::string& v) {
    c.start.insert(c.start.end(), {name, v});
    return std::string();
  };
}

// Each handler writes its value into c through a captured reference. It returns an error text, or
// an empty one when the value is good, so c must outlive this list, as it does in main.
std::vector<launch::Option> WindowOptions(WindowCommand& c) {
  // Options named with a null argument take no value: the handler ignores what it gets and only
  // sets its bool.
  auto flag = [](bool& b) {
    return [&b](const std::string&) {
      b = true;
      return std::string();
    };
  };
  return {
      {"--data", "DIR", "folder of the data files (see below)",
       [&c](const std::string& v) {
         // The folder is stored before the check, so an empty one is both kept and reported as an
         // error.
         c.data = v;
         return v.empty() ? std::string("--data needs a folder") : std::string();
       }},
      {"--pacing", "blend|exact|auto", "how frames meet the display's refresh (default auto)",
       [&c](const std::string& v) {
         using P = host::WindowOptions::Pacing;
         // A bad word returns before pacing is touched, leaving it as it was.
         if (v != "blend" && v != "exact" && v != "auto")
           return "--pacing wants blend, exact or auto, not '" + v + "'";
         c.window.pacing = v == "blend" ? P::kBlend : v == "exact" ? P::kExact : P::kAuto;
         return std::string();
       }},
      {"--scaler", "gpu|software|auto", "who scales the picture (default auto)",
       [&c](const std::string& v) {
         using S = host::WindowOptions::Scaler;
         if (v != "gpu" && v != "software" && v != "auto")
           return "--scaler wants gpu, software or auto, not '" + v + "'";
         c.window.scaler = v == "gpu" ? S::kGpu : v == "software" ? S::kSoftware : S::kAuto;
         return std::string();
       }},
      {"--fullscreen", nullptr, "start in full screen", flag(c.window.fullscreen)},
      {"--window-size", "WxH", "the window's size in pixels (default: to fit the desktop)",
       [&c](const std::string& v) {
         int w = 0, h = 0;
         // w and h reach the options only when ParseSize accepts the text within 64x48 to
         // 16384x16384. A refused size leaves the window's size as it was.
         if (!launch::ParseSize(v, 64, 48, 16384, 16384, &w, &h))
           return "--window-size wants WIDTHxHEIGHT from 64x48 to 16384x16384, not '" + v + "'";
         c.window.width = w;
         c.window.height = h;
         return std::string();
       }},
      {"--volume", "0-100", "the sound's volume in percent (default 100)",
       [&c](const std::string& v) {
         // Parsed into 64 bits before the 0 to 100 check: "150" is refused, and "40" sets the
         // volume to 40.
         int64_t n = -1;
         if (!launch::ParseInt(v, &n) || n < 0 || n > 100)
           return "--volume wants a whole number from 0 to 100, not '" + v + "'";
         c.volume = static_cast<int>(n);
         return std::string();
       }},
      {"--mute", nullptr, "start with the sound muted (m unmutes)", flag(c.mute)},
      {"--xray", nullptr, "start with the x-ray view beside the picture (x toggles it)",
       flag(c.xray)},
      {"--part", "NAME", "start at the part NAME (see --list-parts)", start(c, "--part")},
      {"--at", "WHEN", "start at a retrace (5944), seconds (85.5s) or mm:ss (1:25.5)",
       start(c, "--at")},
      {"--list-parts", nullptr, "the parts in show order, the retrace and time each starts at",
       [&c](const std::string&) {
         c.start.push_back("--list-parts");
         return std::string();
       }},
      {"--version", nullptr, "the version", flag(c.version)},
      {"--help", nullptr, "this text", flag(c.help)},
      {"-h", nullptr, nullptr, flag(c.help)},
  };
}

}  // namespace

int main(int argc, char** argv) {
  WindowCommand command;
  const std::vector<launch::Option> options = WindowOptions(command);
  // argv[0], the program's name, is skipped, and the words that are not options land in
  // command.params.
  const std::string usage_error =
      launch::ParseOptions({argv + 1, argv + argc}, options, &command.params);
  if (!usage_error.empty()) {
    std::fprintf(stderr, "vortalo: %s\n", usage_error.c_str());
    return kExitUsage;
  }
  // Help and version are answered before the start options, the data folder or any device is
  // looked at, and they end with the same code as a finished show.
  if (command.help) {
    std::printf("%s%skeys:\n%s%s%s", kUsage, launch::OptionHelp(options).c_str(),
                ViewerKeyHelp().c_str(), launch::kDataFolderHelp,
                launch::ExitCodeHelp(false).c_str());
    return kExitShowEnded;
  }
  if (command.version) {
    std::fputs(launch::VersionLine("vortalo").c_str(), stdout);
    return kExitShowEnded;
  }
  // The start options come first, then the show's own words, so TakeStartOptions sees the whole
  // request in one list. This combined list is also what the show receives in run.params.
  std::vector<std::string> params = command.start;
  params.insert(params.end(), command.params.begin(), command.params.end());
  StartOptions start;
  std::string error;
  if (!TakeStartOptions(params, start, &error)) {
    std::fprintf(stderr, "vortalo: %s\n", error.c_str());
    return kExitUsage;
  }
  // Listing the parts needs neither the data folder nor a window, so it is answered before either
  // is looked for.
  if (start.list_parts) {
    std::fputs(ShowPartTable().c_str(), stdout);
    return kExitShowEnded;
  }
  hw::MachineConfig config;
  // command.data is passed even when empty; on success the folder lands in config.current_dir.
  if (!launch::FindDataFolder(command.data, &config.current_dir, &error)) {
    std::fprintf(stderr, "vortalo: %s\n", error.c_str());
    return kExitNoDataFolder;
  }

  std::unique_ptr<host::SdlAudioSink> audio = host::CreateSdlAudioSink("vortalo");
  xray::Xray xray;  // shown beside the picture while x has it on
  // Declared after audio and xray, so this is destroyed before both while it holds pointers to
  // them.
  std::unique_ptr<ViewerScreen> window =
      host::CreateWindowPresenter(command.window, audio.get(), "vortalo", &error, &xray);
  if (!window) {
    std::fprintf(stderr, "vortalo: %s\n", error.c_str());
    return kExitNoDisplay;
  }
  // run holds raw pointers to the window, the audio sink and xray, all of which live until
  // PlayShow returns.
  ViewerConfig run;
  run.params = params;
  run.machine = config;
  run.start = start.start;
  run.screen = window.get();
  run.sound = audio.get();
  run.volume = command.volume;
  run.muted = command.mute;
  run.sound_cushion = 1024;  // the device's own buffer, about 46 ms
  run.inspector = &xray;
  run.inspect = command.xray;
  // The show's result is the program's exit code.
  return PlayShow(run);
}
