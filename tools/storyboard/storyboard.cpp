// vortalo_storyboard: the web page's scrubber preview, one small picture of the show every
// few seconds, tiled into one PNG, with its index as JSON.
//
//   vortalo_storyboard <frames folder> <every> <width>x<height> <columns> <out.png> <out.json>
//
// The folder holds the capture's frame-NNNNNN.png of the whole show (vortalo-capture
// --png-every EVERY:FOLDER), at the show's own pixels (320x400, or 720x400 in text mode),
// and nothing else. Each becomes a picture of
// width x height, the 4:3 shape the screen shows it in, placed left to right and top to
// bottom in `columns` columns: picture i shows retrace i * every. The index says so:
//   {"image": "storyboard.png", "every": 140, "count": 138,
//    "width": 128, "height": 96, "columns": 12}
//
// Scaling averages the source area each output pixel covers, in whole numbers, so the same
// frames give the same bytes on every build.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/png.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "vortalo_storyboard: %s\n", message.c_str());
  std::exit(1);
}

using Image = png::Picture;

Image ReadPng(const std::string& path) {
  Image image;
  std::string error;
  if (!png::ReadRgb(path, &image, &error)) Fail(error);
  return image;
}

// `source` scaled to width x height into `out` at (left, top). Output pixel i of a row
// covers source columns [i * w / width, (i + 1) * w / width); measured in units of 1/width
// of a source column, every overlap is a whole number.
void ScaleInto(const Image& source, int width, int height, Image& out, int left, int top) {
  const int w = source.width;
  const int h = source.height;
  const int64_t total = static_cast<int64_t>(w) * h;  // the weights add up to w * h
  for (int y = 0; y < height; ++y) {
    const int64_t y0 = static_cast<int64_t>(y) * h;
    const int64_t y1 = y0 + h;
    for (int x = 0; x < width; ++x) {
      const int64_t x0 = static_cast<int64_t>(x) * w;
      const int64_t x1 = x0 + w;
      int64_t sum[3] = {0, 0, 0};
      for (int64_t sy = y0 / height; sy * height < y1; ++sy) {
        const int64_t wy = std::min(y1, (sy + 1) * height) - std::max(y0, sy * height);
        for (int64_t sx = x0 / width; sx * width < x1; ++sx) {
          const int64_t wx = std::min(x1, (sx + 1) * width) - std::max(x0, sx * width);
          const uint8_t* p = &source.rgb[(static_cast<size_t>(sy) * w + sx) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * wx * wy;
        }
      }
      uint8_t* q = &out.rgb[(static_cast<size_t>(top + y) * out.width + left + x) * 3];
      for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((sum[c] + total / 2) / total);
    }
  }
}

int Number(const char* text, const char* what) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*end || v < 1 || v > 1000000) Fail(std::string(what) + " wants a whole number, not " + text);
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) Fail("usage: vortalo_storyboard FRAMES EVERY WxH COLUMNS OUT.png OUT.json");
  const std::filesystem::path frames = argv[1];
  const int every = Number(argv[2], "EVERY");
  int width = 0;
  int height = 0;
  if (std::sscanf(argv[3], "%dx%d", &width, &height) != 2 || width < 8 || height < 6 ||
      width > 640 || height > 480) {
    Fail(std::string("WxH wants a picture size, not ") + argv[3]);
  }
  const int columns = Number(argv[4], "COLUMNS");
  // Pictures at 0, every, 2 * every, ... up to the show's end.
  const auto name = [every](int i) {
    char text[32];
    std::snprintf(text, sizeof text, "frame-%06d.png", i * every);
    return std::string(text);
  };
  int count = 0;
  while (std::filesystem::exists(frames / name(count))) ++count;
  if (count == 0) Fail("no " + (frames / name(0)).string());
  const int rows = (count + columns - 1) / columns;
  Image sheet;
  sheet.width = width * std::min(columns, count);
  sheet.height = height * rows;
  sheet.rgb.assign(static_cast<size_t>(sheet.width) * sheet.height * 3, 0);
  for (int i = 0; i < count; ++i) {
    ScaleInto(ReadPng((frames / name(i)).string()), width, height, sheet, (i % columns) * width,
              (i / columns) * height);
  }
  std::string error;
  if (!png::WriteRgb(argv[5], sheet.width, sheet.height, sheet.rgb.data(), &error)) Fail(error);
  std::ofstream index(argv[6], std::ios::binary | std::ios::trunc);
  index << "{\"image\": \"" << std::filesystem::path(argv[5]).filename().string()
        << "\", \"every\": " << every << ", \"count\": " << count << ", \"width\": " << width
        << ", \"height\": " << height << ", \"columns\": " << columns << "}\n";
  if (!index.flush()) Fail(std::string("cannot write ") + argv[6]);
  return 0;
}
