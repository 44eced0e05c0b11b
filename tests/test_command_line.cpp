// The two programs from the command line, as a user meets them: usage texts, bad options
// refused before any work with one line and exit code 2, the data folder looked up beside
// the program wherever it is started from, and an exit code for each kind of failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/exit_codes.h"
#include "shell/launch.h"
#include "version.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kShowDir = VORTALO_SHOW_DIR;

struct Outcome {
  int code = -1;  // -1: killed after the time limit
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::stringstream s;
  s << std::ifstream(path).rdbuf();
  return s.str();
}

// Runs `args` in `cwd` with `env` added to the environment, for at most `limit`.
Outcome RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& cwd, const std::string& scratch,
                   std::chrono::seconds limit = std::chrono::seconds(30)) {
  const std::string out_path = scratch + "/.out", err_path = scratch + "/.err";
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  Outcome o;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      o.out = Slurp(out_path);
      o.err = Slurp(err_path);
      return o;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = Slurp(out_path);
  o.err = Slurp(err_path);
  return o;
}

void Touch(const fs::path& path) { std::ofstream(path).put('\0'); }

void WriteScript(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

// One command and what it must give. In args, env and texts, {tmp} is a scratch folder,
// {show} the built show's folder, {none} an empty folder; {prog} in args[0] is one of the
// copies of the programs laid out below.
struct Case {
  const char* what;
  std::vector<std::string> args;
  int code;
  const char* out = "";  // found in standard output
  const char* err = "";  // found in standard error, which holds at most this one line
  std::vector<std::string> env = {};
  const char* absent = nullptr;  // a file under {tmp} that must not be there afterwards
};

}  // namespace

TEST(CommandLine, UsageErrorsExitCodesAndDataFolders) {
  for (const char* name : {"vortalo", "vortalo-capture"}) {
    if (!fs::exists(kShowDir + "/" + name)) GTEST_SKIP() << "no " << name << " in " << kShowDir;
  }
  std::string pattern = (fs::temp_directory_path() / "vortalo_cli_XXXXXX").string();
  const fs::path tmp = mkdtemp(pattern.data());
  fs::create_directory(tmp / "none");

  // Copies of both programs, started from elsewhere, with the data files in these places:
  //   own/bin:        kvmusic1.dat beside the program; own/share/vortalo has two files
  //   installed/bin:  nothing beside it; installed/share/vortalo has the first two files
  //   bare/bin:       no data anywhere
  for (const char* layout : {"own", "installed", "bare"}) {
    fs::create_directories(tmp / layout / "bin");
    fs::create_directories(tmp / layout / "share/vortalo");
    for (const char* name : {"vortalo", "vortalo-capture"})
      fs::copy_file(kShowDir + "/" + name, tmp / layout / "bin" / name);
  }
  Touch(tmp / "own/bin/kvmusic1.dat");
  for (const char* layout : {"own", "installed"}) {
    Touch(tmp / layout / "share/vortalo/kvmusic1.dat");
    Touch(tmp / layout / "share/vortalo/kvmusic2.dat");
  }
  fs::remove_all(tmp / "bare/share");

  // ffmpeg that fails with chatter of its own; a PATH without ffmpeg.
  fs::create_directories(tmp / "fake");
  WriteScript(tmp / "fake/ffmpeg",
              "#!/bin/sh\ncase \"$*\" in *-version*) exit 0;; esac\n"
              "echo \"ffmpeg chatter: $*\" >&2\ncat >/dev/null\nexit 1\n");
  fs::create_directories(tmp / "nopath");

  const std::string window = "{show}/vortalo", capture = "{show}/vortalo-capture";
  const std::vector<std::string> dummy = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  const std::string version = VORTALO_VERSION;
  const Case cases[] = {
      // Usage and version.
      {"window --help", {window, "--help"}, kExitShowEnded, "usage: vortalo [options]"},
      {"window --help lists the exit codes", {window, "-h"}, kExitShowEnded, "  4     a data"},
      {"window --version", {window, "--version"}, kExitShowEnded, "vortalo 1.0"},
      {"capture --help", {capture, "--help"}, kExitShowEnded, "--png-every K:DIR"},
      {"capture --help lists the exit codes", {capture, "--help"}, kExitShowEnded, "  8     an"},
      {"capture --version", {capture, "--version"}, kExitShowEnded, "vortalo-capture 1.0"},

      // The window program refuses what is not its own before the window opens.
      {"window, unknown option", {window, "--bogus"}, kExitUsage, "", "unknown option --bogus"},
      {"window, --help after an unknown option", {window, "-x", "--help"}, kExitUsage, "", "-x"},
      {"window, --data without a folder", {window, "--data"}, kExitUsage, "", "--data needs"},
      {"window, flag with a value", {window, "--version=2"}, kExitUsage, "", "takes no value"},
      {"window, --data again: the last one counts",
       {window, "--data", "{tmp}/gone", "--data={none}", "nomusic"},
       kExitDataFileMissing,
       "needs kvmusic1.dat",
       "",
       dummy},
      {"window, data folder missing",
       {window, "--data", "{tmp}/gone", "nomusic"},
       kExitNoDataFolder,
       "",
       "the data folder {tmp}/gone does not exist"},
      {"window, data folder is a file",
       {window, "--data", "{tmp}/fake/ffmpeg"},
       kExitNoDataFolder,
       "",
       "is not a folder"},
      // The show's own parameter: anything that is not an option, or anything after "--".
      {"window, a data file missing",
       {window, "--data", "{none}", "nomusic"},
       kExitDataFileMissing,
       "Please Wait While Loading....\nSorry, this demo needs kvmusic1.dat\n",
       "",
       dummy},
      {"window, a parameter after --",
       {window, "--data={none}", "--", "-NOMUSIC"},
       kExitDataFileMissing,
       "Sorry, this demo needs kvmusic1.dat",
       "",
       dummy},

      // Where the data is looked for, started from another folder.
      {"window: beside the program first",
       {"{tmp}/own/bin/vortalo", "nomusic"},
       kExitDataFileMissing,
       "needs kvmusic2.dat",
       "",
       dummy},
      {"window: then the installed folder",
       {"{tmp}/installed/bin/vortalo", "nomusic"},
       kExitDataFileMissing,
       "needs kvmusic3.dat",
       "",
       dummy},
      {"window: no data anywhere",
       {"{tmp}/bare/bin/vortalo"},
       kExitDataFileMissing,
       "needs kvmusic1.dat",
       "",
       dummy},
      {"capture: beside the program first",
       {"{tmp}/own/bin/vortalo-capture"},
       kExitDataFileMissing,
       "needs kvmusic2.dat"},
      {"capture: then the installed folder",
       {"{tmp}/installed/bin/vortalo-capture"},
       kExitDataFileMissing,
       "needs kvmusic3.dat"},
      {"capture: --data first",
       {"{tmp}/own/bin/vortalo-capture", "--data", "{none}"},
       kExitDataFileMissing,
       "needs kvmusic1.dat"},

      // The start-up refusals: each its own exit code, the texts as they were.
      {"capture, data folder missing",
       {capture, "--data", "{tmp}/gone"},
       kExitNoDataFolder,
       "",
       "the data folder {tmp}/gone does not exist"},
      {"capture, no 386", {capture, "--cpu", "286", "--summary"}, kExitNo386, "needs 386...."},
      {"capture, no VGA", {capture, "--display", "none"}, kExitNoVga, "Furnish a VGA!!!"},
      {"capture, hidden part on a 286 ends at once",
       {capture, "--param", "+", "--cpu", "8086"},
       kExitNo386},
      {"capture, no memory",
       {capture, "--free-memory", "65535", "--summary"},
       kExitNoMemory,
       "\"exit_code\": 5"},
      {"capture, a data file missing",
       {capture, "--data", "{none}", "--summary"},
       kExitDataFileMissing,
       "\"exit_code\": 4"},

      // The capture refuses nonsense before the show starts.
      {"hidden part without an end",
       {capture, "--param", "+"},
       kExitUsage,
       "",
       "hidden part, which runs until Escape"},
      {"negative --stop-at", {capture, "--stop-at", "-5"}, kExitUsage, "", "--stop-at wants"},
      {"negative --escape-at", {capture, "--escape-at", "-1"}, kExitUsage, "", "--escape-at"},
      {"--stop-at 0", {capture, "--stop-at", "0"}, kExitUsage, "", "from retrace 1 on"},
      {"--stop-at too large", {capture, "--stop-at", "99999999999999999999"}, kExitUsage},
      {"--stop-at with text", {capture, "--stop-at=12x"}, kExitUsage, "", "not '12x'"},
      {"--stop-at again: the last one counts",
       {capture, "--stop-at", "5", "--stop-at", "0"},
       kExitUsage,
       "",
       "not '0'"},
      {"frame after the show's end",
       {capture, "--param", "nomusic", "--png", "18323:{tmp}/x.png"},
       kExitUsage,
       "",
       "after the end: the show ends at retrace 18322",
       {},
       "x.png"},
      {"frame after --stop-at",
       {capture, "--stop-at", "100", "--png", "100:{tmp}/x.png"},
       kExitUsage,
       "",
       "never reached: --stop-at 100 ends the capture after frame 99"},
      {"Escape after --stop-at",
       {capture, "--stop-at", "100", "--escape-at", "200"},
       kExitUsage,
       "",
       "never reached"},
      {"Escape after the show's end",
       {capture, "--escape-at", "19283"},
       kExitUsage,
       "",
       "retrace 19282"},
      {"the same frame twice",
       {capture, "--png", "5:{tmp}/a.png", "--png", "5:{tmp}/b.png"},
       kExitUsage,
       "",
       "--png frame 5 is given twice"},
      {"the same file twice",
       {capture, "--png", "5:{tmp}/a.png", "--wav", "{tmp}/a.png"},
       kExitUsage,
       "",
       "a.png is named twice: give each output its own file"},
      {"--png without a file", {capture, "--png", "5:"}, kExitUsage, "", "--png wants POS:FILE"},
      {"--png-every 0", {capture, "--png-every", "0:{tmp}/f"}, kExitUsage, "", "K of 1"},
      {"--clock out of range", {capture, "--clock", "24:00:00.00"}, kExitUsage, "", "--clock"},
      {"--cpu 486", {capture, "--cpu", "486"}, kExitUsage, "", "--cpu wants"},
      {"a stray word", {capture, "nomusic"}, kExitUsage, "", "unexpected argument 'nomusic'"},

      // Output paths, checked before the run.
      {"--png into a missing folder",
       {capture, "--png", "5:{tmp}/gone/a.png"},
       kExitUsage,
       "",
       "there is no folder {tmp}/gone"},
      {"--wav is a folder", {capture, "--wav", "{none}"}, kExitUsage, "", "is a folder"},
      {"--png-every under a file",
       {capture, "--png-every", "5:{tmp}/fake/ffmpeg/f"},
       kExitUsage,
       "",
       "cannot make {tmp}/fake/ffmpeg/f: {tmp}/fake/ffmpeg is not a folder"},
      {"--png-every into a file",
       {capture, "--png-every", "5:{tmp}/fake/ffmpeg"},
       kExitUsage,
       "",
       "is not a folder"},
      {"--video of an unknown type", {capture, "--video", "{tmp}/v.avi"}, kExitUsage, "", ".mp4"},

      // Failures during and after the run: one line of ours.
      {"a frame that never came",
       {capture, "--escape-at", "30", "--png", "2000:{tmp}/late.png"},
       kExitOutputFailed,
       "",
       "frame 2000 never came: the show ended at retrace",
       {},
       "late.png"},
      {"ffmpeg fails",
       {capture, "--stop-at", "20", "--video", "{tmp}/v.mp4"},
       kExitOutputFailed,
       "",
       "vortalo-capture: cannot write {tmp}/v.mp4: ffmpeg could not encode the pictures\n",
       {"PATH={tmp}/fake"},
       "v.mp4"},
      {"no ffmpeg",
       {capture, "--stop-at", "20", "--video", "{tmp}/v.mp4"},
       kExitOutputFailed,
       "",
       "--video and --lossless need ffmpeg",
       {"PATH={tmp}/nopath"},
       "v.mp4"},
  };

  auto expand = [&](std::string s) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{tmp}", tmp.string()},
                                     {"{show}", kShowDir},
                                     {"{none}", (tmp / "none").string()}}) {
      for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
    }
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args, env;
    for (const std::string& a : c.args) args.push_back(expand(a));
    for (const std::string& e : c.env) env.push_back(expand(e));
    const Outcome o = RunCommand(args, env, tmp.string(), tmp.string());
    EXPECT_EQ(o.code, c.code) << o.out << o.err;
    EXPECT_NE(o.out.find(expand(c.out)), std::string::npos) << o.out;
    EXPECT_NE(o.err.find(expand(c.err)), std::string::npos) << o.err;
    EXPECT_LE(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    if (c.code == kExitUsage) {
      EXPECT_EQ(o.out, "") << "refused before any work";
    }
    if (c.absent) {
      EXPECT_FALSE(fs::exists(tmp / c.absent)) << c.absent;
    }
    // Nothing of the video's temporary files is left or named.
    EXPECT_EQ(o.err.find(".tmp"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("pictures.mkv"), std::string::npos) << o.err;
    for (const auto& entry : fs::directory_iterator(tmp)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".pictures"), std::string::npos) << name;
      EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
    }
  }
  fs::remove_all(tmp);
}

// Sizes as the window and the capture take them: WIDTHxHEIGHT within bounds, nothing more.
TEST(CommandLine, SizesWithinBounds) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {{"640x480", true},   {"64x48", true},     {"16384x16384", true},
                        {"63x48", false},    {"64x47", false},    {"16385x480", false},
                        {"640x", false},     {"x480", false},     {"640", false},
                        {"640x480x", false}, {"640x480 ", false}, {" 640x480", false},
                        {"640 x480", false}, {"-640x480", false}, {"99999999999x1", false}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    EXPECT_EQ(launch::ParseSize(c.text, 64, 48, 16384, 16384, &w, &h), c.ok) << c.text;
  }
  int w = 0, h = 0;
  ASSERT_TRUE(launch::ParseSize("1440x1080", 16, 16, 7680, 4320, &w, &h));
  EXPECT_EQ(w, 1440);
  EXPECT_EQ(h, 1080);
}
