/*
 * Writes a capture frame as a PNG, first scaling it crisply into a reused buffer when a target
 * size is set and differs from the frame's.
 */
#include "capture/frame_png.h"

#include "host/screenshot.h"

bool FramePngWriter::Write(const hw::Frame& frame, const std::string& path, std::string* error) {
  hw::Frame picture = frame;
  // A width of 0, or a frame already at the target size, is written as it came, with no copy or
  // scaling.
  if (width_ > 0 && (width_ != frame.width || height_ != frame.height)) {
    scaled_.resize(static_cast<size_t>(width_) * height_);
    scaler_.Scale(frame.pixels, frame.width, frame.height, scaled_.data(), width_, height_, width_);
    picture.width = width_;
    picture.height = height_;
    picture.pixels = scaled_.data();
  }
  return host::WriteFramePng(picture, path, error);
}
