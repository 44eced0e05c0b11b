// The on-screen display: one line of text in a translucent box, drawn by a front end over
// the scaled picture (never into the show's frame, so captures and their hashes stay as
// they are). It shows for a second and a half after the last message and then fades out;
// a held message (while paused) stays until the next one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class Osd {
 public:
  static constexpr int64_t kShowNs = 1'500'000'000;
  static constexpr int64_t kFadeNs = 300'000'000;

  void Show(const std::string& text, bool hold, int64_t now_ns);
  void Hide() { text_.clear(); }
  // New text for a display on screen (not faded out): its time of showing stays.
  void GoOn(const std::string& text, int64_t now_ns) {
    if (Alpha(now_ns) > 0) text_ = text;
  }
  // Opacity at `now_ns`: 0 (nothing to draw) to 255.
  int Alpha(int64_t now_ns) const;

  // The box as 0xAARRGGBB pixels (alpha not premultiplied), `scale` times the font's own
  // 8x16 pixels; made again only when the text or the scale changed.
  struct Image {
    int width = 0, height = 0;
    const uint32_t* pixels = nullptr;
    uint64_t version = 0;  // changes with the pixels
  };
  Image Picture(int scale);

  // The scale for a picture area `area_height` pixels high: the font's pixels as large as
  // the show's at 640x480 or above, never smaller than the font's own.
  static int ScaleFor(int area_height) { return area_height >= 960 ? 2 : 1; }
  // Its distance from the picture's top left corner, at `scale`.
  static int Margin(int scale) { return 8 * scale; }

 private:
  std::string text_;
  int64_t shown_ns_ = 0;
  bool hold_ = false;
  std::string image_text_;
  int image_scale_ = 0;
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
  uint64_t version_ = 0;
};

// Blends `image` (w x h, 0xAARRGGBB) at opacity `alpha` (0 to 255) onto 0x00RRGGBB pixels
// at `dst`, `pitch` pixels a row; only the top left `cut_w` x `cut_h` of the image.
void BlendImage(const uint32_t* image, int w, int cut_w, int cut_h, int alpha, uint32_t* dst,
                int pitch);

}  // namespace host
