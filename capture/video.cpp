#include "capture/video.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hardware/pc.h"
#include "host/vector_clones.h"

namespace {

// x264's fastest preset keeps up with the show on two cores, noise included; arithmetic
// coding and the 8x8 transform (with intra 8x8 and 4x4 blocks) cost a fifth more time and
// buy most of the quality of the slower presets back. The rate cap keeps the noise of the
// intro from taking most of the file; under it the pictures are coded at constant quality.
const std::vector<std::string> kH264Args = {
    "-c:v",      "libx264",      "-preset",
    "ultrafast", "-x264-params", "cabac=1:8x8dct=1:partitions=i8x8,i4x4",
    "-crf",      "22",           "-maxrate",
    "16M",       "-bufsize",     "32M",
    "-g",        "120"};

// Runs a program with arguments (no shell); with `stdin_fd` out, a pipe to its input.
int Spawn(const std::vector<std::string>& args, int* stdin_fd) {
  int fds[2] = {-1, -1};
  if (stdin_fd && pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      // ffmpeg's chatter and its errors stay off our output: we report in a line of ours.
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    // ffmpeg reads keys from its input: without the pipe, it gets nothing, rather than
    // what was meant for the shell or a script that runs the capture.
    if (stdin_fd) {
      dup2(fds[0], 0);
    } else {
      const int none = open("/dev/null", O_RDONLY);
      if (none >= 0) dup2(none, 0);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (stdin_fd) {
    close(fds[0]);
    *stdin_fd = fds[1];
  }
  return pid;
}

int WaitFor(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// ffmpeg's name of the container for the file's extension (the file is written under a
// temporary name, which tells ffmpeg nothing).
const char* Container(const std::string& path) {
  if (EndsWith(path, ".mkv")) return "matroska";
  if (EndsWith(path, ".mov")) return "mov";
  return "mp4";
}

// BT.709 at limited range, in 65,536ths.
constexpr int kYr = 11966, kYg = 40254, kYb = 4064;
constexpr int kUr = -1649, kUg = -5547, kUb = 7196;  // a quarter: for the sum of 4 pixels
constexpr int kVr = 7196, kVg = -6536, kVb = -660;

VORTALO_VECTOR_CLONES
void LumaRow(const uint32_t* __restrict s, uint8_t* __restrict y, int width) {
  for (int x = 0; x < width; ++x) {
    const int r = (s[x] >> 16) & 255, g = (s[x] >> 8) & 255, b = s[x] & 255;
    y[x] = static_cast<uint8_t>(((kYr * r + kYg * g + kYb * b + 32768) >> 16) + 16);
  }
}

VORTALO_VECTOR_CLONES
void ChromaRow(const uint32_t* __restrict a, const uint32_t* __restrict b, uint8_t* __restrict u,
               uint8_t* __restrict v, int half) {
  for (int x = 0; x < half; ++x) {
    const uint32_t p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
    const int r = static_cast<int>(((p0 >> 16) & 255) + ((p1 >> 16) & 255) + ((p2 >> 16) & 255) +
                                   ((p3 >> 16) & 255));
    const int g = static_cast<int>(((p0 >> 8) & 255) + ((p1 >> 8) & 255) + ((p2 >> 8) & 255) +
                                   ((p3 >> 8) & 255));
    const int bl = static_cast<int>((p0 & 255) + (p1 & 255) + (p2 & 255) + (p3 & 255));
    u[x] = static_cast<uint8_t>(((kUr * r + kUg * g + kUb * bl + 32768) >> 16) + 128);
    v[x] = static_cast<uint8_t>(((kVr * r + kVg * g + kVb * bl + 32768) >> 16) + 128);
  }
}

}  // namespace

const char* const kVideoEncoderText =
    "x264 ultrafast with CABAC and the 8x8 transform, CRF 22 capped at 16 Mbit/s";

void RgbToI420(const uint32_t* rgb, int width, int height, int first, int last, uint8_t* yuv) {
  first = std::max(0, first & ~1);
  last = std::min(height, (last + 1) & ~1);
  const size_t luma = static_cast<size_t>(width) * height;
  const int half = width / 2;
  uint8_t* u = yuv + luma;
  uint8_t* v = u + luma / 4;
  for (int y = first; y < last; y += 2) {
    const uint32_t* a = rgb + static_cast<size_t>(y) * width;
    const uint32_t* b = a + width;
    LumaRow(a, yuv + static_cast<size_t>(y) * width, width);
    LumaRow(b, yuv + static_cast<size_t>(y + 1) * width, width);
    ChromaRow(a, b, u + static_cast<size_t>(y / 2) * half, v + static_cast<size_t>(y / 2) * half,
              half);
  }
}

std::unique_ptr<VideoWriter> VideoWriter::Open(const std::string& path,
                                               const VideoSettings& settings, std::string* error) {
  signal(SIGPIPE, SIG_IGN);
  if (WaitFor(Spawn({"ffmpeg", "-loglevel", "quiet", "-version"}, nullptr)) != 0) {
    *error = "--video and --lossless need ffmpeg, which is not installed (apt-get install ffmpeg)";
    return nullptr;
  }
  std::unique_ptr<VideoWriter> w(new VideoWriter);
  w->settings_ = settings;
  if (settings.lossless) {
    w->settings_.width = kLosslessWidth;
    w->settings_.height = kLosslessHeight;
    w->settings_.rate_millihz = 0;
  }
  w->path_ = path;
  // The final file's temporary name holds the pictures until the sound joins them.
  if (!w->out_.Open(path, error)) return nullptr;
  w->out_.Release();
  w->pictures_ = w->out_.TempPath() + ".pictures";
  if (w->settings_.rate_millihz > 0) {
    w->resampler_ = std::make_unique<host::FrameResampler>(w->settings_.rate_millihz,
                                                           host::FrameResampler::Mode::kBlend);
  }
  const int width = w->settings_.width, height = w->settings_.height;
  w->scaled_.resize(static_cast<size_t>(width) * height);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> args = {"ffmpeg", "-y", "-loglevel", "quiet", "-f", "rawvideo"};
  if (settings.lossless) {
    // Every frame whole: the bytes are blue, green, red and an unused one, as we hold them.
    args.insert(args.end(),
                {"-pix_fmt",  "bgr0", "-s",       size, "-r",      w->RateText(), "-i",      "-",
                 "-c:v",      "ffv1", "-level",   "3",  "-g",      "1",           "-slices", "4",
                 "-slicecrc", "1",    "-threads", "2",  "-aspect", "4:3"});
  } else if (settings.earlier_pipeline) {
    args.insert(args.end(), {"-pix_fmt", "bgra", "-s", size, "-r", w->RateText(), "-i", "-"});
    if (settings.reference) {
      args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
    } else {
      args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-maxrate",
                               "12M", "-bufsize", "24M", "-g", "120"});
    }
    args.insert(args.end(), {"-pix_fmt", "yuv420p"});
  } else {
    w->yuv_.resize(static_cast<size_t>(width) * height * 3 / 2);
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-s", size, "-r", w->RateText(), "-i", "-"});
    if (settings.reference) {
      args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
    } else {
      args.insert(args.end(), kH264Args.begin(), kH264Args.end());
    }
    args.insert(args.end(), {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                             "bt709", "-color_range", "tv"});
  }
  args.insert(args.end(), {"-f", "matroska", w->pictures_});
  w->pid_ = Spawn(args, &w->pipe_fd_);
  if (w->pid_ < 0) {
    *error = "cannot start ffmpeg";
    return nullptr;
  }
  return w;
}

VideoWriter::~VideoWriter() {
  if (pipe_fd_ >= 0) close(pipe_fd_);
  if (pid_ > 0) WaitFor(pid_);
  if (!pictures_.empty()) std::remove(pictures_.c_str());
}

std::string VideoWriter::RateText() const {
  if (settings_.rate_millihz > 0) return std::to_string(settings_.rate_millihz) + "/1000";
  return std::to_string(kCharClock) + "/" + std::to_string(kCharsPerFrame);
}

double VideoWriter::Seconds() const {
  if (settings_.rate_millihz > 0) return written_ * 1000.0 / settings_.rate_millihz;
  return written_ * static_cast<double>(kCharsPerFrame) / kCharClock;
}

bool VideoWriter::AddFrame(const hw::Frame& frame) {
  if (resampler_) {
    resampler_->Add(frame, [this](const hw::Frame& out) { Write(out); });
  } else {
    Write(frame);
  }
  return !failed_;
}

void VideoWriter::Hold(const hw::Frame& frame, double seconds) {
  const double frames =
      seconds * (settings_.rate_millihz > 0 ? settings_.rate_millihz / 1000.0
                                            : static_cast<double>(kCharClock) / kCharsPerFrame);
  // One scaling; the same picture again costs only the write.
  for (long i = std::lround(frames); i > 0; --i) Write(frame);
}

void VideoWriter::Send(const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0 && !failed_) {
    const ssize_t n = write(pipe_fd_, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return;
    }
    p += n;
    bytes -= static_cast<size_t>(n);
  }
}

void VideoWriter::WriteLossless(const hw::Frame& frame) {
  const int w = settings_.width;
  const int k = w / frame.width;
  if (k * frame.width == w && frame.height == settings_.height) {
    // Each pixel repeated k times across: the show's own pixels, to be read back exactly.
    for (int y = 0; y < frame.height; ++y) {
      const uint32_t* s = frame.pixels + static_cast<size_t>(y) * frame.width;
      uint32_t* d = scaled_.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < frame.width; ++x) std::fill_n(d + x * k, k, s[x]);
    }
  } else {
    scaler_.Scale(frame.pixels, frame.width, frame.height, scaled_.data(), w, settings_.height, w);
  }
  Send(scaled_.data(), scaled_.size() * 4);
}

void VideoWriter::Write(const hw::Frame& frame) {
  if (failed_) return;
  ++written_;
  if (settings_.lossless) {
    WriteLossless(frame);
    return;
  }
  const int w = settings_.width, h = settings_.height;
  // Unchanged rows of the source are neither scaled nor converted again.
  const bool same_size = frame.width == last_width_ && frame.height == last_height_;
  changed_.assign(static_cast<size_t>(frame.height), true);
  const size_t n = static_cast<size_t>(frame.width) * frame.height;
  if (same_size) {
    for (int y = 0; y < frame.height; ++y) {
      const size_t at = static_cast<size_t>(y) * frame.width;
      changed_[y] = std::memcmp(&last_[at], frame.pixels + at, frame.width * 4) != 0;
    }
  }
  last_.assign(frame.pixels, frame.pixels + n);
  last_width_ = frame.width;
  last_height_ = frame.height;
  if (settings_.earlier_pipeline) {
    scaler_.Scale(frame.pixels, frame.width, frame.height, scaled_.data(), w, h, w,
                  same_size ? &changed_ : nullptr);
    Send(scaled_.data(), scaled_.size() * 4);
    return;
  }
  const host::CrispScaler::Rows rows =
      scaler_.Scale(frame.pixels, frame.width, frame.height, scaled_.data(), w, h, w,
                    same_size && yuv_valid_ ? &changed_ : nullptr);
  if (rows.last > rows.first) RgbToI420(scaled_.data(), w, h, rows.first, rows.last, yuv_.data());
  yuv_valid_ = true;
  Send(yuv_.data(), yuv_.size());
}

bool VideoWriter::Finish(const std::string& wav_path, std::string* error) {
  close(pipe_fd_);
  pipe_fd_ = -1;
  const int status = WaitFor(pid_);
  pid_ = -1;
  if (failed_ || status != 0 || written_ == 0) {
    *error = "cannot write " + path_ + ": ffmpeg could not encode the pictures";
    return false;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f", Seconds());
  std::vector<std::string> args = {"ffmpeg",  "-y",  "-loglevel", "quiet", "-i",
                                   pictures_, "-i",  wav_path,    "-map",  "0:v",
                                   "-map",    "1:a", "-c:v",      "copy"};
  if (settings_.lossless) {
    // Every sample as it was: the sound is not cut to the pictures.
    args.insert(args.end(), {"-c:a", "flac", "-f", "matroska"});
  } else {
    // The sound is padded with silence (the held last picture) and cut at the last
    // picture's end, so that both streams end together.
    const std::string fit =
        std::string("aresample=48000,apad=whole_dur=") + seconds + ",atrim=end=" + seconds;
    args.insert(args.end(), {"-af", fit, "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart",
                             "-f", Container(path_)});
  }
  args.push_back(out_.TempPath());
  const int mux = WaitFor(Spawn(args, nullptr));
  std::remove(pictures_.c_str());
  if (mux != 0) {
    *error = "cannot write " + path_ + ": ffmpeg could not join the pictures and the sound";
    out_.Abandon();
    return false;
  }
  return out_.Commit(error);
}
