#include "host/screenshot.h"

#include <vector>

#include "host/output_file.h"
#include "host/png.h"

namespace host {

std::string ScreenshotName(const std::string& part, uint64_t retrace) {
  return "vortalo-" + part + "-" + std::to_string(retrace) + ".png";
}

bool WriteFramePng(const hw::Frame& frame, const std::string& path, std::string* error) {
  // The capture's encoder: the two files of one frame are equal byte for byte. Written
  // under a temporary name and renamed when whole, as every output.
  std::vector<uint8_t> bytes;
  std::string why;
  if (!png::EncodeXrgb(frame.width, frame.height, frame.pixels, &bytes, &why)) {
    *error = "cannot write " + path + ": " + why;
    return false;
  }
  return WriteOutputFile(path, bytes, error);
}

}  // namespace host
