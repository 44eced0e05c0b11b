// Wave tables: sine and cosine tables as every part of the show fills them.
//
//   FillWave(PlasmaSine, Wave::kSine, PerHalfTurn(64), 31, 31);
//
// sets entry i to 31 + RoundNearest(sin(i / 64.0 * pi) * 31), for every entry of the table.
// The angle is computed in exactly that order (i divided by the step, then times pi), the
// wave times the amplitude, then rounded halves away from zero: entries that fall near a half
// depend on the last bit of each step, so a table that is computed any other way is not this
// helper's and keeps its own loop.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <type_traits>

#include "shell/frame.h"

enum class Wave { kSine, kCosine };

// How far apart the entries are: entry i is at i / divisor * scale radians.
struct WaveStep {
  double divisor;
  double scale;
};
// `n` entries a half turn: entry i at i / n * pi radians.
constexpr WaveStep PerHalfTurn(double n) { return {n, std::numbers::pi}; }
// `n` entries a radian: entry i at i / n radians (the scale of 1 is exact).
constexpr WaveStep PerRadian(double n) { return {n, 1.0}; }

// Fills every entry of `table` (an array, a std::array or a std::span).
template <typename Table>
void FillWave(Table&& table, Wave wave, WaveStep step, double amplitude, int32_t offset = 0) {
  using Entry = std::remove_reference_t<decltype(table[0])>;
  const size_t count = std::size(table);
  for (size_t i = 0; i < count; ++i) {
    const double angle = static_cast<double>(i) / step.divisor * step.scale;
    const double value = wave == Wave::kSine ? std::sin(angle) : std::cos(angle);
    table[i] = static_cast<Entry>(RoundNearest(value * amplitude) + offset);
  }
}
