#include "capture/frame_png.h"

#include <png.h>

#include <csetjmp>

#include "host/output_file.h"

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void NoFlush(png_structp) {}

// libpng's own messages stay off the terminal: the caller reports in one line.
[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Quiet(png_structp, png_const_charp) {}

}  // namespace

std::vector<unsigned char> EncodeFramePng(const hw::Frame& frame) {
  std::vector<unsigned char> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Quiet);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row(static_cast<size_t>(frame.width) * 3);
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    const uint32_t* src = frame.pixels + static_cast<size_t>(y) * frame.width;
    for (int x = 0; x < frame.width; ++x) {
      row[x * 3] = static_cast<png_byte>(src[x] >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

bool FramePngWriter::Write(const hw::Frame& frame, const std::string& path, std::string* error) {
  hw::Frame picture = frame;
  if (width_ > 0 && (width_ != frame.width || height_ != frame.height)) {
    scaled_.resize(static_cast<size_t>(width_) * height_);
    scaler_.Scale(frame.pixels, frame.width, frame.height, scaled_.data(), width_, height_, width_);
    picture.width = width_;
    picture.height = height_;
    picture.pixels = scaled_.data();
  }
  const std::vector<unsigned char> bytes = EncodeFramePng(picture);
  if (bytes.empty()) {
    *error = "cannot write " + path + ": the PNG encoder failed";
    return false;
  }
  return hw::WriteOutputFile(path, bytes, error);
}
