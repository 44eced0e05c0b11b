// vortalo_icons: the program's icon, the web page's favicon and its link-preview picture,
// cut from the show's own art.
//
//   vortalo_icons <texture.png> <title.png> <output folder> <size>...
//
// texture.png is the rotozoomer's 256x256 tile; its ring and quill become the icon, written as
// vortalo-<size>.png for every size asked for, and as favicon.ico with the 16, 32 and 48 pixel
// images. title.png is the title picture as its builder previews it (320x200 pixels, each two
// wide and two high); it becomes preview.png, 640x480, the 4:3 shape the screen shows it in.
//
// Scaling averages the source area each output pixel covers, in whole numbers, so the same
// art gives the same bytes on every build.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "host/png.h"

namespace {

// The ring with its quill, a square of the 256x256 tile.
constexpr int kIconLeft = 38;
constexpr int kIconTop = 40;
constexpr int kIconSide = 204;
constexpr int kPreviewWidth = 640;
constexpr int kPreviewHeight = 480;
// The favicon's images: what browsers pick for tabs and bookmarks.
constexpr int kFaviconSizes[] = {16, 32, 48};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "vortalo_icons: %s\n", message.c_str());
  std::exit(1);
}

using Image = png::Picture;

Image ReadPng(const std::string& path) {
  Image image;
  std::string error;
  if (!png::ReadRgb(path, &image, &error)) Fail(error);
  return image;
}

std::vector<uint8_t> EncodePng(const Image& image) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!png::EncodeRgb(image.width, image.height, image.rgb.data(), &bytes, &error)) Fail(error);
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string error;
  if (!png::WriteFile(path, bytes, &error)) Fail(error);
}

// The rectangle (left, top, width, height) of `source` scaled to width x height. Output pixel i
// of a row covers source columns [i * w / width, (i + 1) * w / width); measured in units of
// 1/width of a source column, every overlap is a whole number.
Image Scale(const Image& source, int left, int top, int w, int h, int width, int height) {
  Image out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const int64_t y0 = static_cast<int64_t>(y) * h;  // in units of 1/height of a row
    const int64_t y1 = y0 + h;
    for (int x = 0; x < width; ++x) {
      const int64_t x0 = static_cast<int64_t>(x) * w;
      const int64_t x1 = x0 + w;
      int64_t sum[3] = {0, 0, 0};
      for (int64_t sy = y0 / height; sy * height < y1; ++sy) {
        const int64_t wy = std::min(y1, (sy + 1) * height) - std::max(y0, sy * height);
        for (int64_t sx = x0 / width; sx * width < x1; ++sx) {
          const int64_t wx = std::min(x1, (sx + 1) * width) - std::max(x0, sx * width);
          const uint8_t* p =
              &source.rgb[(static_cast<size_t>(top + sy) * source.width + left + sx) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * wx * wy;
        }
      }
      const int64_t total = static_cast<int64_t>(w) * h;  // the weights add up to w * h
      for (int c = 0; c < 3; ++c) {
        out.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>((sum[c] + total / 2) / total);
      }
    }
  }
  return out;
}

void Put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// An ICO file holding PNG images: a 6-byte header, a 16-byte entry for each image, then the
// images. Every browser and desktop of the last decade reads PNG inside ICO.
std::vector<uint8_t> Ico(const std::vector<std::pair<int, std::vector<uint8_t>>>& images) {
  std::vector<uint8_t> out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // an icon, not a cursor
  Put16(out, static_cast<unsigned>(images.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const auto& [size, bytes] : images) {
    out.push_back(static_cast<uint8_t>(size & 0xff));  // 256 is written as 0
    out.push_back(static_cast<uint8_t>(size & 0xff));
    out.push_back(0);  // no palette
    out.push_back(0);  // reserved
    Put16(out, 1);     // colour planes
    Put16(out, 24);    // bits a pixel
    Put32(out, static_cast<uint32_t>(bytes.size()));
    Put32(out, offset);
    offset += static_cast<uint32_t>(bytes.size());
  }
  for (const auto& image : images) out.insert(out.end(), image.second.begin(), image.second.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    Fail("usage: vortalo_icons <texture.png> <title.png> <output folder> <size>...");
  }
  const Image texture = ReadPng(argv[1]);
  const Image title = ReadPng(argv[2]);
  const std::string out_dir = argv[3];
  if (texture.width < kIconLeft + kIconSide || texture.height < kIconTop + kIconSide) {
    Fail(std::string(argv[1]) + " is smaller than the rotozoomer's tile");
  }

  std::vector<std::pair<int, std::vector<uint8_t>>> favicon;
  for (int i = 4; i < argc; ++i) {
    char* end = nullptr;
    const long size = std::strtol(argv[i], &end, 10);
    if (*end != '\0' || size < 1 || size > 256) Fail(std::string("bad icon size ") + argv[i]);
    const int side = static_cast<int>(size);
    const std::vector<uint8_t> icon =
        EncodePng(Scale(texture, kIconLeft, kIconTop, kIconSide, kIconSide, side, side));
    WriteFile(out_dir + "/vortalo-" + std::to_string(side) + ".png", icon);
    for (int s : kFaviconSizes) {
      if (s == side) favicon.emplace_back(side, icon);
    }
  }
  if (favicon.size() != std::size(kFaviconSizes)) Fail("the favicon needs sizes 16, 32 and 48");
  WriteFile(out_dir + "/favicon.ico", Ico(favicon));

  const Image preview =
      Scale(title, 0, 0, title.width, title.height, kPreviewWidth, kPreviewHeight);
  WriteFile(out_dir + "/preview.png", EncodePng(preview));
  return 0;
}
