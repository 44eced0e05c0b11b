#include "tests/fuzz/show_session.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "shell/player.h"

namespace fuzz {

namespace {

constexpr int kRate = 22000;
constexpr size_t kFrameSound = kRate / 70 + 1;  // sample frames one 70 Hz frame plays

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The music starts as the show starts it: the output, the load, the channels, the play.
ModuleHandle Start(const char* name) {
  PlayerStartMixerOutput();
  ModuleHandle module = PlayerLoadModule(name, 0);
  PlayerOpenChannels(0, ModuleChannels(module), 0);
  PlayerPlay(module, 1);
  return module;
}

}  // namespace

ModulePair SplitModules(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  const size_t marker = std::strlen(kNextModule);
  const uint8_t* at = std::search(data, end, kNextModule, kNextModule + marker);
  ModulePair pair;
  pair.first.assign(data, at);
  pair.second = at == end ? pair.first : std::vector<uint8_t>(at + marker, end);
  return pair;
}

SessionResult PlayLikeTheShow(const std::string& dir, const ModulePair& modules,
                              const std::function<void(size_t frames)>& drain) {
  SessionResult result;
  Write(dir + "/kvmusic1.dat", modules.first);
  Write(dir + "/kvmusic2.dat", modules.second);
  // Each poll follows the frames that played since the last one.
  auto poll = [&](int frames) {
    drain(kFrameSound * static_cast<size_t>(frames));
    PlayerPoll();
    ++result.polls;
  };

  ModuleHandle module = Start("kvmusic1.dat");
  result.first_loaded = module != nullptr;
  for (int i = 0; i < 70; ++i) poll(1);
  for (int v = 63; v >= 0; --v) {  // a fade: a poll and a step every three frames
    poll(3);
    PlayerSetVolume(v);
  }
  PlayerStop();
  PlayerFreeModule(module);
  module = Start("kvmusic2.dat");
  result.second_loaded = module != nullptr;
  for (int v = 0; v <= 63; ++v) {
    poll(3);
    PlayerSetVolume(v);
  }
  for (int i = 0; i < 140; ++i) poll(1);
  PlayerStop();
  PlayerFreeModule(module);
  return result;
}

}  // namespace fuzz
