/*
 * Encodes 8-bit RGB pictures to PNG in memory through libpng's write interface, writes the bytes
 * to a file, and reads PNG files back as RGB through libpng's simplified read interface. The error
 * and warning handlers store libpng's messages in a Sink instead of printing them. The error
 * handler then longjmps back to Encode's setjmp, which frees libpng's structures and returns the
 * stored message. The two public encoders differ only in the row-filling callback they pass to
 * Encode.
 */
#include "host/png.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>

namespace png {
namespace {

// What libpng's handlers leave behind for the encoder.
struct Sink {
  std::vector<uint8_t>* bytes;
  std::string message;
  std::string warning;  // the first, which often says what the error that follows means
};

// libpng's error handler must not return; the jump lands at Encode's setjmp.
[[noreturn]] void OnError(png_structp p, png_const_charp message) {
  Sink* sink = static_cast<Sink*>(png_get_error_ptr(p));
  sink->message = message ? message : "unknown error";
  // The stored warning is appended, giving "error (warning)".
  if (!sink->warning.empty()) sink->message += " (" + sink->warning + ")";
  png_longjmp(p, 1);
}

void OnWarning(png_structp p, png_const_charp message) {
  Sink* sink = static_cast<Sink*>(png_get_error_ptr(p));
  if (sink->warning.empty() && message) sink->warning = message;
}

// Each piece of encoded output is appended to the caller's vector.
void OnWrite(png_structp p, png_bytep data, size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(p));
  sink->bytes->insert(sink->bytes->end(), data, data + length);
}

// Nothing to flush: the bytes are already in memory.
void OnFlush(png_structp) {}

// The encoder proper; `fill(y, row)` writes row y's width * 3 bytes. Every object with a
// destructor lives before the setjmp, as a longjmp back to it skips none.
bool Encode(int width, int height, const std::function<void(int, png_bytep)>& fill,
            std::vector<uint8_t>* out, std::string* error) {
  // Cleared first so that `out` is empty on every failure path.
  out->clear();
  // libpng checks the size itself; this bounds the row buffer made before it does.
  if (width <= 0 || width > static_cast<int>(PNG_USER_WIDTH_MAX)) {
    *error = "cannot encode a PNG " + std::to_string(width) + " pixels wide";
    return false;
  }
  // The one Sink serves both as the error pointer and as the write pointer.
  Sink sink{out, {}, {}};
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  if (!p || !info) {
    png_destroy_write_struct(&p, &info);
    *error = "cannot encode a PNG: out of memory";
    return false;
  }
  // setjmp returns zero now and nonzero when OnError jumps back; partial bytes are then discarded.
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    out->clear();
    *error = "cannot encode a PNG: " + sink.message;
    return false;
  }
  png_set_write_fn(p, &sink, OnWrite, OnFlush);
  // libpng checks these values itself: a zero height, for example, gives a warning and then an
  // error, which OnError joins into one message.
  png_set_IHDR(p, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  // One row buffer is reused: each row is filled and then handed to libpng.
  for (int y = 0; y < height; ++y) {
    fill(y, row.data());
    png_write_row(p, row.data());
  }
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return true;
}

}  // namespace

bool EncodeRgb(int width, int height, const uint8_t* rgb, std::vector<uint8_t>* out,
               std::string* error) {
  // Three bytes a pixel, so a row 320 pixels wide is 960 bytes.
  const size_t stride = static_cast<size_t>(width) * 3;
  return Encode(
      width, height,
      [&](int y, png_bytep row) {
        std::memcpy(row, rgb + static_cast<size_t>(y) * stride, stride);
      },
      out, error);
}

bool EncodeXrgb(int width, int height, const uint32_t* pixels, std::vector<uint8_t>* out,
                std::string* error) {
  return Encode(
      width, height,
      [&](int y, png_bytep row) {
        const uint32_t* src = pixels + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
          // Shifts and truncation split 0x00RRGGBB into bytes: 0x00123456 gives 0x12, 0x34, 0x56,
          // and the top byte is dropped.
          row[x * 3] = static_cast<png_byte>(src[x] >> 16);
          row[x * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
          row[x * 3 + 2] = static_cast<png_byte>(src[x]);
        }
      },
      out, error);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // errno is saved before fclose, which may change it.
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (written && closed) return true;
  *error = "cannot write " + path + ": " + std::strerror(written ? errno : saved);
  // No partial file that passes for whole (but a device such as /dev/full stays).
  struct stat st {};
  // Only a regular file is removed, so a device written to stays.
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
  return false;
}

bool WriteRgb(const std::string& path, int width, int height, const uint8_t* rgb,
              std::string* error) {
  std::vector<uint8_t> bytes;
  if (!EncodeRgb(width, height, rgb, &bytes, error)) {
    *error += " (" + path + ")";
    return false;
  }
  return WriteFile(path, bytes, error);
}

bool ReadRgb(const std::string& path, Picture* picture, std::string* error) {
  *picture = {};
  std::vector<uint8_t>* rgb = &picture->rgb;
  png_image image{};
  // The version field must be set before the read begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = "cannot read " + path + ": " + image.message;
    return false;
  }
  // Asking for RGB after the header is read makes libpng convert any colour type; PNG_IMAGE_SIZE
  // then gives width x 3 x height bytes.
  image.format = PNG_FORMAT_RGB;
  rgb->assign(PNG_IMAGE_SIZE(image), 0);
  // A row stride of 0 lets libpng use the packed stride for the width and format.
  if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) {
    *error = "cannot decode " + path + ": " + image.message;
    png_image_free(&image);
    rgb->clear();
    return false;
  }
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  return true;
}

}  // namespace png
