// player_check: plays modules through the player layer, as the show does, and prints one
// line for each: its format, channel count and song length, how loud it is, and a hash of
// every sample of one play of its song. The native and the WebAssembly builds print the
// same lines for the same files; the web page test compares them.
//
//   player_check FILE...      (exit code 1 when a file is refused)
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hardware/audio.h"
#include "hardware/machine.h"
#include "shell/player.h"
#include "tests/ring_sink.h"

namespace {

constexpr int kRate = 22000;
constexpr int kLongest = 600 * 1000;  // ms of song played at most

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help") {
    std::fprintf(argc < 2 ? stderr : stdout, "usage: player_check FILE...\n");
    return argc < 2 ? 2 : 0;
  }
  RingSink sink;
  hw::MachineConfig config;
  config.current_dir = ".";  // the files as named on the command line
  hw::ResetMachine(config, nullptr);
  SetTimerThreadEnabled(false);
  hw::SetAudioSink(&sink);
  SoundDevice device;
  if (PlayerInit(kRate, 4096, 0, &device) != 0) {
    std::fprintf(stderr, "player_check: the player did not start\n");
    return 1;
  }
  PlayerStartMixerOutput();
  int status = 0;
  std::vector<int16_t> chunk(2 * 1024);
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    const std::string name = path.substr(path.rfind('/') + 1);
    ModuleHandle module = PlayerLoadModule(path.c_str(), 0);
    if (!module) {
      status = 1;
      continue;
    }
    const int duration = std::min(ModuleDurationMs(module), kLongest);
    PlayerOpenChannels(0, ModuleChannels(module), 0);
    PlayerPlay(module, 1);
    size_t frames = static_cast<size_t>(static_cast<int64_t>(duration) * kRate / 1000);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over every sample
    int peak = 0;
    double energy = 0;
    const size_t total = frames;
    while (frames > 0) {
      PlayerPoll();
      const size_t n = std::min({size_t{1024}, frames, sink.ring()->Filled()});
      if (n == 0) break;
      sink.ring()->Read(chunk.data(), n);
      for (size_t k = 0; k < n * 2; ++k) {
        const int v = chunk[k];
        peak = std::max(peak, std::abs(v));
        energy += static_cast<double>(v) * v;
        hash = (hash ^ static_cast<uint16_t>(v)) * 1099511628211ull;
      }
      frames -= n;
    }
    const double rms = total ? std::sqrt(energy / (2.0 * static_cast<double>(total))) : 0;
    std::printf("%s %s channels %d song %d ms peak %d rms %.0f pcm %016" PRIx64 "\n", name.c_str(),
                ModuleFormatName(ModuleFormatOf(module)), ModuleChannels(module), duration, peak,
                rms, hash);
    PlayerStop();
    sink.ring()->Clear();  // what was mixed ahead belongs to this module
    PlayerFreeModule(module);
  }
  PlayerShutdown();
  hw::SetAudioSink(nullptr);
  return status;
}
