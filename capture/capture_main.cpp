// vortalo-capture: runs the show headless, as fast as the host goes, and writes frames,
// sound, video and a summary.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/video.h"
#include "conductor/parts.h"
#include "host/resample.h"
#include "shell/exit_codes.h"
#include "shell/launch.h"

namespace {

const char kUsage[] =
    "usage: vortalo-capture [options]\n"
    "Runs the show headless in virtual time. Frame N is the picture scanned out after the\n"
    "N-th vertical retrace; every option is checked before the show starts.\n"
    "options:\n";

// The whole command line. Every option lands here and is checked before the show starts.
struct CaptureCommand {
  CaptureOptions run;
  std::string data;                     // --data, or empty
  std::map<int64_t, std::string> pngs;  // frame number: file
  std::string last_png;
  int64_t every = 0;
  std::string every_dir;
  std::string video_path;
  VideoSettings video;
  int64_t png_rate = 0;   // millihertz; 0: the show's own frames
  std::string from_part;  // --from-part, or empty
  bool from_given = false;
  bool summary = false;
  bool help = false;
  bool version = false;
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

std::string Retrace(const char* name, const std::string& v, int64_t* out) {
  if (launch::ParseInt(v, out) && *out >= 1) return "";
  return std::string(name) + " wants a retrace number of 1 or more, not '" + v + "'";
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
      {"--escape-at", "N", "Escape pressed at retrace N (released 5 retraces later)",
       [&c](const std::string& v) { return Retrace("--escape-at", v, &c.run.escape_at); }},
      {"--stop-at", "N", "end the capture after retrace N",
       [&c](const std::string& v) { return Retrace("--stop-at", v, &c.run.stop_at); }},
      {"--from", "N", "frames, sound and video start at retrace N (a clip)",
       [&c, ok](const std::string& v) {
         int64_t n = 0;
         if (!launch::ParseInt(v, &n) || n < 0)
           return "--from wants a retrace number of 0 or more, not '" + v + "'";
         c.run.from = static_cast<uint64_t>(n);
         c.from_given = true;
         return ok();
       }},
      {"--from-part", "NAME", "... from the start of a part (see vortalo --list-parts)",
       [&c, ok](const std::string& v) {
         if (FindShowPart(v) < 0) return "no part named " + v + " (see vortalo --list-parts)";
         c.from_part = v;
         return ok();
       }},
      {"--png", "N:FILE", "frame N as PNG (repeatable); 'last' for the final screen",
       [&c, ok](const std::string& v) {
         int64_t n = 0;
         std::string file;
         bool last = false;
         if (!SplitNumbered(v, 0, &n, &file, &last)) return "--png wants N:FILE, not '" + v + "'";
         if (last) {
           if (!c.last_png.empty()) return std::string("--png last is given twice");
           c.last_png = file;
         } else if (!c.pngs.emplace(n, file).second) {
           return "--png frame " + std::to_string(n) + " is given twice";
         }
         return ok();
       }},
      {"--png-every", "K:DIR", "every K-th frame as DIR/frame-NNNNNN.png",
       [&c, ok](const std::string& v) {
         return SplitNumbered(v, 1, &c.every, &c.every_dir)
                    ? ok()
                    : "--png-every wants K:DIR with K of 1 or more, not '" + v + "'";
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
      {"--video-size", "WxH", "the video's picture size (default 1440x1080)",
       [&c, ok](const std::string& v) {
         int w = 0, h = 0;
         char end = 0;
         if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &end) != 2 || w < 16 || h < 16 || w > 7680 ||
             h > 4320 || w % 2 || h % 2) {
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

std::string CheckOutputFolder(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    if (access(folder.c_str(), W_OK) != 0) return "cannot write in " + folder;
    return "";
  }
  const std::string parent = FolderOf(folder);
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "cannot make " + folder + ": there is no folder " + parent;
  if (access(parent.c_str(), W_OK) != 0) return "cannot make " + folder + ": folder not writable";
  return "";
}

// The checks that need the whole command line: one line for the first fault, or empty.
std::string Check(const CaptureCommand& c) {
  const CaptureOptions& run = c.run;
  const std::string param = run.params.empty() ? "" : run.params[0];
  const bool starts = run.machine.cpu == hw::CpuClass::k386 && run.machine.vga;
  if (param == kAccessCode && starts && run.stop_at < 0 && run.escape_at < 0)
    return "--param + plays the hidden part, which runs until Escape: give --stop-at or "
           "--escape-at";

  if (c.from_given && !c.from_part.empty()) return "give one of --from and --from-part";
  if (!c.from_part.empty() && param == kAccessCode)
    return "--from-part: the hidden part has no parts";

  // Frame numbers of --png count the show's own frames unless --rate resamples them.
  const bool own_frames = c.png_rate == 0;
  if (param != kAccessCode) {
    const bool music = run.sound_device && param != "nomusic";
    const int64_t end =
        static_cast<int64_t>(music ? kShowRetracesWithMusic : kShowRetracesWithoutMusic);
    const std::string show_end = "the show ends at retrace " + std::to_string(end);
    if (run.escape_at > end)
      return "--escape-at " + std::to_string(run.escape_at) + " is after the end: " + show_end;
    if (own_frames && !c.pngs.empty() && c.pngs.rbegin()->first > end)
      return "--png frame " + std::to_string(c.pngs.rbegin()->first) +
             " is after the end: " + show_end + " (frame " + std::to_string(end) +
             " is the farewell box)";
  }
  if (run.stop_at >= 0) {
    const std::string stop = "--stop-at " + std::to_string(run.stop_at);
    if (own_frames && !c.pngs.empty() && c.pngs.rbegin()->first >= run.stop_at)
      return "--png frame " + std::to_string(c.pngs.rbegin()->first) +
             " is never reached: " + stop + " ends the capture after frame " +
             std::to_string(run.stop_at - 1);
    if (run.escape_at >= run.stop_at)
      return "--escape-at " + std::to_string(run.escape_at) + " is never reached: " + stop +
             " ends the capture first";
  }

  if (!c.video_path.empty() && !EndsWith(c.video_path, ".mp4") && !EndsWith(c.video_path, ".mkv") &&
      !EndsWith(c.video_path, ".mov"))
    return "--video wants a file ending in .mp4, .mkv or .mov, not '" + c.video_path + "'";

  std::vector<std::string> files;
  for (const auto& [n, file] : c.pngs) files.push_back(file);
  for (const std::string* file : {&c.last_png, &run.wav_path, &c.video_path}) {
    if (!file->empty()) files.push_back(*file);
  }
  std::set<std::string> seen;
  for (const std::string& file : files) {
    if (!seen.insert(file).second) return file + " is named as more than one output";
    const std::string error = CheckOutputFile(file);
    if (!error.empty()) return error;
  }
  if (!c.every_dir.empty()) return CheckOutputFolder(c.every_dir);
  return "";
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "vortalo-capture: %s\n", message.c_str());
  return code;
}

void PrintSummary(const CaptureResult& result) {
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
}

}  // namespace

int main(int argc, char** argv) {
  CaptureCommand c;
  const std::vector<launch::Option> options = CaptureOptionTable(c);
  std::string error = launch::ParseOptions({argv + 1, argv + argc}, options, nullptr);
  if (error.empty() && !c.help && !c.version) error = Check(c);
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
  if (!launch::FindDataFolder(c.data, &c.run.data_dir, &error))
    return Fail(kExitNoDataFolder, error);
  if (!c.from_part.empty()) {
    const std::string param = c.run.params.empty() ? "" : c.run.params[0];
    c.run.from = ShowPartStart(FindShowPart(c.from_part), c.run.sound_device && param != "nomusic");
  }

  // The outputs.
  if (!c.every_dir.empty() && mkdir(c.every_dir.c_str(), 0755) != 0 && errno != EEXIST)
    return Fail(kExitOutputFailed, "cannot make " + c.every_dir);
  std::unique_ptr<VideoWriter> video;
  std::string wav_for_video;
  if (!c.video_path.empty()) {
    if (c.run.wav_path.empty()) {
      wav_for_video = c.video_path + ".wav.tmp";
      c.run.wav_path = wav_for_video;
    }
    video = VideoWriter::Open(c.video_path, c.video, &error);
    if (!video) return Fail(kExitOutputFailed, error);
  }

  std::string write_error;
  std::set<int64_t> written;
  std::vector<uint32_t> last_frame;
  int last_width = 0;
  c.run.echo_console = !c.summary;
  // The frames for --png and --png-every: the show's own, or resampled to --rate.
  auto save = [&](const hw::Frame& frame) {
    std::string error;
    const int64_t number = static_cast<int64_t>(frame.number);
    auto it = c.pngs.find(number);
    if (it != c.pngs.end()) {
      if (!WriteFramePng(frame, it->second, &error)) write_error = error;
      written.insert(number);
    }
    if (c.every > 0 && number % c.every == 0) {
      char name[64];
      std::snprintf(name, sizeof name, "/frame-%06lld", static_cast<long long>(number));
      if (!WriteFramePng(frame, c.every_dir + name + ".png", &error)) write_error = error;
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
  const bool want_frames = !c.pngs.empty() || c.every > 0 || !c.last_png.empty();
  if (want_frames || video) {
    c.run.on_frame = [&](const hw::Frame& frame) {
      if (want_frames) {
        if (resampler) {
          resampler->Add(frame, save);
        } else {
          save(frame);
        }
      }
      if (video) video->AddFrame(frame);
    };
    c.run.on_final = [&](const hw::Frame& frame) {
      hw::Frame final_screen = frame;
      if (resampler) final_screen.number = resampler->Outputs();
      if (want_frames) save(final_screen);
      if (video) video->Hold(frame, 3.0);  // the farewell box stays a while
    };
  }

  const CaptureResult result = RunCapture(c.run);
  if (!c.last_png.empty() && !last_frame.empty()) {
    hw::Frame frame;
    frame.width = last_width;
    frame.pixels = last_frame.data();
    if (!WriteFramePng(frame, c.last_png, &error)) write_error = error;
  }
  if (!result.error.empty()) write_error = result.error;
  if (result.retraces < c.run.from) {
    write_error = "the show ended at retrace " + std::to_string(result.retraces) +
                  ", before --from " + std::to_string(c.run.from);
  }
  if (video) {
    if (!video->Finish(c.run.wav_path, &error)) write_error = error;
    if (!wav_for_video.empty()) std::remove(wav_for_video.c_str());
  }
  for (const auto& [n, file] : c.pngs) {
    if (write_error.empty() && !written.count(n)) {
      write_error = "frame " + std::to_string(n) + " never came: the show ended at retrace " +
                    std::to_string(result.retraces) + " (" + file + " not written)";
    }
  }

  if (c.summary) PrintSummary(result);
  if (!write_error.empty()) Fail(kExitOutputFailed, write_error);
  if (result.exit_code != kExitShowEnded) return result.exit_code;
  return write_error.empty() ? kExitShowEnded : kExitOutputFailed;
}
