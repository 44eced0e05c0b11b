// The stored block of the dot landscape: a 320x200 height map followed by its palette.
// Generated at build time from assets/landscape/ by tools/effect_art (make_landscape).
#pragma once

#include <cstdint>

inline constexpr int kLandscapeMapWidth = 320;
inline constexpr int kLandscapeMapHeight = 200;
inline constexpr uint32_t kLandscapeMapSize = 64000;  // heights 1..255, row-major
inline constexpr uint32_t kLandscapePaletteOffset = 64000;
inline constexpr uint32_t kLandscapePaletteSize = 768;  // 256 x (red, green, blue), 6-bit
inline constexpr uint32_t kLandscapeDataSize = 64768;

// LandscapeMap is the first 64,000 bytes (height of column u, row v at 320 * v + u),
// LandscapePalette the last 768.
extern const uint8_t LandscapeData[kLandscapeDataSize];
inline const uint8_t* const LandscapeMap = LandscapeData;
inline const uint8_t* const LandscapePalette = LandscapeData + kLandscapePaletteOffset;
