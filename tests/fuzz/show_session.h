// Music as the show drives it, for the module fuzz target and the replay of its kept inputs:
// a module started, a second of frame polls, a fade out, a switch to a second module, a fade
// in and two more seconds of polls, with a sound device that drains what the frames between
// two polls play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzz {

// An input holds the first module, then optionally this marker and the second one; without
// the marker the show switches to the same bytes again.
inline constexpr char kNextModule[] = "=NEXT=MODULE=";

struct ModulePair {
  std::vector<uint8_t> first, second;
};
ModulePair SplitModules(const uint8_t* data, size_t size);

struct SessionResult {
  bool first_loaded = false, second_loaded = false;
  int polls = 0;
};

// Plays `modules` through the started player (PlayerInit done, its sink in place) as
// kvmusic1.dat and kvmusic2.dat in `dir`, the machine's current folder. `drain(frames)`
// takes that many sample frames out of the device's ring: the sound of the frames
// between two polls. `check(module)` sees each loaded module before it plays.
SessionResult PlayLikeTheShow(const std::string& dir, const ModulePair& modules,
                              const std::function<void(size_t frames)>& drain);

}  // namespace fuzz
