/*
 * Each shown frame is taken into seen_ by TakeSeen, together with the writes recorder_ kept, and
 * every picture and line text is then drawn from seen_ alone.
 */
#include "xray/xray.h"

#include <algorithm>

namespace xray {

void Xray::Shown(const hw::Frame& frame, const ViewerState& state) {
  TakeSeen(seen_, frame, state, recorder_);
}

PanelImage Xray::Picture(int width, int scale) {
  PanelSize size;
  size.width = width;
  size.scale = scale;
  return Picture(size);
}

PanelImage Xray::Picture(const PanelSize& size) { return panel_.Draw(seen_, size, pointed_); }

PanelImage Xray::MemoryPicture(int width, int height, int scale, bool update) {
  return update ? panel_.DrawMemory(seen_, width, height, scale) : panel_.LastMemory();
}

// Any line outside 0..kLinesPerFrame-1 becomes -1, meaning none pointed at.
void Xray::Point(int line) { pointed_ = line >= 0 && line < kLinesPerFrame ? line : -1; }

std::string Xray::LineText(int line) const { return xray::LineText(seen_.writes, line); }

// Pixels hold red, green and blue in their low 24 bits, so 0x3F0C00 becomes 63,12,0,255; the top
// byte is dropped and alpha is always opaque.
void CopyRgba(const PanelImage& image, std::vector<uint8_t>& rgba) {
  const size_t n = static_cast<size_t>(image.width) * image.height;
  rgba.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = image.pixels[i];
    rgba[i * 4] = static_cast<uint8_t>(p >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(p);
    rgba[i * 4 + 3] = 0xFF;
  }
}

}  // namespace xray
