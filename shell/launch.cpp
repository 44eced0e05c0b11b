/*
 * Reads a desktop program's command line through a table of Option entries, each of which hands
 * its value to its own `take` callback, and builds the aligned help text for options and for exit
 * codes. It also picks the folder of the data files: the one given, else the program's own folder
 * (found through /proc/self/exe), else the installed share folder beside it. ParseInt and
 * ParseSize are strict number readers that option callbacks can use.
 */
#include "shell/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "shell/exit_codes.h"
#include "shell/files.h"
#include "version.h"

namespace launch {

namespace {

// A folder that holds any of the show's data files (kDataFiles) is where the show was put.

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only existence is tested; a file that exists but cannot be read still counts.
bool HoldsDataFile(const std::string& folder) {
  return std::any_of(std::begin(kDataFiles), std::end(kDataFiles), [&](const char* name) {
    return access((folder + "/" + name).c_str(), F_OK) == 0;
  });
}

// Exact match on the part before any '='; with duplicate names the first entry wins.
const Option* Find(const std::vector<Option>& options, const std::string& name) {
  for (const Option& o : options) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

}  // namespace

const char kDataFolderHelp[] =
    "The data files (kvmusic1.dat, kvmusic2.dat, kvmusic3.dat, kvgraph1.dat) are read from\n"
    "--data DIR when given, else from the program's own folder when they are there, else from\n"
    "the installed data folder, ../share/vortalo beside the program's folder.\n";

std::string ParseOptions(const std::vector<std::string>& args, const std::vector<Option>& options,
                         std::vector<std::string>* words) {
  bool only_words = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" are words too, as is everything after "--".
    if (only_words || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!words) return "unexpected argument '" + arg + "' (see --help)";
      words->push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_words = true;
      continue;
    }
    // Split at the first '=': "--data=a=b" names --data with the value "a=b".
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const Option* option = Find(options, name);
    if (!option) return "unknown option " + name + " (see --help)";
    std::string value;
    if (!option->value) {
      if (equals != std::string::npos) return name + " takes no value";
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return name + " needs " + option->value;
    }
    // take runs once for each occurrence, so a repeated option is handed each of its values in
    // turn.
    const std::string error = option->take(value);
    if (!error.empty()) return error;
  }
  return "";
}

std::string OptionHelp(const std::vector<Option>& options) {
  std::string out;
  for (const Option& o : options) {
    if (!o.help) continue;
    std::string left = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
    // Help from column 25, on a line of its own after a long option.
    if (left.size() > 22) left += "\n";
    // Example: "  --data DIR" (12 characters) is padded to 24; a 23-character left part ends in a
    // newline followed by 24 spaces.
    left.resize(left.back() == '\n' ? left.size() + 24 : 24, ' ');
    out += left + o.help + "\n";
  }
  return out;
}

std::string ExitCodeHelp(bool capture) {
  // Each row shows in one program's help or in both; kExitShowEnded has a row for each program,
  // with its own wording.
  const struct {
    int code;
    const char* what;
    bool window, capture;
  } codes[] = {
      {kExitShowEnded, "the show ended: it ran out, Escape, or the window was closed", true, false},
      {kExitShowEnded, "the show ended (it ran out, or Escape), or --stop-at was reached", false,
       true},
      {kExitNoDisplay, "no display to open the window on", true, false},
      {kExitUsage, "a bad command line", true, true},
      {kExitNoDataFolder, "the data folder does not exist", true, true},
      {kExitDataFileMissing, "a data file is missing (\"Sorry, this demo needs ...\")", true, true},
      {kExitNoMemory, "not enough memory (\"Not enouh memory\")", true, true},
      {kExitNoVga, "no VGA (\" Furnish a VGA!!! \")", true, true},
      {kExitNo386, "no 386 (\" This demo needs 386....\")", true, true},
      {kExitOutputFailed, "an output could not be written, or a frame asked for never came", false,
       true},
      {100, "kvgraph1.dat is too short or unreadable (run-time error 100)", true, true},
      {203, "a part found no memory for its tables (run-time error 203)", true, true},
  };
  std::string out = "exit codes:\n";
  for (const auto& c : codes) {
    if (!(capture ? c.capture : c.window)) continue;
    std::string left = "  " + std::to_string(c.code);
    left.resize(8, ' ');
    out += left + c.what + "\n";
  }
  return out;
}

bool FindDataFolder(const std::string& given, std::string* folder, std::string* error) {
  if (!given.empty()) {
    struct stat st {};
    if (stat(given.c_str(), &st) != 0) {
      *error = "the data folder " + given + " does not exist";
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      *error = "the data folder " + given + " is not a folder";
      return false;
    }
    *folder = given;
    return true;
  }
  const std::string own = ProgramFolder();
  const std::string installed = own + "/../share/vortalo";
  *folder = !HoldsDataFile(own) && IsFolder(installed) ? installed : own;
  return true;
}

std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink writes no terminating NUL, so only the n bytes read are used; a failure, as where
  // /proc is absent, gives the current directory.
  if (n <= 0) return ".";
  const std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  // A program at the root, such as "/vortalo", has its slash at 0 and gets "/" rather than an
  // empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string VersionLine(const char* program) {
  return std::string(program) + " " + VORTALO_VERSION + "\n";
}

bool ParseInt(const std::string& text, int64_t* out) {
  // Leading space is refused here because strtoll would skip it; a sign, as in "+5" or "-5", is
  // still accepted.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  *out = std::strtoll(text.c_str(), &end, 10);
  // errno catches overflow (ERANGE), and *end catches trailing text.
  return errno == 0 && *end == '\0';
}

bool ParseSize(const std::string& text, int min_w, int min_h, int max_w, int max_h, int* w,
               int* h) {
  // Split at the first 'x'; both bounds are inclusive, so the int casts below cannot overflow.
  const size_t x = text.find('x');
  int64_t width = 0;
  int64_t height = 0;
  if (x == std::string::npos || !ParseInt(text.substr(0, x), &width) ||
      !ParseInt(text.substr(x + 1), &height) || width < min_w || height < min_h || width > max_w ||
      height > max_h) {
    return false;
  }
  *w = static_cast<int>(width);
  *h = static_cast<int>(height);
  return true;
}

}  // namespace launch
