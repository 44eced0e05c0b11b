// The run-length packing of the title pictures, the inverse of the show's unpacker:
//   a repeat (2..63 equal pixels) or any pixel of value C0h or more becomes a run,
//   (C0h | count, value); any other single pixel is stored as itself.
// Runs stop at the end of each 320-pixel row, as a PCX encoder does. The stream ends with
// the PCX palette marker 0Ch, optionally preceded by one run of `extra_zeros` zero pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint8_t kPackRunFlag = 0xC0;
inline constexpr int kPackMaxRun = 63;
inline constexpr uint8_t kPackMarker = 0x0C;

inline std::vector<uint8_t> PackPixels(const std::vector<uint8_t>& pixels, int row_width,
                                       int extra_zeros = 0) {
  std::vector<uint8_t> out;
  const size_t n = pixels.size();
  size_t i = 0;
  while (i < n) {
    const size_t row_end = (i / row_width + 1) * static_cast<size_t>(row_width);
    const uint8_t v = pixels[i];
    size_t run = 1;
    while (i + run < n && i + run < row_end && run < kPackMaxRun && pixels[i + run] == v) ++run;
    if (run > 1 || v >= kPackRunFlag) {
      out.push_back(static_cast<uint8_t>(kPackRunFlag | run));
      out.push_back(v);
    } else {
      out.push_back(v);
    }
    i += run;
  }
  if (extra_zeros > 0) {
    out.push_back(static_cast<uint8_t>(kPackRunFlag | extra_zeros));
    out.push_back(0);
  }
  out.push_back(kPackMarker);
  return out;
}
