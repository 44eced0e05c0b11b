// Writes an 8-bit RGB PNG preview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `rgb` holds width * height pixels, three bytes each, row by row. Returns false on failure.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

// A 6-bit DAC component as the display shows it in 8 bits.
inline uint8_t Expand6(uint8_t c) { return static_cast<uint8_t>((c << 2) | (c >> 4)); }
