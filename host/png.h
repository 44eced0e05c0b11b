// PNG files of 8-bit RGB pictures: the one encoder (and reader) of the capture program and the
// asset builders. It links libpng alone (not the PC model), so the builders that make the model's
// own data can use it too.
//
// Nothing reaches standard error: libpng's complaints come back as the error string. The
// files carry no time stamp or other chunk that changes from run to run, so the same picture
// always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace png {

// Encodes `height` rows of `width` pixels, three bytes each (red, green, blue), row after
// row. Returns false with a one-line reason (and `out` empty) on failure.
bool EncodeRgb(int width, int height, const uint8_t* rgb, std::vector<uint8_t>* out,
               std::string* error);

// The same from pixels held as 0x00RRGGBB, the model's frame format (the top byte is ignored).
bool EncodeXrgb(int width, int height, const uint32_t* pixels, std::vector<uint8_t>* out,
                std::string* error);

// Writes `bytes` as the whole file at `path`. On failure no file is left at `path` and the
// error is one line: "cannot write <path>: <reason>".
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// EncodeRgb then WriteFile.
bool WriteRgb(const std::string& path, int width, int height, const uint8_t* rgb,
              std::string* error);

// A picture in 8-bit RGB.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // three bytes a pixel, row by row
};

// Reads the PNG file at `path` (any colour type is converted to RGB). Returns false with a
// one-line reason ("cannot read <path>: ..." or "cannot decode <path>: ...") and an empty
// picture.
bool ReadRgb(const std::string& path, Picture* picture, std::string* error);

// A 6-bit DAC component as the display shows it in 8 bits.
inline uint8_t Widen6(int c) { return static_cast<uint8_t>((c << 2) | (c >> 4)); }

}  // namespace png
