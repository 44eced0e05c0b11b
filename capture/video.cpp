#include "capture/video.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr const char* kSize = "640x480";

// Runs a program with arguments (no shell); with `stdin_fd` out, a pipe to its input.
int Spawn(const std::vector<std::string>& args, int* stdin_fd) {
  int fds[2] = {-1, -1};
  if (stdin_fd && pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);  // ffmpeg's chatter stays off our output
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

std::unique_ptr<VideoWriter> VideoWriter::Open(const std::string& path, std::string* error) {
  signal(SIGPIPE, SIG_IGN);
  if (WaitFor(Spawn({"ffmpeg", "-loglevel", "quiet", "-version"}, nullptr)) != 0) {
    *error = "--video needs ffmpeg, which is not installed (apt-get install ffmpeg)";
    return nullptr;
  }
  std::unique_ptr<VideoWriter> w(new VideoWriter);
  w->path_ = path;
  w->temp_ = path + ".pictures.mkv";
  w->pid_ = Spawn(
      {"ffmpeg",  "-y",       "-loglevel", "error",  "-f",       "rawvideo", "-pix_fmt", "bgra",
       "-s",      kSize,      "-r",        "70.086", "-i",       "-",        "-c:v",     "libx264",
       "-preset", "veryfast", "-crf",      "18",     "-pix_fmt", "yuv420p",  w->temp_},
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
}

void VideoWriter::AddFrame(const hw::Frame& frame) {
  if (failed_) return;
  static std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const uint32_t* src =
        frame.pixels + static_cast<size_t>(y * frame.height / kHeight) * frame.width;
    uint32_t* dst = out.data() + static_cast<size_t>(y) * kWidth;
    for (int x = 0; x < kWidth; ++x) dst[x] = src[x * frame.width / kWidth] | 0xFF000000u;
  }
  const char* p = reinterpret_cast<const char*>(out.data());
  size_t left = out.size() * 4;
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
  if (failed_ || status != 0) {
    *error = "ffmpeg could not encode the pictures";
    std::remove(temp_.c_str());
    return false;
  }
  const int mux = WaitFor(Spawn({"ffmpeg", "-y", "-loglevel", "error", "-i", temp_, "-i", wav_path,
                                 "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-shortest", path_},
                                nullptr));
  std::remove(temp_.c_str());
  if (mux != 0) {
    *error = "ffmpeg could not join pictures and sound into " + path_;
    return false;
  }
  return true;
}
