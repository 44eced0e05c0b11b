// A run of the show as a value: saved and put back, it goes on exactly as it went; two runs
// side by side keep to themselves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "conductor/run.h"
#include "hardware/machine.h"
#include "host/web.h"

namespace {

bool HaveShowData() {
  for (const char* f : {"kvmusic1.dat", "kvmusic2.dat", "kvmusic3.dat", "kvgraph1.dat"}) {
    if (access((std::string(VORTALO_SHOW_DIR) + "/" + f).c_str(), R_OK) != 0) return false;
  }
  return true;
}

// Keeps the hash of every frame presented.
class Hashes : public hw::Presenter {
 public:
  void Present(const hw::Frame& frame) override { hashes[frame.number] = host::FrameHash(frame); }
  std::map<uint64_t, uint32_t> hashes;
};

hw::MachineConfig Config() {
  hw::MachineConfig config;
  config.current_dir = VORTALO_SHOW_DIR;
  config.use_host_clock = false;
  return config;
}

// The frames of a straight run up to `last`.
std::map<uint64_t, uint32_t> Straight(const std::string& param, uint64_t last) {
  Hashes frames;
  ShowRun run(Config(), &frames);
  run.Begin({param});
  while (run.Retrace() <= last && run.Step()) {
  }
  return frames.hashes;
}

}  // namespace

TEST(ShowRunTest, APutBackStateGoesOnAsTheRunWent) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  const uint64_t last = 9000;
  const auto straight = Straight("nomusic", last);
  Hashes frames;
  ShowRun run(Config(), &frames);
  run.Begin({"nomusic"});
  // Moments across the parts, the first frames and a setup's edge among them.
  std::vector<uint64_t> moments = {1, 2, 3, 100, 485, 486, 1234, 2999, 3000, 5944, 5945, 8400};
  std::map<uint64_t, RunState> states;
  for (uint64_t m : moments) {
    while (run.Retrace() < m) run.Step();
    states.emplace(m, run.Save());
  }
  // Backwards through the moments: each put back, then 40 frames on.
  for (auto it = states.rbegin(); it != states.rend(); ++it) {
    run.Restore(it->second);
    frames.hashes.clear();
    for (int i = 0; i < 40; ++i) run.Step();
    for (const auto& [n, hash] : frames.hashes) {
      ASSERT_EQ(hash, straight.at(n)) << "frame " << n << " after putting back " << it->first;
    }
    EXPECT_EQ(frames.hashes.size(), 40u);
  }
}

TEST(ShowRunTest, TwoRunsSideBySideKeepToThemselves) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  const uint64_t last = 2500;
  const auto silent = Straight("nomusic", last);
  const auto music = Straight("", last);
  Hashes a_frames, b_frames;
  ShowRun a(Config(), &a_frames), b(Config(), &b_frames);
  a.Begin({"nomusic"});
  b.Begin({""});
  // One a step of a, then one of b: their machines and programs never meet.
  for (uint64_t n = 0; n <= last; ++n) {
    a.Step();
    b.Step();
  }
  for (uint64_t n = 0; n <= last; ++n) {
    ASSERT_EQ(a_frames.hashes.at(n), silent.at(n)) << "nomusic frame " << n;
    ASSERT_EQ(b_frames.hashes.at(n), music.at(n)) << "music frame " << n;
  }
}
