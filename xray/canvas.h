// Drawing into 0xAARRGGBB pixels (opaque: alpha FFh) for the x-ray panel: boxes and text in
// the 8x16 font of the text mode and the on-screen display (hardware/font.h), enlarged by a
// whole number.
#pragma once

#include <cstdint>
#include <string_view>

namespace xray {

inline constexpr uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

struct Canvas {
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;  // the rows are `width` pixels apart

  // The rectangle, cut to the canvas.
  void Fill(int x, int y, int w, int h, uint32_t colour) const;
  // A frame one `thick` wide just inside the rectangle.
  void Frame(int x, int y, int w, int h, int thick, uint32_t colour) const;
  // Text in code page 437 from (x, y), each glyph 8 x 16 pixels `scale` times over, its ink
  // only (the background stays); at most `max_chars` glyphs. Returns the x after the last.
  int Text(int x, int y, std::string_view text, uint32_t colour, int scale,
           int max_chars = 1 << 20) const;
};

}  // namespace xray
