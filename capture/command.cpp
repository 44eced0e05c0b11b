/*
 * Turns vortalo-capture's command line into a CaptureCommand and checks it as a whole before
 * anything runs. Each option pairs a name, a value hint and help text with a closure that stores
 * its value into the command and returns an error text, empty when the value is accepted.
 * CaptureOptionTable gathers the four sections in the manual's order, then version and help.
 * Resolve then turns part names, PNG positions and x-ray defaults into retraces and sizes, and
 * checks the moments and the output files, stopping at the first error. The resolving steps must
 * come first: the moment checks read the from, stop_at and PNG frames they fix.
 */
#include "capture/command.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

#include "capture/xray_frame.h"
#include "conductor/parts.h"
#include "conductor/position.h"
#include "conductor/timeline.h"
#include "host/output_file.h"

namespace {

using Take = std::function<std::string(const std::string&)>;

// ---- Values -------------------------------------------------------------------------------

// "N:TEXT" with N a whole number of at least `min`.
bool SplitNumbered(const std::string& v, int64_t min, int64_t* n, std::string* text) {
  const size_t colon = v.find(':');
  // A missing colon or an empty text fails; for "3:out" n becomes 3 and text "out".
  if (colon == std::string::npos || colon + 1 == v.size()) return false;
  *text = v.substr(colon + 1);
  // The text is already written when the number is refused; the caller treats the whole value as
  // failed then.
  return launch::ParseInt(v.substr(0, colon), n) && *n >= min;
}

// A rate in hertz with up to three decimals, 10 to 1000, as millihertz.
bool ParseRate(const std::string& s, int64_t& millihz) {
  const size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  // At most four whole digits keep stoll in range; a dot with nothing after it, as in "60.", is
  // refused.
  if (whole.empty() || whole.size() > 4 || frac.size() > 3 ||
      (dot != std::string::npos && frac.empty()) ||
      whole.find_first_not_of("0123456789") != std::string::npos ||
      frac.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // The fraction is padded to thousandths: "59.94" gives whole "59" and frac "940", so 59940
  // millihertz.
  frac.resize(3, '0');
  millihz = std::stoll(whole) * 1000 + std::stoll(frac);
  // From 10 to 1000 Hz: "9.999" gives 9999 and is refused, "1000" gives 1000000 and passes.
  return millihz >= 10'000 && millihz <= 1'000'000;
}

// A moment of the show: a retrace, seconds or minutes and seconds, at least `min`.
std::string Position(const char* name, const std::string& v, int64_t min, int64_t* out) {
  uint64_t retrace = 0;
  std::string error;
  if (!ParseShowPosition(v, &retrace, &error)) return std::string(name) + " " + error;
  // A min of 1 refuses retrace 0 for --stop-at and --escape-at; on any error `out` is left as it
  // was.
  if (static_cast<int64_t>(retrace) < min) {
    return std::string(name) + " wants a moment from retrace " + std::to_string(min) +
           " on, not '" + v + "'";
  }
  *out = static_cast<int64_t>(retrace);
  // An empty text means the position was accepted.
  return "";
}

// "POS:FILE", where POS may hold a colon itself (1:25.5:shot.png).
bool SplitPosition(const std::string& v, std::string* pos, std::string* file) {
  size_t colon = v.find(':');
  if (colon == std::string::npos) return false;
  const size_t second = v.find(':', colon + 1);
  uint64_t retrace = 0;
  std::string error;
  // The split moves to the second colon only when what precedes it reads as a position: for
  // "1:25.5:shot.png" that is "1:25.5" and "shot.png", while "700:shot.png" splits at its only
  // colon.
  if (second != std::string::npos && ParseShowPosition(v.substr(0, second), &retrace, &error))
    colon = second;
  *pos = v.substr(0, colon);
  *file = v.substr(colon + 1);
  return !pos->empty() && !file->empty();
}

bool ParseSize(const std::string& v, int* w, int* h) {
  // Width and height from 16x16 up to 7680x4320, the bounds the help texts name.
  return launch::ParseSize(v, 16, 16, 7680, 4320, w, h);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // The length check comes first: without it, size() - tail.size() would wrap around for a short
  // string.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ---- What options do with their values ----------------------------------------------------

Take Flag(bool& b) {
  // The closure holds the field by reference, so the command must outlive the option table; the
  // value is ignored.
  return [&b](const std::string&) {
    b = true;
    return std::string();
  };
}

// The value as it is; `empty_error` refuses an empty one.
Take Text(std::string& field, const char* empty_error = nullptr) {
  return [&field, empty_error](const std::string& v) {
    // The field is stored even when an empty value is then refused; the returned error stops the
    // run anyway.
    field = v;
    return empty_error && v.empty() ? std::string(empty_error) : std::string();
  };
}

Take PartName(std::string& field) {
  return [&field](const std::string& v) {
    // FindShowPart returns a negative index for an unknown name, and the field is then left unset.
    if (FindShowPart(v) < 0) return "no part named " + v + " (see --list-parts)";
    field = v;
    return std::string();
  };
}

// ---- The options, by the manual's sections ------------------------------------------------

std::vector<launch::Option> WhatTheShowFinds(CaptureCommand& c) {
  // The machine's closures hold this reference into the command's run options.
  hw::MachineConfig& m = c.run.machine;
  return {
      {"--param", "WORD", "the show's first parameter (\"nomusic\", \"+\", ...)",
       [&c](const std::string& v) {
         // The parameter list is replaced by this one word, so a second --param wins over the
         // first.
         c.run.params = {v};
         return std::string();
       }},
      {"--data", "DIR", "folder of the data files (see below)",
       Text(c.data, "--data needs a folder")},
      {"--clock", "HH:MM:SS.cc", "the time of day the show reads (default 12:00:00.00)",
       [&m](const std::string& v) {
         int h, mi, s, cc;
         char end;
         // The trailing %c makes exactly four conversions mean that nothing follows the
         // hundredths: "12:00:00.00x" gives five, "12:00:00" three, and both are refused.
         if (std::sscanf(v.c_str(), "%d:%d:%d.%d%c", &h, &mi, &s, &cc, &end) != 4 || h < 0 ||
             h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || cc < 0 || cc > 99) {
           return "--clock wants HH:MM:SS.cc, not '" + v + "'";
         }
         // A given time of day also turns the host clock off, so the show reads this fixed time.
         m.use_host_clock = false;
         m.clock = {h, mi, s, cc};
         return std::string();
       }},
      {"--cpu", "8086|286|386", "processor the show finds (default 386)",
       [&m](const std::string& v) {
         using P = hw::CpuClass;
         if (v != "8086" && v != "286" && v != "386")
           return "--cpu wants 8086, 286 or 386, not '" + v + "'";
         m.cpu = v == "8086" ? P::k8086 : v == "286" ? P::k286 : P::k386;
         return std::string();
       }},
      {"--display", "vga|none", "display the show finds (default vga)",
       [&m](const std::string& v) {
         if (v != "vga" && v != "none") return "--display wants vga or none, not '" + v + "'";
         m.vga = v == "vga";
         return std::string();
       }},
      {"--free-memory", "BYTES", "largest free memory block (default 573440)",
       [&m](const std::string& v) {
         int64_t n = 0;
         // The upper bound keeps the count within the uint32_t it is stored in.
         if (!launch::ParseInt(v, &n) || n < 0 || n > 0xFFFFFFFF)
           return "--free-memory wants a number of bytes, not '" + v + "'";
         m.free_memory = static_cast<uint32_t>(n);
         return std::string();
       }},
      {"--no-sound-device", nullptr, "the machine has no sound device",
       [&c](const std::string&) {
         // MusicPlays also reads this flag, so without a sound device part starts come from the
         // show's timings without music.
         c.run.sound_device = false;
         return std::string();
       }},
  };
}

std::vector<launch::Option> WhereTheRunStartsAndEnds(CaptureCommand& c) {
  return {
      {"--from", "POS", "frames, sound and video start at POS (a clip)",
       [&c](const std::string& v) {
         int64_t n = 0;
         const std::string error = Position("--from", v, 0, &n);
         // `from` is stored even when the position is refused; the error returned then ends the
         // run.
         c.run.from = static_cast<uint64_t>(n);
         // Marked as given so that ResolveParts can refuse --from together with --from-part.
         c.from_given = true;
         return error;
       }},
      {"--from-part", "NAME", "... from the start of a part (see --list-parts)",
       PartName(c.from_part)},
      {"--to-part", "NAME", "end the capture where the part NAME starts", PartName(c.to_part)},
      {"--stop-at", "POS", "end the capture after the frame before POS",
       [&c](const std::string& v) {
         // Marked before the position is checked, for ResolveParts' refusal of --stop-at together
         // with --to-part.
         c.stop_given = true;
         return Position("--stop-at", v, 1, &c.run.stop_at);
       }},
      {"--escape-at", "POS", "Escape pressed at POS (released 5 retraces later)",
       [&c](const std::string& v) { return Position("--escape-at", v, 1, &c.run.escape_at); }},
      {"--list-parts", nullptr, "the parts in show order, the retrace and time each starts at",
       Flag(c.list_parts)},
  };
}

std::vector<launch::Option> WhatItWritesAsPictures(CaptureCommand& c) {
  return {
      {"--png", "POS:FILE", "the frame at POS as PNG (repeatable); 'last' for the final screen",
       [&c](const std::string& v) {
         std::string pos, file;
         if (!SplitPosition(v, &pos, &file)) return "--png wants POS:FILE, not '" + v + "'";
         // The final screen is kept apart from positioned frames; a repeated position is caught
         // later by ResolvePngFrames.
         if (pos != "last") {
           c.png_args.emplace_back(pos, file);
         } else if (c.last_png.empty()) {
           c.last_png = file;
         } else {
           return std::string("--png last is given twice");
         }
         return std::string();
       }},
      {"--png-every", "K:DIR",
       "every K-th frame as DIR/frame-NNNNNN.png (DIR is made when missing)",
       [&c](const std::string& v) {
         if (!SplitNumbered(v, 1, &c.every, &c.every_dir))
           return "--png-every wants K:DIR with K of 1 or more, not '" + v + "'";
         while (c.every_dir.size() > 1 && c.every_dir.back() == '/') c.every_dir.pop_back();
         return std::string();
       }},
      {"--png-size", "WxH",
       "PNGs enlarged as the video is (whole-number nearest, then smooth),\n"
       "                        e.g. 1440x1080 for 4:3 (default: the show's own 320x400 or "
       "720x400)",
       [&c](const std::string& v) {
         return ParseSize(v, &c.png_width, &c.png_height)
                    ? std::string()
                    : "--png-size wants WxH from 16x16 to 7680x4320, not '" + v + "'";
       }},
      {"--rate", "HZ",
       "frames for --png and --png-every at HZ a second (10 to 1000) with up to 3\n"
       "                        decimals, each the time-weighted blend of the show's frames\n"
       "                        in its period (default: the show's own 70.086)",
       [&c](const std::string& v) {
         return ParseRate(v, c.png_rate)
                    ? std::string()
                    : "--rate wants frames a second from 10 to 1000, like 60 or 59.94, not '" + v +
                          "'";
       }},
  };
}

std::vector<launch::Option> WhatItWritesAsSoundAndVideo(CaptureCommand& c) {
  return {
      {"--wav", "FILE", "the sound as 16-bit stereo WAV",
       Text(c.run.wav_path, "--wav needs a file")},
      {"--video", "FILE",
       "video with sound through ffmpeg (.mp4, .mkv or .mov; H.264 and AAC);\n"
       "                        the final screen is held for 3 s when the show ends",
       Text(c.video_path)},
      {"--lossless", "FILE",
       "lossless archive (.mkv; FFV1 and FLAC): every frame at 70.086 a second,\n"
       "                        each pixel repeated across to 2880x400, shown at 4:3",
       Text(c.lossless_path)},
      {"--video-size", "WxH", "the video's picture size (default 1440x1080)",
       [&c](const std::string& v) {
         int w = 0, h = 0;
         // Odd widths or heights are refused, beyond the bounds every size must keep.
         if (!ParseSize(v, &w, &h) || w % 2 || h % 2) {
           return "--video-size wants WxH, even numbers from 16x16 to 7680x4320, not '" + v + "'";
         }
         c.video.width = w;
         c.video.height = h;
         // Marked so that ResolveXray leaves a given video size alone.
         c.video_given = true;
         return std::string();
       }},
      {"--video-rate", "HZ|native", "the video's frame rate, blended as --rate (default 60)",
       [&c](const std::string& v) {
         if (v == "native") {
           // A rate of 0 keeps the show's own frames instead of blended ones.
           c.video.rate_millihz = 0;
         } else if (!ParseRate(v, c.video.rate_millihz)) {
           return "--video-rate wants native or frames a second from 10 to 1000, like 60, not '" +
                  v + "'";
         }
         return std::string();
       }},
      {"--xray", nullptr,
       "the x-ray view beside the frame in PNGs and video: palette, raster\n"
       "                        timeline, video memory, mode, music, the part's trick\n"
       "                        (both sizes then default to 1920x1080)",
       Flag(c.xray)},
      {"--summary", nullptr, "JSON on stdout: retraces, exit_code, console, marks",
       Flag(c.summary)},
  };
}

// ---- The checks of the whole --------------------------------------------------------------

// The parts named by --from-part and --to-part as retraces, and the options that exclude each
// other.
std::string ResolveParts(CaptureCommand& c) {
  CaptureOptions& run = c.run;
  // The hidden part is chosen by the first parameter alone; it has no parts and no known length.
  const bool hidden = Param(c) == kAccessCode;
  // The hidden part needs an end only where this check treats it as starting, on a 386 with VGA.
  const bool starts = run.machine.cpu == hw::CpuClass::k386 && run.machine.vga;
  if (!c.to_part.empty() && c.stop_given) return "give one of --stop-at and --to-part";
  if (hidden && starts && run.stop_at < 0 && run.escape_at < 0)
    return "--param + plays the hidden part, which runs until Escape: give --stop-at or "
           "--escape-at";
  if (c.from_given && !c.from_part.empty()) return "give one of --from and --from-part";
  if (hidden && (!c.from_part.empty() || !c.to_part.empty()))
    return std::string(c.from_part.empty() ? "--to-part" : "--from-part") +
           ": the hidden part has no parts";
  // Whether music plays decides which timings the parts' starting retraces come from.
  const bool music = MusicPlays(c);
  if (!c.from_part.empty()) run.from = ShowPartStart(FindShowPart(c.from_part), music);
  if (!c.to_part.empty()) {
    run.stop_at = static_cast<int64_t>(ShowPartStart(FindShowPart(c.to_part), music));
    // A part that starts at retrace 0 would stop the capture before its first frame.
    if (run.stop_at < 1) return "--to-part " + c.to_part + " starts the show: nothing to capture";
  }
  return "";
}

// The --png positions as frame numbers: frames of the show's own rate, or of --rate's (a
// time then names the frame of that rate nearest to it).
std::string ResolvePngFrames(CaptureCommand& c) {
  for (const auto& [pos, file] : c.png_args) {
    int64_t n = 0;
    const std::string error = Position("--png", pos, 0, &n);
    if (!error.empty()) return error;
    // Only a time is converted; a plain number already names a frame of the chosen rate. With
    // --rate 60, "1:25.5" names retrace 5992, at 85.495 s, so frame 5130.
    if (c.png_rate != 0 && pos.find_first_not_of("0123456789") != std::string::npos) {
      n = static_cast<int64_t>(
          std::llround(SecondsAt(static_cast<uint64_t>(n)) * c.png_rate / 1000.0));
    }
    // The map is keyed by frame, so two positions landing on one frame are refused as well.
    if (!c.pngs.emplace(n, file).second)
      return "--png frame " + std::to_string(n) + " is given twice";
  }
  return "";
}

// Every moment asked for comes within the run: after its start, before its stop and the
// show's end.
std::string CheckMoments(const CaptureCommand& c) {
  const CaptureOptions& run = c.run;
  // With --rate the PNG frames count at another rate, so they are compared with retraces only at
  // the show's own rate.
  const bool own_frames = c.png_rate == 0;
  // The map is ordered, so its last key is the latest PNG frame and its first key the earliest.
  const int64_t last_png = c.pngs.empty() ? -1 : c.pngs.rbegin()->first;
  // The hidden part has no known end, so only the stop checks apply to it.
  if (Param(c) != kAccessCode) {
    const int64_t end = static_cast<int64_t>(ShowLength(MusicPlays(c)));
    const std::string show_end =
        "the show ends at retrace " + std::to_string(end) + " (" + FormatShowTime(end) + ")";
    if (run.escape_at > end)
      return "--escape-at " + std::to_string(run.escape_at) + " is after the end: " + show_end;
    if (static_cast<int64_t>(run.from) > end)
      return "--from " + std::to_string(run.from) + " is after the end: " + show_end;
    // Frame `end` itself passes: it is the farewell box.
    if (own_frames && last_png > end)
      return "--png frame " + std::to_string(last_png) + " is after the end: " + show_end +
             " (frame " + std::to_string(end) + " is the farewell box)";
  }
  if (run.stop_at >= 0) {
    const std::string stop_name =
        c.to_part.empty() ? "--stop-at " + std::to_string(run.stop_at) : "--to-part " + c.to_part;
    // A from equal to the stop is refused too, since the capture ends after frame stop_at - 1.
    if (static_cast<int64_t>(run.from) >= run.stop_at)
      return "--from " + std::to_string(run.from) + " is not before " + stop_name + " (retrace " +
             std::to_string(run.stop_at) + "): the clip would be empty";
    if (own_frames && last_png >= run.stop_at)
      return "--png frame " + std::to_string(last_png) + " is never reached: " + stop_name +
             " ends the capture after frame " + std::to_string(run.stop_at - 1);
    // An Escape at the stop retrace itself is refused: the run ends there before it would be
    // pressed.
    if (run.escape_at >= run.stop_at)
      return "--escape-at " + std::to_string(run.escape_at) + " is never reached: " + stop_name +
             " ends the capture first";
  }
  if (own_frames && !c.pngs.empty() && c.pngs.begin()->first < static_cast<int64_t>(run.from))
    return "--png frame " + std::to_string(c.pngs.begin()->first) + " is before the clip, which " +
           "starts at retrace " + std::to_string(run.from);
  return "";
}

// --xray: the pictures' sizes (1920x1080 unless given) leave the panel its room, and the
// archive keeps the show's own pixels alone.
std::string ResolveXray(CaptureCommand& c) {
  if (!c.xray) return "";
  // The archive is refused with the panel rather than given a changed picture.
  if (!c.lossless_path.empty()) return "--lossless keeps the show's own pixels and takes no --xray";
  // A width of 0 means no --png-size was given; only then do the PNGs take the panel's default
  // size.
  if (c.png_width == 0) {
    c.png_width = 1920;
    c.png_height = 1080;
  }
  if (!c.video_given) {
    c.video.width = 1920;
    c.video.height = 1080;
  }
  // The PNG size is checked first, so its error is the one reported when both sizes fail.
  std::string error = CheckXraySize("--png-size", c.png_width, c.png_height);
  if (error.empty()) error = CheckXraySize("--video-size", c.video.width, c.video.height);
  return error;
}

// The output files: their kinds, that each can be written, and that no two are one file.
std::string CheckOutputs(const CaptureCommand& c) {
  if (!c.video_path.empty() && !EndsWith(c.video_path, ".mp4") && !EndsWith(c.video_path, ".mkv") &&
      !EndsWith(c.video_path, ".mov"))
    return "--video wants a file ending in .mp4, .mkv or .mov, not '" + c.video_path + "'";
  if (!c.lossless_path.empty() && !EndsWith(c.lossless_path, ".mkv"))
    return "--lossless wants a file ending in .mkv, not '" + c.lossless_path + "'";

  // Positioned PNGs and the named single outputs are gathered so that each is checked and no two
  // name one file.
  std::vector<std::string> files;
  for (const auto& [n, file] : c.pngs) files.push_back(file);
  for (const std::string* file : {&c.last_png, &c.run.wav_path, &c.video_path, &c.lossless_path}) {
    if (!file->empty()) files.push_back(*file);
  }
  for (const std::string& file : files) {
    const std::string error = host::CheckOutputFile(file);
    if (!error.empty()) return error;
  }
  const std::string same = host::SameFileAmong(files);
  if (!same.empty()) return same + ": give each output its own file";
  // The folder for --png-every is checked last, and only when every file passed.
  if (!c.every_dir.empty()) return host::CheckOutputFolder(c.every_dir);
  return "";
}

}  // namespace

// The closures hold references into `c`, so the command must live as long as the table is used;
// options keep the sections' order.
std::vector<launch::Option> CaptureOptionTable(CaptureCommand& c) {
  std::vector<launch::Option> options;
  for (auto section : {WhatTheShowFinds, WhereTheRunStartsAndEnds, WhatItWritesAsPictures,
                       WhatItWritesAsSoundAndVideo}) {
    for (launch::Option& option : section(c)) options.push_back(std::move(option));
  }
  options.push_back({"--version", nullptr, "the version", Flag(c.version)});
  options.push_back({"--help", nullptr, "this text", Flag(c.help)});
  options.push_back({"-h", nullptr, nullptr, Flag(c.help)});
  return options;
}

std::string Resolve(CaptureCommand& c) {
  // The resolving steps run in this order and before the checks: ResolveParts fixes from and
  // stop_at and ResolvePngFrames the frames that CheckMoments compares.
  for (auto step : {ResolveParts, ResolvePngFrames, ResolveXray}) {
    const std::string error = step(c);
    if (!error.empty()) return error;
  }
  for (auto check : {CheckMoments, CheckOutputs}) {
    const std::string error = check(c);
    if (!error.empty()) return error;
  }
  return "";
}

// Empty when no --param was given, so the show then runs with no parameter.
std::string Param(const CaptureCommand& c) { return c.run.params.empty() ? "" : c.run.params[0]; }

// Music plays only with a sound device and a first parameter other than "nomusic".
bool MusicPlays(const CaptureCommand& c) { return c.run.sound_device && Param(c) != "nomusic"; }

int CaptureFail(int code, const std::string& message) {
  // The message goes to standard error with the program's name; the code is returned for main to
  // exit with.
  std::fprintf(stderr, "vortalo-capture: %s\n", message.c_str());
  return code;
}
