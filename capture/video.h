// Video of a capture through ffmpeg, run as an external program when it is installed.
#pragma once

#include <memory>
#include <string>

#include "hardware/machine.h"

class VideoWriter {
 public:
  // Null with a reason when ffmpeg cannot be started.
  static std::unique_ptr<VideoWriter> Open(const std::string& path, std::string* error);
  ~VideoWriter();
  // Every frame is scaled to 640x480 (4:3).
  void AddFrame(const hw::Frame& frame);
  // Joins the pictures with the sound in `wav_path` into the final file.
  bool Finish(const std::string& wav_path, std::string* error);

 private:
  VideoWriter() = default;
  std::string path_, temp_;
  int pipe_fd_ = -1;
  int pid_ = -1;
  bool failed_ = false;
};
