// vortalo-capture: runs the show headless, as fast as the host goes, and writes frames,
// sound, video and a summary.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/video.h"
#include "conductor/parts.h"
#include "hardware/resample.h"

namespace {

const char kHelp[] =
    "usage: vortalo-capture [options]\n"
    "Runs the show headless in virtual time.\n"
    "  --param WORD          the show's first parameter (\"nomusic\", \"+\", ...)\n"
    "  --data DIR            folder the show runs in (default: the capture's own folder)\n"
    "  --escape-at N         Escape pressed at retrace N (released 5 retraces later)\n"
    "  --stop-at N           end the capture after retrace N\n"
    "  --from N              frames, sound and video start at retrace N (a clip)\n"
    "  --from-part NAME      ... at the start of a part (see vortalo --list-parts)\n"
    "  --png N:FILE          frame N as PNG (repeatable); 'last' for the final screen\n"
    "  --png-every K:DIR     every K-th frame as DIR/frame-NNNNNN.png\n"
    "  --clock HH:MM:SS.cc   the time of day the show reads\n"
    "  --wav FILE            the sound as 16-bit stereo WAV\n"
    "  --rate HZ             frames for --png and --png-every at HZ a second (10 to 1000)\n"
    "                        with up to 3 decimals, each the time-weighted blend of the\n"
    "                        show's frames in its period (default: the show's own 70.086)\n"
    "  --video FILE          video with sound through ffmpeg (H.264 and AAC); the final\n"
    "                        screen is held for 3 s when the show ends\n"
    "  --video-size WxH      the video's picture size (default 1440x1080)\n"
    "  --video-rate HZ|native  the video's frame rate, blended as --rate (default 60)\n"
    "  --summary             JSON on stdout: retraces, exit_code, console, marks\n"
    "  --cpu 8086|286|386    processor the show finds (default 386)\n"
    "  --display vga|none    display the show finds (default vga)\n"
    "  --free-memory BYTES   largest free memory block (default 573440)\n"
    "  --no-sound-device     the machine has no sound device\n"
    "  --help                this text\n";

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

std::string OwnFolder(const char* argv0) {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv0);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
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

bool ParseInt(const char* s, int64_t& out) {
  char* end = nullptr;
  out = std::strtoll(s, &end, 10);
  return end && *end == '\0' && end != s;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "vortalo-capture: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  CaptureOptions options;
  options.data_dir = OwnFolder(argv[0]);
  std::map<int64_t, std::string> pngs;
  std::string last_png;
  int64_t every = 0;
  std::string every_dir;
  std::string video_path;
  VideoSettings video_settings;
  int64_t png_rate = 0;  // millihertz; 0: the show's own frames
  bool summary = false;
  std::string from_part;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vortalo-capture: %s needs %s\n", arg.c_str(), what);
        std::exit(2);
      }
      return argv[++i];
    };
    int64_t n = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--param") {
      options.params = {value("a word")};
    } else if (arg == "--data") {
      options.data_dir = value("a folder");
    } else if (arg == "--escape-at") {
      if (!ParseInt(value("a retrace"), options.escape_at)) return Fail("bad --escape-at");
    } else if (arg == "--stop-at") {
      if (!ParseInt(value("a retrace"), options.stop_at)) return Fail("bad --stop-at");
    } else if (arg == "--from") {
      if (!ParseInt(value("a retrace"), n) || n < 0) return Fail("bad --from");
      options.from = static_cast<uint64_t>(n);
    } else if (arg == "--from-part") {
      from_part = value("a part's name");
      if (FindShowPart(from_part) < 0)
        return Fail("no part named " + from_part + " (see vortalo --list-parts)");
    } else if (arg == "--png") {
      const std::string v = value("N:FILE");
      const size_t colon = v.find(':');
      if (colon == std::string::npos) return Fail("--png wants N:FILE");
      if (v.substr(0, colon) == "last") {
        last_png = v.substr(colon + 1);
      } else if (!ParseInt(v.substr(0, colon).c_str(), n) || n < 0) {
        return Fail("--png wants N:FILE");
      } else {
        pngs[n] = v.substr(colon + 1);
      }
    } else if (arg == "--png-every") {
      const std::string v = value("K:DIR");
      const size_t colon = v.find(':');
      if (colon == std::string::npos || !ParseInt(v.substr(0, colon).c_str(), every) ||
          every <= 0) {
        return Fail("--png-every wants K:DIR");
      }
      every_dir = v.substr(colon + 1);
      mkdir(every_dir.c_str(), 0755);
    } else if (arg == "--clock") {
      int h, m, s, c;
      if (std::sscanf(value("HH:MM:SS.cc"), "%d:%d:%d.%d", &h, &m, &s, &c) != 4 || h < 0 ||
          h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || c < 0 || c > 99) {
        return Fail("--clock wants HH:MM:SS.cc");
      }
      options.machine.use_host_clock = false;
      options.machine.clock = {h, m, s, c};
    } else if (arg == "--wav") {
      options.wav_path = value("a file");
    } else if (arg == "--video") {
      video_path = value("a file");
    } else if (arg == "--rate") {
      if (!ParseRate(value("frames a second"), png_rate)) {
        return Fail("--rate wants frames a second from 10 to 1000, like 60 or 59.94");
      }
    } else if (arg == "--video-size") {
      int w = 0, h = 0;
      char end = 0;
      if (std::sscanf(value("WxH"), "%dx%d%c", &w, &h, &end) != 2 || w < 16 || h < 16 || w > 7680 ||
          h > 4320 || w % 2 || h % 2) {
        return Fail("--video-size wants WxH, even numbers from 16x16 to 7680x4320");
      }
      video_settings.width = w;
      video_settings.height = h;
    } else if (arg == "--video-rate") {
      const std::string v = value("frames a second or native");
      if (v == "native") {
        video_settings.rate_millihz = 0;
      } else if (!ParseRate(v, video_settings.rate_millihz)) {
        return Fail("--video-rate wants native or frames a second from 10 to 1000, like 60");
      }
    } else if (arg == "--summary") {
      summary = true;
    } else if (arg == "--cpu") {
      const std::string v = value("8086, 286 or 386");
      if (v == "8086")
        options.machine.cpu = hw::CpuClass::k8086;
      else if (v == "286")
        options.machine.cpu = hw::CpuClass::k286;
      else if (v == "386")
        options.machine.cpu = hw::CpuClass::k386;
      else
        return Fail("--cpu wants 8086, 286 or 386");
    } else if (arg == "--display") {
      const std::string v = value("vga or none");
      if (v != "vga" && v != "none") return Fail("--display wants vga or none");
      options.machine.vga = v == "vga";
    } else if (arg == "--free-memory") {
      if (!ParseInt(value("bytes"), n) || n < 0 || n > 0xFFFFFFFF) return Fail("bad --free-memory");
      options.machine.free_memory = static_cast<uint32_t>(n);
    } else if (arg == "--no-sound-device") {
      options.sound_device = false;
    } else {
      return Fail("unknown option " + arg + " (see --help)");
    }
  }

  if (!from_part.empty()) {
    const bool music =
        options.sound_device && (options.params.empty() || options.params[0] != "nomusic");
    if (!options.params.empty() && options.params[0] == "+")
      return Fail("--from-part: the hidden part has no parts");
    options.from = ShowPartStart(FindShowPart(from_part), music);
  }

  std::unique_ptr<VideoWriter> video;
  std::string wav_for_video;
  if (!video_path.empty()) {
    if (options.wav_path.empty()) {
      wav_for_video = video_path + ".wav.tmp";
      options.wav_path = wav_for_video;
    }
    std::string error;
    video = VideoWriter::Open(video_path, video_settings, &error);
    if (!video) return Fail(error);
  }

  std::string write_error;
  std::vector<uint32_t> last_frame;
  int last_width = 0;
  options.echo_console = !summary;
  // The frames for --png and --png-every: the show's own, or resampled to --rate.
  auto save = [&](const hw::Frame& frame) {
    std::string error;
    auto it = pngs.find(static_cast<int64_t>(frame.number));
    if (it != pngs.end() && !WriteFramePng(frame, it->second, &error)) write_error = error;
    if (every > 0 && static_cast<int64_t>(frame.number) % every == 0) {
      char name[64];
      std::snprintf(name, sizeof name, "/frame-%06llu.png",
                    static_cast<unsigned long long>(frame.number));
      if (!WriteFramePng(frame, every_dir + name, &error)) write_error = error;
    }
    if (!last_png.empty()) {
      last_frame.assign(frame.pixels,
                        frame.pixels + static_cast<size_t>(frame.width) * frame.height);
      last_width = frame.width;
    }
  };
  std::unique_ptr<hw::FrameResampler> resampler;
  if (png_rate > 0) {
    resampler = std::make_unique<hw::FrameResampler>(png_rate, hw::FrameResampler::Mode::kBlend);
  }
  const bool want_frames = !pngs.empty() || every > 0 || !last_png.empty();
  if (want_frames || video) {
    options.on_frame = [&](const hw::Frame& frame) {
      if (want_frames) {
        if (resampler) {
          resampler->Add(frame, save);
        } else {
          save(frame);
        }
      }
      if (video) video->AddFrame(frame);
    };
    options.on_final = [&](const hw::Frame& frame) {
      hw::Frame final_screen = frame;
      if (resampler) final_screen.number = resampler->Outputs();
      if (want_frames) save(final_screen);
      if (video) video->Hold(frame, 3.0);  // the farewell box stays a while
    };
  }

  const CaptureResult result = RunCapture(options);
  if (!last_png.empty() && !last_frame.empty()) {
    hw::Frame frame;
    frame.width = last_width;
    frame.pixels = last_frame.data();
    std::string error;
    if (!WriteFramePng(frame, last_png, &error)) write_error = error;
  }
  if (!result.error.empty()) write_error = result.error;
  if (result.retraces < options.from) {
    write_error = "the show ended at retrace " + std::to_string(result.retraces) +
                  ", before --from " + std::to_string(options.from);
  }
  if (video) {
    std::string error;
    if (!video->Finish(options.wav_path, &error)) write_error = error;
    if (!wav_for_video.empty()) std::remove(wav_for_video.c_str());
  }

  if (summary) {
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
  if (!write_error.empty()) return Fail(write_error);
  return 0;
}
