#include "capture/xray_frame.h"

#include <algorithm>
#include <cstring>

namespace {

int PanelScale(int height) { return height >= 1800 ? 2 : 1; }

// The frame's share: 4:3 at the top, as tall as the picture allows with the raster
// timeline's band of blanking lines below it, or less when the panel would get too little.
void PictureSize(int width, int height, int* w, int* h) {
  const int band = xray::BlankBandHeight(PanelScale(height));
  *w = std::min((height - band) * 4 / 3, width - kXrayPanelMinWidth) & ~1;
  *h = std::min(height - band, *w * 3 / 4) & ~1;
}

}  // namespace

std::string CheckXraySize(const char* name, int width, int height) {
  int w = 0, h = 0;
  PictureSize(width, height, &w, &h);
  if (w >= 320 && h >= 240) return "";
  return std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height) +
         " leaves too little room for the frame (320x240 at least) beside the x-ray panel (" +
         std::to_string(kXrayPanelMinWidth) + " pixels): give one such as 1920x1080 or 1280x720";
}

XrayComposer::XrayComposer(xray::Xray& view, int width, int height)
    : view_(view), width_(width), height_(height) {
  PictureSize(width, height, &picture_w_, &picture_h_);
  picture_y_ = 0;
  scaled_.assign(static_cast<size_t>(picture_w_) * picture_h_, 0);
  pixels_.assign(static_cast<size_t>(width) * height, 0);
}

hw::Frame XrayComposer::Compose(const hw::Frame& frame) {
  // The frame, scaled as the video scales it: only its changed rows when the marks say so.
  // The marks tell of the frame before: they hold when that was the last one composed.
  const bool same_size =
      frame.width == last_w_ && frame.height == last_h_ && frame.number == last_number_ + 1;
  const std::vector<bool>* changed = nullptr;
  if (same_size && frame.same_as_before) {
    changed_.assign(static_cast<size_t>(frame.height), false);
    changed = &changed_;
  } else if (same_size && frame.rows_same) {
    changed_.assign(static_cast<size_t>(frame.height), false);
    for (int y = 0; y < frame.height; ++y) changed_[static_cast<size_t>(y)] = !frame.rows_same[y];
    changed = &changed_;
  }
  const host::CrispScaler::Rows rows =
      scaler_.Scale(frame.pixels, frame.width, frame.height, scaled_.data(), picture_w_, picture_h_,
                    picture_w_, changed);
  last_w_ = frame.width;
  last_h_ = frame.height;
  last_number_ = frame.number;
  for (int y = rows.first; y < rows.last; ++y) {
    std::memcpy(&pixels_[static_cast<size_t>(picture_y_ + y) * width_],
                &scaled_[static_cast<size_t>(y) * picture_w_], sizeof(uint32_t) * picture_w_);
  }

  xray::PanelSize size;
  size.width = width_ - picture_w_;
  size.height = height_;
  size.scale = PanelScale(height_);
  size.strip_top = picture_y_;
  size.strip_height = picture_h_;
  const xray::PanelImage panel = view_.Picture(size);
  for (int y = panel.changed_first; y < panel.changed_last; ++y) {
    const uint32_t* from = panel.pixels + static_cast<size_t>(y) * panel.width;
    uint32_t* to = &pixels_[static_cast<size_t>(y) * width_ + picture_w_];
    for (int x = 0; x < panel.width; ++x) to[x] = from[x] & 0x00FFFFFF;
  }
  hw::Frame out = frame;
  out.width = width_;
  out.height = height_;
  out.pixels = pixels_.data();
  out.same_as_before = false;
  out.rows_same = nullptr;
  return out;
}
