// The text mode's font: the 256 glyphs of code page 437, 8 dots by 16 rows, one byte a row
// with the leftmost dot in the high bit. Generated at build time from the console fonts in
// assets/fonts/console (tools/cp437font). The scan-out draws text mode with it; views
// beside the picture (the on-screen display, the x-ray) write with it too.
#pragma once

#include <cstdint>

namespace hw {

extern const uint8_t kCp437Font[256][16];

}  // namespace hw
