// Constant data of the text pages, generated at build time from assets/text_pages/.
#pragma once

#include <cstdint>

#include "parts/text_pages/page_font_codes.h"

inline constexpr int kLogoWidth = 320;
inline constexpr int kLogoHeight = 75;
inline constexpr int kPageCount = 13;
inline constexpr int kPageLines = 7;
inline constexpr int kPageLineWidth = 20;

// 320x75, row-major, palette indices 33..114.
extern const uint8_t LogoPicture[kLogoWidth * kLogoHeight];
// 256 entries of 6-bit red, green, blue.
extern const uint8_t LogoPalette[768];
// 48 glyphs of 9 rows by 9 pixels, 1 = set.
extern const uint8_t PageFont[kPageGlyphs][81];
// 13 pages of 7 lines; each line a length byte, then up to 20 code page 437 characters.
extern const uint8_t PageText[kPageCount][kPageLines][kPageLineWidth + 1];
