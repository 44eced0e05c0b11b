// vortalo-capture: runs the show headless, as fast as the host goes, and writes frames,
// sound, video and a summary.
#include <cstdio>
#include <string>
#include <vector>

#include "capture/command.h"
#include "capture/outputs.h"
#include "conductor/parts.h"
#include "shell/exit_codes.h"
#include "shell/launch.h"

namespace {

// Printed ahead of the option table's own help, the data-folder help and the exit codes, so the
// text ends with "options:" for the table to follow.
const char kUsage[] =
    "usage: vortalo-capture [options]\n"
    "Runs the show headless in virtual time. Frame N is the picture scanned out after the\n"
    "N-th vertical retrace; every option is checked before the show starts. A POS is a\n"
    "retrace (5944), seconds (85.5s) or minutes and seconds (1:25.5): a time names the\n"
    "retrace nearest to it, at 70.086 retraces a second.\n"
    "options:\n";

}  // namespace

int main(int argc, char** argv) {
  CaptureCommand c;
  const std::vector<launch::Option> options = CaptureOptionTable(c);
  std::string error = launch::ParseOptions({argv + 1, argv + argc}, options, nullptr);
  // The whole-command checks run only after a clean parse and only when no help, version or part
  // list is asked for, so those three answer even when other options would be refused.
  if (error.empty() && !c.help && !c.version && !c.list_parts) error = Resolve(c);
  if (!error.empty()) return CaptureFail(kExitUsage, error);
  if (c.help) {
    std::printf("%s%s%s%s", kUsage, launch::OptionHelp(options).c_str(), launch::kDataFolderHelp,
                launch::ExitCodeHelp(true).c_str());
    return kExitShowEnded;
  }
  if (c.version) {
    std::fputs(launch::VersionLine("vortalo-capture").c_str(), stdout);
    return kExitShowEnded;
  }
  if (c.list_parts) {
    std::fputs(ShowPartTable().c_str(), stdout);
    // A failed flush of standard output turns a printed list into the output-failed exit code
    // instead of a success.
    return std::fflush(stdout) == 0
               ? kExitShowEnded
               : CaptureFail(kExitOutputFailed, "cannot write the list of parts");
  }
  // The data folder is looked for only after every option has passed, so a usage error is reported
  // first; the folder found goes into the run's options.
  if (!launch::FindDataFolder(c.data, &c.run.data_dir, &error))
    return CaptureFail(kExitNoDataFolder, error);
  return RunCaptureCommand(c);
}
