// Sample synthesis from an instrument recipe: oscillators, noise, pitch glide, envelope,
// resonant filter and saturation, rendered to 8-bit signed sample data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modcompose/song.h"

namespace modcompose {

// The playback rate of a sample played at C-2 (period 428).
inline constexpr double kRateAtC2 = 8363.0;
// Longest sample a module can hold: 65,535 words.
inline constexpr int kMaxSampleBytes = 131070;

struct Sample {
  std::string name;
  int volume = 64;
  std::vector<int8_t> data;  // even length
  int loop_start = 0;        // bytes, even
  int loop_length = 0;       // bytes, even; 0 = plays once
};

// Renders one recipe. The same recipe always gives the same bytes.
Sample Synthesize(const Recipe& recipe);

// The sample rate a recipe is rendered at: the rate its base note plays at.
double RecipeRate(const Recipe& recipe);

}  // namespace modcompose
