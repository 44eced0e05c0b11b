/*
 * Holds one message together with the time it was shown and whether it is held. From these it
 * derives an opacity that stays full and then fades out linearly. Picture draws the message in the
 * 8×16 font on a translucent box, scaled, and keeps the image until the text or scale changes. The
 * version is bumped only on a redraw. BlendImage mixes the top-left part of such an image onto a
 * 32-bit destination, using each pixel's alpha times an overall alpha.
 */
#include "host/osd.h"

#include <algorithm>

#include "hardware/font.h"

namespace host {

namespace {

constexpr uint32_t kBox = 0xA0000000;    // black, about 60 % opaque
constexpr uint32_t kInk = 0xFFFFFFFF;    // white
constexpr uint32_t kShade = 0xFF000000;  // a shadow below and right of each stroke

}  // namespace

void Osd::Show(const std::string& text, bool hold, int64_t now_ns) {
  text_ = text;
  hold_ = hold;
  shown_ns_ = now_ns;
}

int Osd::Alpha(int64_t now_ns) const {
  if (text_.empty()) return 0;
  if (hold_) return 255;
  const int64_t age = now_ns - shown_ns_;
  if (age < kShowNs) return 255;
  if (age >= kShowNs + kFadeNs) return 0;
  // Halfway through the fade, the opacity comes out at about 128.
  return static_cast<int>(255 - (age - kShowNs) * 255 / kFadeNs);
}

Osd::Image Osd::Picture(int scale) {
  // When neither text nor scale has changed, the cached pixels are returned with the same version.
  if (text_ != image_text_ || scale != image_scale_) {
    image_text_ = text_;
    image_scale_ = scale;
    ++version_;
    const int pad = 4 * scale;
    const int n = static_cast<int>(text_.size());
    // For example, 5 characters at scale 2 give a pad of 8, a width of 5·16+16 = 96 and a height
    // of 32+16 = 48.
    width_ = n * 8 * scale + 2 * pad;
    height_ = 16 * scale + 2 * pad;
    pixels_.assign(static_cast<size_t>(width_) * height_, kBox);
    for (int i = 0; i < n; ++i) {
      const uint8_t c = static_cast<uint8_t>(text_[i]);
      for (int gy = 0; gy < 16; ++gy) {
        const uint8_t bits = hw::kCp437Font[c][gy];
        for (int gx = 0; gx < 8; ++gx) {
          if (!(bits & (0x80 >> gx))) continue;
          const int x0 = pad + (i * 8 + gx) * scale, y0 = pad + gy * scale;
          for (int y = 0; y < scale; ++y) {
            uint32_t* row = &pixels_[static_cast<size_t>(y0 + y) * width_];
            for (int x = 0; x < scale; ++x) {
              row[x0 + x] = kInk;
              // The shadow, where no stroke is (strokes are drawn left to right, top down).
              if (y0 + y + scale < height_ && x0 + x + scale < width_) {
                uint32_t& s =
                    pixels_[static_cast<size_t>(y0 + y + scale) * width_ + x0 + x + scale];
                if (s != kInk) s = kShade;
              }
            }
          }
        }
      }
    }
  }
  return {width_, height_, pixels_.data(), version_};
}

void BlendImage(const uint32_t* image, int w, int cut_w, int cut_h, int alpha, uint32_t* dst,
                int pitch) {
  for (int y = 0; y < cut_h; ++y) {
    const uint32_t* s = image + static_cast<size_t>(y) * w;
    uint32_t* d = dst + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < cut_w; ++x) {
      // The source alpha is scaled by the overall alpha and rounded. The box (0xA0 = 160) at alpha
      // 128 gives (20480+127)/255 = 80.
      const uint32_t a = ((s[x] >> 24) * static_cast<uint32_t>(alpha) + 127) / 255;
      if (a == 0) continue;
      // The two weights sum to 256, so >>8 divides exactly. At a = 255, v is 0 and the source
      // replaces the destination. At a = 160, v is 96 and w2 is 160.
      const uint32_t v = 256 - a - (a == 255 ? 1 : 0);
      const uint32_t w2 = 256 - v;
      // Red and blue are blended in one multiply, since the byte between them holds each product
      // without overlap. The result's top byte is 0.
      const uint32_t rb = (((d[x] & 0xFF00FF) * v + (s[x] & 0xFF00FF) * w2) >> 8) & 0xFF00FF;
      const uint32_t g = (((d[x] & 0x00FF00) * v + (s[x] & 0x00FF00) * w2) >> 8) & 0x00FF00;
      d[x] = rb | g;
    }
  }
}

}  // namespace host
