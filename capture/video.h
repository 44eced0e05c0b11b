// Video of a capture through ffmpeg, run as an external program when it is installed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hardware/machine.h"
#include "host/resample.h"
#include "host/scaler.h"

struct VideoSettings {
  int width = 1440, height = 1080;  // every frame scaled crisply to this size
  int64_t rate_millihz = 60'000;    // frames per 1,000 s, blended; 0: the show's own frames
};

class VideoWriter {
 public:
  // Null with a reason when ffmpeg cannot be started.
  static std::unique_ptr<VideoWriter> Open(const std::string& path, const VideoSettings& settings,
                                           std::string* error);
  ~VideoWriter();
  // The next frame of the show.
  void AddFrame(const hw::Frame& frame);
  // The picture the show ended on, held for `seconds`.
  void Hold(const hw::Frame& frame, double seconds);
  // Joins the pictures with the sound in `wav_path` (silence added or cut so that both end
  // together) into the final file.
  bool Finish(const std::string& wav_path, std::string* error);

 private:
  VideoWriter() = default;
  void Write(const hw::Frame& frame);
  std::string RateText() const;  // the frame rate as ffmpeg reads it
  double Seconds() const;        // length of the pictures written

  VideoSettings settings_;
  std::unique_ptr<hw::FrameResampler> resampler_;
  hw::CrispScaler scaler_;
  std::vector<uint32_t> scaled_, last_;
  std::vector<bool> changed_;
  int last_width_ = 0, last_height_ = 0;
  uint64_t written_ = 0;  // video frames sent to the encoder
  std::string path_, temp_;
  int pipe_fd_ = -1;
  int pid_ = -1;
  bool failed_ = false;
};
