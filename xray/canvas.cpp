/*
 * Paints rectangles, frames and code page 437 glyph text straight into a Canvas's pixel rows. Each
 * write is clipped to the canvas's width and height, so callers may pass shapes that run off an
 * edge.
 */
#include "xray/canvas.h"

#include <algorithm>

#include "hardware/font.h"

namespace xray {

void Canvas::Fill(int x, int y, int w, int h, uint32_t colour) const {
  // Clipped to the canvas: Fill(-5, 10, 20, 3) on a canvas 100 wide paints x 0 to 14 on rows 10 to
  // 12.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
  for (int yy = y0; yy < y1; ++yy) {
    std::fill(pixels + static_cast<size_t>(yy) * width + x0,
              pixels + static_cast<size_t>(yy) * width + x1, colour);
  }
}

void Canvas::Frame(int x, int y, int w, int h, int thick, uint32_t colour) const {
  Fill(x, y, w, thick, colour);
  Fill(x, y + h - thick, w, thick, colour);
  Fill(x, y, thick, h, colour);
  Fill(x + w - thick, y, thick, h, colour);
}

int Canvas::Text(int x, int y, std::string_view text, uint32_t colour, int scale,
                 int max_chars) const {
  const int n = std::min(static_cast<int>(text.size()), max_chars);
  const int gw = 8 * scale;
  for (int i = 0; i < n; ++i, x += gw) {
    // Glyphs only move right, so once one starts past the right or bottom edge none of the rest
    // can show. Glyphs wholly off the left or top are skipped but still advance x.
    if (x >= width || y >= height) break;
    if (x + gw <= 0 || y + 16 * scale <= 0) continue;
    const uint8_t* glyph = hw::kCp437Font[static_cast<uint8_t>(text[static_cast<size_t>(i)])];
    for (int py = std::max(0, -y); py < 16 * scale && y + py < height; ++py) {
      const uint8_t bits = glyph[py / scale];
      if (!bits) continue;
      uint32_t* row = pixels + static_cast<size_t>(y + py) * width;
      for (int px = std::max(0, -x); px < gw && x + px < width; ++px) {
        // Bit 7 is the leftmost pixel, and each font bit and row repeat scale times: at scale 2,
        // px 0 and 1 both test 0x80.
        if (bits & (0x80 >> (px / scale))) row[x + px] = colour;
      }
    }
  }
  return x;
}

}  // namespace xray
