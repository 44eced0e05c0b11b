// The character codes (code page 437) served by the 48 glyphs of the page font, in glyph
// order. Shared by the part and the tool that builds the font.
#pragma once

#include <cstdint>

inline constexpr int kPageGlyphs = 48;
inline constexpr uint8_t kPageFontCodes[kPageGlyphs] = {
    'a',  'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's',
    't',  'u', 'v', 'w', 'x', 'y', 'z',
    0x86,  // a with ring
    0x84,  // a with diaeresis
    0x94,  // o with diaeresis
    '1',  '2', '3', '4', '5', '6', '7', '8', '9', '0', '(', ')', '-', '/', '!', '.', ',', ':', '?'};
