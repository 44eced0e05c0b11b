#include "host/screenshot.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/png.h"

namespace hw {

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
  // The capture's encoder: the two files of one frame are equal byte for byte.
  std::vector<uint8_t> bytes;
  std::string why;
  FILE* f = fdopen(fd, "wb");
  bool ok = f && png::EncodeXrgb(frame.width, frame.height, frame.pixels, &bytes, &why) &&
            std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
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
  *error = "cannot write " + path + ": " +
           (!why.empty() ? why
                         : std::strerror(ok      ? errno
                                         : saved ? saved
                                                 : EIO));
  unlink(scratch.c_str());
  return false;
}

}  // namespace hw
