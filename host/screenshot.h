// The frame on screen as a PNG at the show's own pixels (the picture the show made, not the
// scaled or blended one in the window, and without the on-screen display), as a capture
// writes the same frame.
#pragma once

#include <cstdint>
#include <string>

#include "hardware/machine.h"

namespace host {

// The file's name: "vortalo-<part>-<retrace>.png".
std::string ScreenshotName(const std::string& part, uint64_t retrace);

// Writes `frame` as a PNG of its own pixels to `path`, whole or not at all (a scratch file
// beside it, renamed when complete): the window's screenshot and the capture's PNGs alike.
// False with a one-line reason.
bool WriteFramePng(const hw::Frame& frame, const std::string& path, std::string* error);

}  // namespace host
