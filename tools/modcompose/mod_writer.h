// Writes a song and its samples as a ProTracker-layout module: 31 instruments, 4 channels
// ("M.K.") or 6 / 8 channels ("6CHN", "8CHN").
#pragma once

#include <cstdint>
#include <vector>

#include "tools/modcompose/song.h"
#include "tools/modcompose/synth.h"

namespace modcompose {

// Byte offsets of the layout.
inline constexpr int kSampleHeaderOffset = 20;
inline constexpr int kSampleHeaderSize = 30;
inline constexpr int kSongLengthOffset = 950;
inline constexpr int kOrderOffset = 952;
inline constexpr int kSignatureOffset = 1080;
inline constexpr int kPatternOffset = 1084;
inline constexpr int kMaxPatterns = 64;

// The pattern rows as they are stored: one cell per row and channel, with track volumes,
// transposition and delays applied, and the song's speed and tempo on the first row played.
std::vector<std::vector<Cell>> RenderPattern(const Song& song, int pattern);

// How long one pass through the order list plays, following the speed and tempo commands
// (a tick lasts 2.5 / tempo seconds, a row `speed` ticks).
double PlayingSeconds(const Song& song);

// The whole module file. `samples` holds one sample for each instrument, in order.
std::vector<uint8_t> WriteModule(const Song& song, const std::vector<Sample>& samples);

// Synthesizes every instrument and writes the module.
std::vector<uint8_t> ComposeModule(const Song& song);

}  // namespace modcompose
