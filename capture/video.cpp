#include "capture/video.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hardware/pc.h"

namespace {

// Runs a program with arguments (no shell); with `stdin_fd` out, a pipe to its input.
int Spawn(const std::vector<std::string>& args, int* stdin_fd) {
  int fds[2] = {-1, -1};
  if (stdin_fd && pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      // ffmpeg's chatter and its errors stay off our output: we report in a line of ours.
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    if (stdin_fd) {
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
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

}  // namespace

std::unique_ptr<VideoWriter> VideoWriter::Open(const std::string& path,
                                               const VideoSettings& settings, std::string* error) {
  signal(SIGPIPE, SIG_IGN);
  if (WaitFor(Spawn({"ffmpeg", "-loglevel", "quiet", "-version"}, nullptr)) != 0) {
    *error = "--video needs ffmpeg, which is not installed (apt-get install ffmpeg)";
    return nullptr;
  }
  std::unique_ptr<VideoWriter> w(new VideoWriter);
  w->settings_ = settings;
  w->path_ = path;
  w->temp_ = path + ".pictures.mkv";
  if (settings.rate_millihz > 0) {
    w->resampler_ = std::make_unique<hw::FrameResampler>(settings.rate_millihz,
                                                         hw::FrameResampler::Mode::kBlend);
  }
  w->scaled_.resize(static_cast<size_t>(settings.width) * settings.height);
  const std::string size = std::to_string(settings.width) + "x" + std::to_string(settings.height);
  // The noise of the intro changes every pixel of every frame: a quality target with a cap
  // on the bit rate keeps it from taking most of the file.
  w->pid_ = Spawn({"ffmpeg",   "-y",   "-loglevel", "quiet",   "-f",       "rawvideo",
                   "-pix_fmt", "bgra", "-s",        size,      "-r",       w->RateText(),
                   "-i",       "-",    "-c:v",      "libx264", "-preset",  "veryfast",
                   "-crf",     "20",   "-maxrate",  "12M",     "-bufsize", "24M",
                   "-g",       "120",  "-pix_fmt",  "yuv420p", w->temp_},
                  &w->pipe_fd_);
  if (w->pid_ < 0) {
    *error = "cannot start ffmpeg";
    return nullptr;
  }
  return w;
}

VideoWriter::~VideoWriter() {
  if (pipe_fd_ >= 0) close(pipe_fd_);
  if (pid_ > 0) WaitFor(pid_);
  if (!temp_.empty()) std::remove(temp_.c_str());
}

std::string VideoWriter::RateText() const {
  if (settings_.rate_millihz > 0) return std::to_string(settings_.rate_millihz) + "/1000";
  return std::to_string(kCharClock) + "/" + std::to_string(kCharsPerFrame);
}

double VideoWriter::Seconds() const {
  if (settings_.rate_millihz > 0) return written_ * 1000.0 / settings_.rate_millihz;
  return written_ * static_cast<double>(kCharsPerFrame) / kCharClock;
}

void VideoWriter::AddFrame(const hw::Frame& frame) {
  if (resampler_) {
    resampler_->Add(frame, [this](const hw::Frame& out) { Write(out); });
  } else {
    Write(frame);
  }
}

void VideoWriter::Hold(const hw::Frame& frame, double seconds) {
  const double frames =
      seconds * (settings_.rate_millihz > 0 ? settings_.rate_millihz / 1000.0
                                            : static_cast<double>(kCharClock) / kCharsPerFrame);
  // One scaling; the same picture again costs only the write.
  for (long i = std::lround(frames); i > 0; --i) Write(frame);
}

void VideoWriter::Write(const hw::Frame& frame) {
  if (failed_) return;
  const int w = settings_.width, h = settings_.height;
  // Unchanged rows of the source are not scaled again.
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
  scaler_.Scale(frame.pixels, frame.width, frame.height, scaled_.data(), w, h, w,
                same_size ? &changed_ : nullptr);
  ++written_;
  // ffmpeg reads the bytes as blue, green, red, alpha: the alpha byte is not used.
  const char* p = reinterpret_cast<const char*>(scaled_.data());
  size_t left = scaled_.size() * 4;
  while (left > 0) {
    const ssize_t n = write(pipe_fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

bool VideoWriter::Finish(const std::string& wav_path, std::string* error) {
  close(pipe_fd_);
  pipe_fd_ = -1;
  const int status = WaitFor(pid_);
  pid_ = -1;
  if (failed_ || status != 0 || written_ == 0) {
    *error = "ffmpeg could not encode the pictures of " + path_;
    return false;
  }
  // The sound is padded with silence (the held last picture) and cut at the last picture's
  // end, so that both streams end together.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f", Seconds());
  const std::string fit =
      std::string("aresample=48000,apad=whole_dur=") + seconds + ",atrim=end=" + seconds;
  const int mux = WaitFor(
      Spawn({"ffmpeg", "-y",  "-loglevel", "quiet", "-i",        temp_,        "-i",  wav_path,
             "-map",   "0:v", "-map",      "1:a",   "-c:v",      "copy",       "-af", fit,
             "-c:a",   "aac", "-b:a",      "192k",  "-movflags", "+faststart", path_},
            nullptr));
  if (mux != 0) {
    *error = "ffmpeg could not join pictures and sound into " + path_;
    return false;
  }
  return true;
}
