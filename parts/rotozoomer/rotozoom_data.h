// The rotozoomer's palette and the one texel that kvgraph1.dat cannot carry. Generated at
// build time from assets/texture/ by tools/effect_art (make_texture), together with the file.
#pragma once

#include <cstdint>

// 256 x (red, green, blue), 6-bit; entry 0 is black.
extern const uint8_t RotozoomPalette[768];
// Texel (255, 255): byte 65,535 of the texture, one past the end of WorkBuffer.
extern const uint8_t RotozoomLastTexel;
