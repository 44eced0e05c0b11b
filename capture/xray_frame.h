// A capture's picture with the x-ray view beside it (--xray): the show's frame at 4:3 as
// tall as the picture allows, on its left, and the x-ray panel in the width left over, its
// raster timeline as tall as the frame beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/machine.h"
#include "host/scaler.h"
#include "xray/xray.h"

// The least width the panel gets.
inline constexpr int kXrayPanelMinWidth = 320;

// Empty when a picture of `width` x `height` leaves the panel room beside the frame at 4:3;
// else why not ("NAME WxH leaves the x-ray panel ...").
std::string CheckXraySize(const char* name, int width, int height);

class XrayComposer {
 public:
  XrayComposer(xray::Xray& view, int width, int height);
  // `frame` with the panel beside it, as the view saw it last (it was handed the frame
  // just before). Good until the next call.
  hw::Frame Compose(const hw::Frame& frame);

 private:
  xray::Xray& view_;
  int width_, height_;
  int picture_w_, picture_h_, picture_y_;
  host::CrispScaler scaler_;
  std::vector<uint32_t> scaled_, pixels_;
  std::vector<bool> changed_;
  int last_w_ = 0, last_h_ = 0;
  uint64_t last_number_ = UINT64_MAX - 1;
};
