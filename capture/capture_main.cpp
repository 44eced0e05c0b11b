// vortalo-capture: runs the show headless, as fast as the host goes, and writes frames,
// sound, video and a summary.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/frame_png.h"
#include "capture/video.h"
#include "conductor/parts.h"
#include "conductor/position.h"
#include "host/output_file.h"
#include "host/resample.h"
#include "shell/exit_codes.h"
#include "shell/launch.h"

namespace {

const char kUsage[] =
    "usage: vortalo-capture [options]\n"
    "Runs the show headless in virtual time. Frame N is the picture scanned out after the\n"
    "N-th vertical retrace; every option is checked before the show starts. A POS is a\n"
    "retrace (5944), seconds (85.5s) or minutes and seconds (1:25.5): a time names the\n"
    "retrace nearest to it, at 70.086 retraces a second.\n"
    "options:\n";

// The whole command line. Every option lands here and is checked before the show starts.
struct CaptureCommand {
  CaptureOptions run;
  std::string data;                                           // --data, or empty
  std::vector<std::pair<std::string, std::string>> png_args;  // --png POS:FILE, as given
  std::map<int64_t, std::string> pngs;                        // frame number: file
  std::string last_png;
  int png_width = 0, png_height = 0;  // --png-size; 0: the show's own pixels
  int64_t every = 0;
  std::string every_dir;
  std::string video_path;
  std::string lossless_path;
  VideoSettings video;
  int64_t png_rate = 0;   // millihertz; 0: the show's own frames
  std::string from_part;  // --from-part, or empty
  std::string to_part;    // --to-part, or empty
  bool from_given = false;
  bool stop_given = false;
  bool summary = false;
  bool list_parts = false;
  bool help = false;
  bool version = false;
  bool progress = false;  // on standard error, when it is a terminal
};

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// "N:TEXT" with N a whole number of at least `min` (or "last" when `last` is given).
bool SplitNumbered(const std::string& v, int64_t min, int64_t* n, std::string* text,
                   bool* last = nullptr) {
  const size_t colon = v.find(':');
  if (colon == std::string::npos || colon + 1 == v.size()) return false;
  *text = v.substr(colon + 1);
  const std::string head = v.substr(0, colon);
  if (last) *last = head == "last";
  if (last && *last) return true;
  return launch::ParseInt(head, n) && *n >= min;
}

// A rate in hertz with up to three decimals, 10 to 1000, as millihertz.
bool ParseRate(const std::string& s, int64_t& millihz) {
  const size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (whole.empty() || whole.size() > 4 || frac.size() > 3 ||
      (dot != std::string::npos && frac.empty()) ||
      whole.find_first_not_of("0123456789") != std::string::npos ||
      frac.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  frac.resize(3, '0');
  millihz = std::stoll(whole) * 1000 + std::stoll(frac);
  return millihz >= 10'000 && millihz <= 1'000'000;
}

// A moment of the show: a retrace, seconds or minutes and seconds, at least `min`.
std::string Position(const char* name, const std::string& v, int64_t min, int64_t* out) {
  uint64_t retrace = 0;
  std::string error;
  if (!ParseShowPosition(v, &retrace, &error)) return std::string(name) + " " + error;
  if (static_cast<int64_t>(retrace) < min) {
    return std::string(name) + " wants a moment from retrace " + std::to_string(min) +
           " on, not '" + v + "'";
  }
  *out = static_cast<int64_t>(retrace);
  return "";
}

// "POS:FILE", where POS may hold a colon itself (1:25.5:shot.png).
bool SplitPosition(const std::string& v, std::string* pos, std::string* file) {
  size_t colon = v.find(':');
  if (colon == std::string::npos) return false;
  const size_t second = v.find(':', colon + 1);
  uint64_t retrace = 0;
  std::string error;
  if (second != std::string::npos && ParseShowPosition(v.substr(0, second), &retrace, &error))
    colon = second;
  *pos = v.substr(0, colon);
  *file = v.substr(colon + 1);
  return !pos->empty() && !file->empty();
}

bool ParseSize(const std::string& v, int* w, int* h) {
  return launch::ParseSize(v, 16, 16, 7680, 4320, w, h);
}

std::vector<launch::Option> CaptureOptionTable(CaptureCommand& c) {
  using launch::Option;
  auto ok = [] { return std::string(); };
  auto flag = [ok](bool& b) {
    return [&b, ok](const std::string&) {
      b = true;
      return ok();
    };
  };
  hw::MachineConfig& m = c.run.machine;
  return {
      {"--param", "WORD", "the show's first parameter (\"nomusic\", \"+\", ...)",
       [&c, ok](const std::string& v) {
         c.run.params = {v};
         return ok();
       }},
      {"--data", "DIR", "folder of the data files (see below)",
       [&c, ok](const std::string& v) {
         c.data = v;
         return v.empty() ? std::string("--data needs a folder") : ok();
       }},
      {"--escape-at", "POS", "Escape pressed at POS (released 5 retraces later)",
       [&c](const std::string& v) { return Position("--escape-at", v, 1, &c.run.escape_at); }},
      {"--stop-at", "POS", "end the capture after the frame before POS",
       [&c](const std::string& v) {
         c.stop_given = true;
         return Position("--stop-at", v, 1, &c.run.stop_at);
       }},
      {"--from", "POS", "frames, sound and video start at POS (a clip)",
       [&c](const std::string& v) {
         int64_t n = 0;
         const std::string error = Position("--from", v, 0, &n);
         c.run.from = static_cast<uint64_t>(n);
         c.from_given = true;
         return error;
       }},
      {"--from-part", "NAME", "... from the start of a part (see --list-parts)",
       [&c, ok](const std::string& v) {
         if (FindShowPart(v) < 0) return "no part named " + v + " (see --list-parts)";
         c.from_part = v;
         return ok();
       }},
      {"--to-part", "NAME", "end the capture where the part NAME starts",
       [&c, ok](const std::string& v) {
         if (FindShowPart(v) < 0) return "no part named " + v + " (see --list-parts)";
         c.to_part = v;
         return ok();
       }},
      {"--list-parts", nullptr, "the parts in show order, the retrace and time each starts at",
       flag(c.list_parts)},
      {"--png", "POS:FILE", "the frame at POS as PNG (repeatable); 'last' for the final screen",
       [&c, ok](const std::string& v) {
         std::string pos, file;
         if (!SplitPosition(v, &pos, &file)) return "--png wants POS:FILE, not '" + v + "'";
         if (pos == "last") {
           if (!c.last_png.empty()) return std::string("--png last is given twice");
           c.last_png = file;
         } else {
           c.png_args.emplace_back(pos, file);
         }
         return ok();
       }},
      {"--png-every", "K:DIR",
       "every K-th frame as DIR/frame-NNNNNN.png (DIR is made when missing)",
       [&c, ok](const std::string& v) {
         if (!SplitNumbered(v, 1, &c.every, &c.every_dir))
           return "--png-every wants K:DIR with K of 1 or more, not '" + v + "'";
         while (c.every_dir.size() > 1 && c.every_dir.back() == '/') c.every_dir.pop_back();
         return ok();
       }},
      {"--png-size", "WxH",
       "PNGs enlarged as the video is (whole-number nearest, then smooth),\n"
       "                        e.g. 1440x1080 for 4:3 (default: the show's own 320x400 or "
       "720x400)",
       [&c, ok](const std::string& v) {
         return ParseSize(v, &c.png_width, &c.png_height)
                    ? ok()
                    : "--png-size wants WxH from 16x16 to 7680x4320, not '" + v + "'";
       }},
      {"--clock", "HH:MM:SS.cc", "the time of day the show reads",
       [&m, ok](const std::string& v) {
         int h, mi, s, cc;
         char end;
         if (std::sscanf(v.c_str(), "%d:%d:%d.%d%c", &h, &mi, &s, &cc, &end) != 4 || h < 0 ||
             h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || cc < 0 || cc > 99) {
           return "--clock wants HH:MM:SS.cc, not '" + v + "'";
         }
         m.use_host_clock = false;
         m.clock = {h, mi, s, cc};
         return ok();
       }},
      {"--wav", "FILE", "the sound as 16-bit stereo WAV",
       [&c, ok](const std::string& v) {
         c.run.wav_path = v;
         return v.empty() ? std::string("--wav needs a file") : ok();
       }},
      {"--rate", "HZ",
       "frames for --png and --png-every at HZ a second (10 to 1000) with up to 3\n"
       "                        decimals, each the time-weighted blend of the show's frames\n"
       "                        in its period (default: the show's own 70.086)",
       [&c, ok](const std::string& v) {
         return ParseRate(v, c.png_rate)
                    ? ok()
                    : "--rate wants frames a second from 10 to 1000, like 60 or 59.94, not '" + v +
                          "'";
       }},
      {"--video", "FILE",
       "video with sound through ffmpeg (.mp4, .mkv or .mov; H.264 and AAC);\n"
       "                        the final screen is held for 3 s when the show ends",
       [&c, ok](const std::string& v) {
         c.video_path = v;
         return ok();
       }},
      {"--lossless", "FILE",
       "lossless archive (.mkv; FFV1 and FLAC): every frame at 70.086 a second,\n"
       "                        each pixel repeated across to 2880x400, shown at 4:3",
       [&c, ok](const std::string& v) {
         c.lossless_path = v;
         return ok();
       }},
      {"--video-size", "WxH", "the video's picture size (default 1440x1080)",
       [&c, ok](const std::string& v) {
         int w = 0, h = 0;
         if (!ParseSize(v, &w, &h) || w % 2 || h % 2) {
           return "--video-size wants WxH, even numbers from 16x16 to 7680x4320, not '" + v + "'";
         }
         c.video.width = w;
         c.video.height = h;
         return ok();
       }},
      {"--video-rate", "HZ|native", "the video's frame rate, blended as --rate (default 60)",
       [&c, ok](const std::string& v) {
         if (v == "native") {
           c.video.rate_millihz = 0;
         } else if (!ParseRate(v, c.video.rate_millihz)) {
           return "--video-rate wants native or frames a second from 10 to 1000, like 60, not '" +
                  v + "'";
         }
         return ok();
       }},
      {"--summary", nullptr, "JSON on stdout: retraces, exit_code, console, marks",
       flag(c.summary)},
      {"--cpu", "8086|286|386", "processor the show finds (default 386)",
       [&m, ok](const std::string& v) {
         if (v == "8086") {
           m.cpu = hw::CpuClass::k8086;
         } else if (v == "286") {
           m.cpu = hw::CpuClass::k286;
         } else if (v == "386") {
           m.cpu = hw::CpuClass::k386;
         } else {
           return "--cpu wants 8086, 286 or 386, not '" + v + "'";
         }
         return ok();
       }},
      {"--display", "vga|none", "display the show finds (default vga)",
       [&m, ok](const std::string& v) {
         if (v != "vga" && v != "none") return "--display wants vga or none, not '" + v + "'";
         m.vga = v == "vga";
         return ok();
       }},
      {"--free-memory", "BYTES", "largest free memory block (default 573440)",
       [&m, ok](const std::string& v) {
         int64_t n = 0;
         if (!launch::ParseInt(v, &n) || n < 0 || n > 0xFFFFFFFF)
           return "--free-memory wants a number of bytes, not '" + v + "'";
         m.free_memory = static_cast<uint32_t>(n);
         return ok();
       }},
      {"--no-sound-device", nullptr, "the machine has no sound device",
       [&c, ok](const std::string&) {
         c.run.sound_device = false;
         return ok();
       }},
      {"--version", nullptr, "the version", flag(c.version)},
      {"--help", nullptr, "this text", flag(c.help)},
      {"-h", nullptr, nullptr, flag(c.help)},
  };
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Whether a file can be written there, before minutes of capture depend on it.
std::string CheckOutputFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return path + " is a folder";
    if (access(path.c_str(), W_OK) != 0) return "cannot write " + path;
    return "";
  }
  const std::string folder = FolderOf(path);
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "cannot write " + path + ": there is no folder " + folder;
  if (access(folder.c_str(), W_OK) != 0) return "cannot write " + path + ": folder not writable";
  return "";
}

// The folder, or the nearest folder above it that exists, must let us make what is missing.
std::string CheckOutputFolder(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    if (access(folder.c_str(), W_OK) != 0) return "cannot write in " + folder;
    return "";
  }
  std::string above = folder;
  while (stat(above.c_str(), &st) != 0) {
    const std::string up = FolderOf(above);
    if (up == above) break;
    above = up;
  }
  if (!S_ISDIR(st.st_mode)) return "cannot make " + folder + ": " + above + " is not a folder";
  if (access(above.c_str(), W_OK) != 0)
    return "cannot make " + folder + ": " + above + " is not writable";
  return "";
}

// Makes `folder` and the folders above it that are missing.
bool MakeFolders(const std::string& folder, std::string* error) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  const std::string up = FolderOf(folder);
  if (up != folder && !MakeFolders(up, error)) return false;
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot make " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string Param(const CaptureCommand& c) { return c.run.params.empty() ? "" : c.run.params[0]; }
bool MusicPlays(const CaptureCommand& c) { return c.run.sound_device && Param(c) != "nomusic"; }

// The parts table with the moment each part starts.
std::string PartTable() {
  std::string text = "part                 music             nomusic\n";
  char line[96];
  for (int i = 0; i < kShowPartCount; ++i) {
    const ShowPart& p = kShowParts[i];
    std::snprintf(
        line, sizeof line, "%-18s %7llu %-9s %7llu %s\n", p.name,
        static_cast<unsigned long long>(p.start_music), FormatShowTime(p.start_music).c_str(),
        static_cast<unsigned long long>(p.start_silent), FormatShowTime(p.start_silent).c_str());
    text += line;
  }
  char end[96];
  std::snprintf(end, sizeof end, "%-18s %7llu %-9s %7llu %s\n", "(end)",
                static_cast<unsigned long long>(ShowLength(true)),
                FormatShowTime(ShowLength(true)).c_str(),
                static_cast<unsigned long long>(ShowLength(false)),
                FormatShowTime(ShowLength(false)).c_str());
  return text + end;
}

// Settles what depends on more than one option (parts, --rate) and checks the whole command
// line: one line for the first fault, or empty.
std::string Resolve(CaptureCommand& c) {
  CaptureOptions& run = c.run;
  const std::string param = Param(c);
  const bool hidden = param == kAccessCode;
  const bool starts = run.machine.cpu == hw::CpuClass::k386 && run.machine.vga;
  if (!c.to_part.empty() && c.stop_given) return "give one of --stop-at and --to-part";
  if (hidden && starts && run.stop_at < 0 && run.escape_at < 0)
    return "--param + plays the hidden part, which runs until Escape: give --stop-at or "
           "--escape-at";

  if (c.from_given && !c.from_part.empty()) return "give one of --from and --from-part";
  if (hidden && (!c.from_part.empty() || !c.to_part.empty()))
    return std::string(c.from_part.empty() ? "--to-part" : "--from-part") +
           ": the hidden part has no parts";
  const bool music = MusicPlays(c);
  if (!c.from_part.empty()) run.from = ShowPartStart(FindShowPart(c.from_part), music);
  if (!c.to_part.empty()) {
    run.stop_at = static_cast<int64_t>(ShowPartStart(FindShowPart(c.to_part), music));
    if (run.stop_at < 1) return "--to-part " + c.to_part + " starts the show: nothing to capture";
  }
  const std::string stop_name =
      c.to_part.empty() ? "--stop-at " + std::to_string(run.stop_at) : "--to-part " + c.to_part;

  // --png positions: frames of the show's own rate, or of --rate's (a time then names the
  // frame of that rate nearest to it).
  const bool own_frames = c.png_rate == 0;
  for (const auto& [pos, file] : c.png_args) {
    int64_t n = 0;
    const std::string error = Position("--png", pos, 0, &n);
    if (!error.empty()) return error;
    if (!own_frames && pos.find_first_not_of("0123456789") != std::string::npos) {
      n = static_cast<int64_t>(
          std::llround(SecondsAt(static_cast<uint64_t>(n)) * c.png_rate / 1000.0));
    }
    if (!c.pngs.emplace(n, file).second)
      return "--png frame " + std::to_string(n) + " is given twice";
  }

  if (!hidden) {
    const int64_t end = static_cast<int64_t>(ShowLength(music));
    const std::string show_end =
        "the show ends at retrace " + std::to_string(end) + " (" + FormatShowTime(end) + ")";
    if (run.escape_at > end)
      return "--escape-at " + std::to_string(run.escape_at) + " is after the end: " + show_end;
    if (static_cast<int64_t>(run.from) > end)
      return "--from " + std::to_string(run.from) + " is after the end: " + show_end;
    if (own_frames && !c.pngs.empty() && c.pngs.rbegin()->first > end)
      return "--png frame " + std::to_string(c.pngs.rbegin()->first) +
             " is after the end: " + show_end + " (frame " + std::to_string(end) +
             " is the farewell box)";
  }
  if (run.stop_at >= 0) {
    if (static_cast<int64_t>(run.from) >= run.stop_at)
      return "--from " + std::to_string(run.from) + " is not before " + stop_name + " (retrace " +
             std::to_string(run.stop_at) + "): the clip would be empty";
    if (own_frames && !c.pngs.empty() && c.pngs.rbegin()->first >= run.stop_at)
      return "--png frame " + std::to_string(c.pngs.rbegin()->first) +
             " is never reached: " + stop_name + " ends the capture after frame " +
             std::to_string(run.stop_at - 1);
    if (run.escape_at >= run.stop_at)
      return "--escape-at " + std::to_string(run.escape_at) + " is never reached: " + stop_name +
             " ends the capture first";
  }
  if (own_frames && !c.pngs.empty() && c.pngs.begin()->first < static_cast<int64_t>(run.from))
    return "--png frame " + std::to_string(c.pngs.begin()->first) + " is before the clip, which " +
           "starts at retrace " + std::to_string(run.from);

  if (!c.video_path.empty() && !EndsWith(c.video_path, ".mp4") && !EndsWith(c.video_path, ".mkv") &&
      !EndsWith(c.video_path, ".mov"))
    return "--video wants a file ending in .mp4, .mkv or .mov, not '" + c.video_path + "'";
  if (!c.lossless_path.empty() && !EndsWith(c.lossless_path, ".mkv"))
    return "--lossless wants a file ending in .mkv, not '" + c.lossless_path + "'";

  std::vector<std::string> files;
  for (const auto& [n, file] : c.pngs) files.push_back(file);
  for (const std::string* file : {&c.last_png, &run.wav_path, &c.video_path, &c.lossless_path}) {
    if (!file->empty()) files.push_back(*file);
  }
  for (const std::string& file : files) {
    const std::string error = CheckOutputFile(file);
    if (!error.empty()) return error;
  }
  const std::string same = hw::SameFileAmong(files);
  if (!same.empty()) return same + ": give each output its own file";
  if (!c.every_dir.empty()) return CheckOutputFolder(c.every_dir);
  return "";
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "vortalo-capture: %s\n", message.c_str());
  return code;
}

// The summary on standard output. False when it could not be written whole.
bool PrintSummary(const CaptureResult& result) {
  std::printf("{\n  \"retraces\": %llu,\n  \"exit_code\": %d,\n  \"stopped\": %s,\n",
              static_cast<unsigned long long>(result.retraces), result.exit_code,
              result.stopped ? "true" : "false");
  std::printf("  \"console\": %s,\n  \"marks\": [", JsonString(result.console).c_str());
  for (size_t i = 0; i < result.marks.size(); ++i) {
    std::printf("%s\n    {\"name\": %s, \"retrace\": %llu}", i ? "," : "",
                JsonString(result.marks[i].name).c_str(),
                static_cast<unsigned long long>(result.marks[i].retrace));
  }
  std::printf("%s]\n}\n", result.marks.empty() ? "" : "\n  ");
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// One line on standard error, rewritten in place: part, position, percent, elapsed, time
// left. Only on a terminal; a few times a second at most.
class Progress {
 public:
  Progress(uint64_t from, int64_t end, bool music, bool parts)
      : from_(from),
        end_(end),
        music_(music),
        parts_(parts),
        start_(std::chrono::steady_clock::now()) {}

  void At(uint64_t retrace) {
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    shown_ = true;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::string line = parts_ ? kShowParts[ShowPartAt(retrace, music_)].name : "hidden part";
    line += "  " + FormatShowTime(retrace) + " (retrace " + std::to_string(retrace) + ")";
    if (end_ > static_cast<int64_t>(from_)) {
      const double done = std::clamp(static_cast<double>(retrace - std::min(retrace, from_)) /
                                         static_cast<double>(end_ - static_cast<int64_t>(from_)),
                                     0.0, 0.999);
      line += "  " + std::to_string(static_cast<int>(done * 100)) + "%";
      line += "  elapsed " + Clock(elapsed);
      if (done > 0.01) line += "  left " + Clock(elapsed * (1 - done) / done);
    } else {
      line += "  elapsed " + Clock(elapsed);
    }
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
  }

  // Clears the line, for what is printed next.
  void Clear() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  static std::string Clock(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
  }

  uint64_t from_;
  int64_t end_;
  bool music_, parts_;
  std::chrono::steady_clock::time_point start_, last_;
  bool shown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  CaptureCommand c;
  const std::vector<launch::Option> options = CaptureOptionTable(c);
  std::string error = launch::ParseOptions({argv + 1, argv + argc}, options, nullptr);
  if (error.empty() && !c.help && !c.version && !c.list_parts) error = Resolve(c);
  if (!error.empty()) return Fail(kExitUsage, error);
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
    std::fputs(PartTable().c_str(), stdout);
    return std::fflush(stdout) == 0 ? kExitShowEnded
                                    : Fail(kExitOutputFailed, "cannot write the list of parts");
  }
  if (!launch::FindDataFolder(c.data, &c.run.data_dir, &error))
    return Fail(kExitNoDataFolder, error);

  // The outputs. Each is written under a temporary name and renamed when it is whole; the
  // first that fails ends the capture.
  std::string write_error;
  if (!c.every_dir.empty() && !MakeFolders(c.every_dir, &error))
    return Fail(kExitOutputFailed, error);
  hw::OutputFile wav;  // the sound for --wav, and for the videos
  std::string wav_name = c.run.wav_path;
  const bool keep_wav = !wav_name.empty();
  if (!keep_wav && (!c.video_path.empty() || !c.lossless_path.empty()))
    wav_name = c.video_path.empty() ? c.lossless_path + ".wav" : c.video_path + ".wav";
  if (!wav_name.empty()) {
    if (!wav.Open(wav_name, &error)) return Fail(kExitOutputFailed, error);
    wav.Release();
    c.run.wav_path = wav.TempPath();
  }
  std::vector<std::unique_ptr<VideoWriter>> videos;
  for (const std::string* path : {&c.video_path, &c.lossless_path}) {
    if (path->empty()) continue;
    VideoSettings settings = c.video;
    settings.lossless = path == &c.lossless_path;
    videos.push_back(VideoWriter::Open(*path, settings, &error));
    if (!videos.back()) return Fail(kExitOutputFailed, error);
  }

  std::set<int64_t> written;
  std::vector<uint32_t> last_frame;
  int last_width = 0;
  FramePngWriter png(c.png_width, c.png_height);
  c.run.echo_console = !c.summary;
  // The frames for --png and --png-every: the show's own, or resampled to --rate.
  auto save = [&](const hw::Frame& frame) {
    if (!write_error.empty()) return;
    const int64_t number = static_cast<int64_t>(frame.number);
    auto it = c.pngs.find(number);
    if (it != c.pngs.end()) {
      if (!png.Write(frame, it->second, &error)) write_error = error;
      written.insert(number);
    }
    if (c.every > 0 && number % c.every == 0 && write_error.empty()) {
      char name[64];
      std::snprintf(name, sizeof name, "/frame-%06lld", static_cast<long long>(number));
      if (!png.Write(frame, c.every_dir + name + ".png", &error)) write_error = error;
    }
    if (!c.last_png.empty()) {
      last_frame.assign(frame.pixels,
                        frame.pixels + static_cast<size_t>(frame.width) * frame.height);
      last_width = frame.width;
    }
  };
  std::unique_ptr<hw::FrameResampler> resampler;
  if (c.png_rate > 0) {
    resampler = std::make_unique<hw::FrameResampler>(c.png_rate, hw::FrameResampler::Mode::kBlend);
  }
  std::unique_ptr<Progress> progress;
  if (isatty(2)) {
    const bool parts = Param(c) != kAccessCode;
    int64_t end = c.run.stop_at;
    if (parts) {
      const int64_t show_end = static_cast<int64_t>(ShowLength(MusicPlays(c)));
      end = end < 0 ? show_end : std::min(end, show_end);
    }
    if (c.run.escape_at >= 0) end = end < 0 ? c.run.escape_at : std::min(end, c.run.escape_at);
    progress = std::make_unique<Progress>(c.run.from, end, MusicPlays(c), parts);
  }
  const bool want_frames = !c.pngs.empty() || c.every > 0 || !c.last_png.empty();
  c.run.on_frame = [&](const hw::Frame& frame) {
    if (progress) progress->At(frame.number);
    if (!write_error.empty()) return;
    if (want_frames) {
      if (resampler) {
        resampler->Add(frame, save);
      } else {
        save(frame);
      }
    }
    for (auto& video : videos) {
      if (!video->AddFrame(frame) && write_error.empty()) {
        write_error = "cannot write " + video->Path() + ": ffmpeg could not encode the pictures";
      }
    }
  };
  c.run.on_final = [&](const hw::Frame& frame) {
    if (!write_error.empty()) return;
    hw::Frame final_screen = frame;
    if (resampler) final_screen.number = resampler->Outputs();
    if (want_frames) save(final_screen);
    for (auto& video : videos) video->Hold(frame, 3.0);  // the farewell box stays a while
  };
  c.run.stop_now = [&] { return !write_error.empty(); };

  const CaptureResult result = RunCapture(c.run);
  if (progress) progress->Clear();
  if (write_error.empty() && !c.last_png.empty() && !last_frame.empty()) {
    hw::Frame frame;
    frame.width = last_width;
    frame.pixels = last_frame.data();
    if (!png.Write(frame, c.last_png, &error)) write_error = error;
  }
  if (write_error.empty() && !result.error.empty()) {
    // The sound file could not be written whole: it is named as the user named it.
    write_error = "cannot write " + wav.Path() + " (is the disk full?)";
  }
  if (write_error.empty() && result.retraces < c.run.from) {
    write_error = "the show ended at retrace " + std::to_string(result.retraces) +
                  ", before --from " + std::to_string(c.run.from);
  }
  for (auto& video : videos) {
    if (write_error.empty() && !video->Finish(wav.TempPath(), &error)) write_error = error;
  }
  videos.clear();
  if (keep_wav && write_error.empty()) {
    if (!wav.Commit(&error)) write_error = error;
  }
  wav.Abandon();
  for (const auto& [n, file] : c.pngs) {
    if (write_error.empty() && !written.count(n)) {
      write_error = "frame " + std::to_string(n) + " never came: the show ended at retrace " +
                    std::to_string(result.retraces) + " (" + file + " not written)";
    }
  }

  if (c.summary && !PrintSummary(result) && write_error.empty())
    write_error =
        std::string("cannot write the summary to standard output: ") + std::strerror(errno);
  if (!write_error.empty()) Fail(kExitOutputFailed, write_error);
  if (result.exit_code != kExitShowEnded) return result.exit_code;
  return write_error.empty() ? kExitShowEnded : kExitOutputFailed;
}
