// vortalo-capture's command line: the options, read into a CaptureCommand and checked as a
// whole before the show starts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture.h"
#include "capture/video.h"
#include "shell/launch.h"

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
  bool video_given = false;  // --video-size
  int64_t png_rate = 0;      // millihertz; 0: the show's own frames
  std::string from_part;     // --from-part, or empty
  std::string to_part;       // --to-part, or empty
  bool from_given = false;
  bool stop_given = false;
  bool xray = false;  // --xray: the x-ray view beside every picture
  bool summary = false;
  bool list_parts = false;
  bool help = false;
  bool version = false;
};

// The options in --help's order (that of the manual's sections), each taking its value into
// `c`.
std::vector<launch::Option> CaptureOptionTable(CaptureCommand& c);

// Settles what depends on more than one option (parts, --rate) and checks the whole command
// line: one line for the first fault, or empty.
std::string Resolve(CaptureCommand& c);

// Prints "vortalo-capture: MESSAGE" on standard error and returns `code`.
int CaptureFail(int code, const std::string& message);

// The show's first parameter, and whether the show plays music.
std::string Param(const CaptureCommand& c);
bool MusicPlays(const CaptureCommand& c);
