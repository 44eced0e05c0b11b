#include "capture/outputs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture/frame_png.h"
#include "capture/video.h"
#include "capture/xray_frame.h"
#include "conductor/parts.h"
#include "conductor/position.h"
#include "host/json.h"
#include "host/output_file.h"
#include "host/resample.h"
#include "shell/exit_codes.h"

namespace {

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

// The progress line when standard error is a terminal, else null. The run ends at the first
// of --stop-at, the show's end and --escape-at (the hidden part has no end of its own).
std::unique_ptr<Progress> MakeProgress(const CaptureCommand& c) {
  if (!isatty(2)) return nullptr;
  const bool parts = Param(c) != kAccessCode;
  int64_t end = c.run.stop_at;
  if (parts) {
    const int64_t show_end = static_cast<int64_t>(ShowLength(MusicPlays(c)));
    end = end < 0 ? show_end : std::min(end, show_end);
  }
  if (c.run.escape_at >= 0) end = end < 0 ? c.run.escape_at : std::min(end, c.run.escape_at);
  return std::make_unique<Progress>(c.run.from, end, MusicPlays(c), parts);
}

// The files of one capture: the PNG frames (resampled to --rate when given), the sound and
// the videos.
class CaptureFiles {
 public:
  explicit CaptureFiles(CaptureCommand& c) : c_(c), png_(c.png_width, c.png_height) {
    if (c.png_rate > 0) {
      resampler_ =
          std::make_unique<host::FrameResampler>(c.png_rate, host::FrameResampler::Mode::kBlend);
    }
    if (c.xray) {
      // The view beside each picture: one picture for the PNGs, one for the videos when
      // their size is another.
      xray_ = std::make_unique<xray::Xray>();
      c.run.xray = xray_.get();
      png_xray_ = std::make_unique<XrayComposer>(*xray_, c.png_width, c.png_height);
      if (c.video.width != c.png_width || c.video.height != c.png_height) {
        video_xray_ = std::make_unique<XrayComposer>(*xray_, c.video.width, c.video.height);
      }
    }
  }

  // Makes the folder for --png-every and opens the sound file and the videos: the sound is
  // written under its temporary name (the videos need it too, when --wav is not given). False
  // with one line.
  bool Open(std::string* error) {
    if (!c_.every_dir.empty() && !host::MakeFolders(c_.every_dir, error)) return false;
    std::string wav_name = c_.run.wav_path;
    keep_wav_ = !wav_name.empty();
    if (!keep_wav_ && (!c_.video_path.empty() || !c_.lossless_path.empty()))
      wav_name = c_.video_path.empty() ? c_.lossless_path + ".wav" : c_.video_path + ".wav";
    if (!wav_name.empty()) {
      if (!wav_.Open(wav_name, error)) return false;
      wav_.Release();
      c_.run.wav_path = wav_.TempPath();
    }
    for (const std::string* path : {&c_.video_path, &c_.lossless_path}) {
      if (path->empty()) continue;
      VideoSettings settings = c_.video;
      settings.lossless = path == &c_.lossless_path;
      videos_.push_back(VideoWriter::Open(*path, settings, error));
      if (!videos_.back()) return false;
    }
    return true;
  }

  // A frame of the show (CaptureOptions::on_frame). With --xray the view beside it: one
  // picture for the PNGs and the videos when they have one size.
  void Frame(const hw::Frame& show_frame) {
    if (Failed()) return;
    const hw::Frame frame = Pictures(show_frame);
    if (WantFrames()) {
      if (resampler_) {
        resampler_->Add(frame, [this](const hw::Frame& f) { Save(f); });
      } else {
        Save(frame);
      }
    }
    if (videos_.empty()) return;
    const hw::Frame picture = video_xray_ ? video_xray_->Compose(show_frame) : frame;
    for (auto& video : videos_) {
      if (!video->AddFrame(picture) && error_.empty()) {
        error_ = "cannot write " + video->Path() + ": ffmpeg could not encode the pictures";
      }
    }
  }

  // The screen the program ended on (CaptureOptions::on_final).
  void Final(const hw::Frame& frame) {
    if (Failed()) return;
    hw::Frame final_screen = Pictures(frame);
    const hw::Frame held = video_xray_ ? video_xray_->Compose(frame) : final_screen;
    if (resampler_) final_screen.number = resampler_->Outputs();
    if (WantFrames()) Save(final_screen);
    for (auto& video : videos_) video->Hold(held, 3.0);  // the farewell box stays a while
  }

  // An output has failed: the capture ends (CaptureOptions::stop_now).
  bool Failed() const { return !error_.empty(); }

  // After the run: writes --png last and the videos, renames the sound file when it is
  // wanted, and checks that every frame asked for came. The first failure, or empty.
  std::string Finish(const CaptureResult& result) {
    std::string error;
    if (last_raw_pending_) {
      last_raw_pending_ = false;
      Save(png_xray_->Compose(last_raw_));
    }
    if (!Failed() && !c_.last_png.empty() && !last_frame_.empty()) {
      hw::Frame frame;
      frame.width = last_width_;
      frame.height = last_height_;
      frame.pixels = last_frame_.data();
      if (!png_.Write(frame, c_.last_png, &error)) error_ = error;
    }
    if (!Failed() && !result.error.empty()) {
      // The sound file could not be written whole: it is named as the user named it.
      error_ = "cannot write " + wav_.Path() + " (is the disk full?)";
    }
    if (!Failed() && result.retraces < c_.run.from) {
      error_ = "the show ended at retrace " + std::to_string(result.retraces) + ", before --from " +
               std::to_string(c_.run.from);
    }
    for (auto& video : videos_) {
      if (!Failed() && !video->Finish(wav_.TempPath(), &error)) error_ = error;
    }
    videos_.clear();
    if (keep_wav_ && !Failed() && !wav_.Commit(&error)) error_ = error;
    wav_.Abandon();
    for (const auto& [n, file] : c_.pngs) {
      if (!Failed() && !written_.count(n)) {
        error_ = "frame " + std::to_string(n) + " never came: the show ended at retrace " +
                 std::to_string(result.retraces) + " (" + file + " not written)";
      }
    }
    return error_;
  }

 private:
  bool WantFrames() const { return !c_.pngs.empty() || c_.every > 0 || !c_.last_png.empty(); }

  // The PNGs' picture of a frame (the videos' too, unless they have a size of their own):
  // with --xray, the view beside it, made only for a frame that is written.
  hw::Frame Pictures(const hw::Frame& frame) {
    if (!png_xray_) return frame;
    const int64_t n = static_cast<int64_t>(frame.number);
    const bool written = resampler_ || c_.pngs.count(n) || (c_.every > 0 && n % c_.every == 0) ||
                         (!videos_.empty() && !video_xray_);
    if (written) {
      last_raw_pending_ = false;
      return png_xray_->Compose(frame);
    }
    if (!c_.last_png.empty()) {
      // For --png last when the capture stops here: the view is made at the end.
      hw::Frame raw = frame;
      raw.rows_same = nullptr;
      raw.same_as_before = false;
      last_raw_ = raw;
      last_raw_pixels_.assign(frame.pixels,
                              frame.pixels + static_cast<size_t>(frame.width) * frame.height);
      last_raw_.pixels = last_raw_pixels_.data();
      last_raw_pending_ = true;
    }
    return frame;
  }

  // A frame for the PNGs: --png's, --png-every's, and the last one for --png last.
  void Save(const hw::Frame& frame) {
    if (Failed()) return;
    std::string error;
    const int64_t number = static_cast<int64_t>(frame.number);
    auto it = c_.pngs.find(number);
    if (it != c_.pngs.end()) {
      if (!png_.Write(frame, it->second, &error)) error_ = error;
      written_.insert(number);
    }
    if (c_.every > 0 && number % c_.every == 0 && !Failed()) {
      char name[64];
      std::snprintf(name, sizeof name, "/frame-%06lld", static_cast<long long>(number));
      if (!png_.Write(frame, c_.every_dir + name + ".png", &error)) error_ = error;
    }
    if (!c_.last_png.empty() && !last_raw_pending_) {
      last_frame_.assign(frame.pixels,
                         frame.pixels + static_cast<size_t>(frame.width) * frame.height);
      last_width_ = frame.width;
      last_height_ = frame.height;
    }
  }

  CaptureCommand& c_;
  std::unique_ptr<xray::Xray> xray_;
  std::unique_ptr<XrayComposer> png_xray_, video_xray_;
  hw::Frame last_raw_;  // --xray: the last frame, not yet composed (for --png last)
  std::vector<uint32_t> last_raw_pixels_;
  bool last_raw_pending_ = false;
  FramePngWriter png_;
  std::unique_ptr<host::FrameResampler> resampler_;
  std::set<int64_t> written_;  // the --png frames written
  std::vector<uint32_t> last_frame_;
  int last_width_ = 0, last_height_ = 0;
  host::OutputFile wav_;  // the sound for --wav, and for the videos
  bool keep_wav_ = false;
  std::vector<std::unique_ptr<VideoWriter>> videos_;
  std::string error_;  // the first output that failed
};

// The summary on standard output. False when it could not be written whole.
bool PrintSummary(const CaptureResult& result) {
  host::JsonWriter json(2, 2);  // the marks one a line
  json.BeginObject()
      .Member("retraces", result.retraces)
      .Member("exit_code", result.exit_code)
      .Member("stopped", result.stopped)
      .Member("clock", result.clock)
      .Member("console", result.console)
      .Key("marks")
      .BeginArray();
  for (const TimelineMark& mark : result.marks) {
    json.BeginObject().Member("name", mark.name).Member("retrace", mark.retrace).EndObject();
  }
  json.EndArray().EndObject();
  std::fputs(json.Text().c_str(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace

int RunCaptureCommand(CaptureCommand& c) {
  CaptureFiles files(c);
  std::string error;
  if (!files.Open(&error)) return CaptureFail(kExitOutputFailed, error);
  const std::unique_ptr<Progress> progress = MakeProgress(c);
  c.run.echo_console = !c.summary;
  c.run.on_frame = [&](const hw::Frame& frame) {
    if (progress) progress->At(frame.number);
    files.Frame(frame);
  };
  c.run.on_final = [&](const hw::Frame& frame) { files.Final(frame); };
  c.run.stop_now = [&] { return files.Failed(); };

  const CaptureResult result = RunCapture(c.run);
  if (progress) progress->Clear();
  std::string write_error = files.Finish(result);
  if (c.summary && !PrintSummary(result) && write_error.empty())
    write_error =
        std::string("cannot write the summary to standard output: ") + std::strerror(errno);
  if (!write_error.empty()) CaptureFail(kExitOutputFailed, write_error);
  if (result.exit_code != kExitShowEnded) return result.exit_code;
  return write_error.empty() ? kExitShowEnded : kExitOutputFailed;
}
