// Frames of a capture as PNG files, whole or not at all (written through host::OutputFile),
// at the show's own pixels or enlarged as the video is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/machine.h"
#include "host/scaler.h"

class FramePngWriter {
 public:
  // `width` x `height`: the size of the pictures, scaled crisply as the video is; 0 x 0:
  // the show's own pixels.
  FramePngWriter(int width, int height) : width_(width), height_(height) {}
  // Writes `frame` to `path`. False with one line naming the file and the reason.
  bool Write(const hw::Frame& frame, const std::string& path, std::string* error);

 private:
  int width_, height_;
  host::CrispScaler scaler_;
  std::vector<uint32_t> scaled_;
};
