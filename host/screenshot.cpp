#include "host/screenshot.h"

#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace hw {

namespace {

// Writes the PNG with the same settings as the capture's frames, so that the two files of
// one frame are equal byte for byte.
bool WritePng(const Frame& frame, FILE* f) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(frame.width) * 3);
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
  return true;
}

}  // namespace

std::string ScreenshotName(const std::string& part, uint64_t retrace) {
  return "vortalo-" + part + "-" + std::to_string(retrace) + ".png";
}

bool WriteScreenshot(const Frame& frame, const std::string& path, std::string* error) {
  const size_t slash = path.rfind('/');
  std::string scratch = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                        ".vortalo-screenshot-XXXXXX";
  const int fd = mkstemp(scratch.data());
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  FILE* f = fdopen(fd, "wb");
  bool ok = f && WritePng(frame, f);
  ok = f && std::fflush(f) == 0 && ok;
  const int saved = errno;
  if (f) {
    ok = std::fclose(f) == 0 && ok;
  } else {
    close(fd);
  }
  // The file keeps the permissions a new file gets, not mkstemp's private ones.
  const mode_t mask = umask(0);
  umask(mask);
  if (ok) ok = chmod(scratch.c_str(), 0666 & ~mask) == 0;
  if (ok && std::rename(scratch.c_str(), path.c_str()) == 0) return true;
  *error = "cannot write " + path + ": " + std::strerror(ok ? errno : saved ? saved : EIO);
  unlink(scratch.c_str());
  return false;
}

}  // namespace hw
