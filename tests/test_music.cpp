// Music control: the volume fades, switching modules (also to one the player refuses), the
// background poll, and a show whose first module cannot be loaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "hardware/audio.h"
#include "hardware/console.h"
#include "hardware/machine.h"
#include "hardware/pc.h"
#include "shell/music.h"
#include "shell/player.h"
#include "tests/harness.h"
#include "tests/ring_sink.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kShowModule = std::string(VORTALO_SHOW_DIR) + "/kvmusic1.dat";

// A folder with the show's first module under `good` names and text under `junk` names.
class MusicFolder {
 public:
  MusicFolder(std::initializer_list<const char*> good, std::initializer_list<const char*> junk) {
    path_ = fs::temp_directory_path() /
            ("vortalo_music_" + std::to_string(getpid()) + "_" + std::to_string(count_++));
    fs::create_directories(path_);
    for (const char* name : good) {
      fs::copy_file(kShowModule, path_ / name, fs::copy_options::overwrite_existing);
    }
    for (const char* name : junk) {
      std::FILE* f = std::fopen((path_ / name).c_str(), "wb");
      const std::string text(4000, 'x');
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~MusicFolder() { fs::remove_all(path_); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
  static inline int count_ = 0;
};

// A machine in `dir` with the player started on `sink`; everything undone at the end.
class MusicTest : public ::testing::Test {
 protected:
  void TearDown() override {
    PlayerShutdown();
    hw::SetAudioSink(nullptr);
    SetTimerThreadEnabled(true);
    SetTimerTestClock(false);
  }
  hw::MachineConfig Dir(const std::string& dir) {
    hw::MachineConfig config;
    config.current_dir = dir;
    return config;
  }
  void StartSound(bool timer_thread) {
    PlayerShutdown();
    SetTimerThreadEnabled(timer_thread);
    hw::SetAudioSink(&sink_);
    ASSERT_TRUE(InitSound());
  }
  RingSink sink_;
};

// Records the master volume as each frame is scanned out.
class VolumeHarness : public Harness {
 public:
  void Present(const hw::Frame& frame) override {
    volumes.push_back(PlayerVolume());
    Harness::Present(frame);
  }
  std::vector<int> volumes;
};

TEST_F(MusicTest, FadeOutThenInTake384RetracesAndEndAt63) {
  VolumeHarness h;
  StartSound(false);
  ASSERT_EQ(PlayerVolume(), 64) << "the player starts at full volume";
  const uint64_t start = RetraceCount();
  const uint64_t polls = GetPlayerStats().polls;

  MusicFadeOut();
  EXPECT_EQ(RetraceCount() - start, 192u);
  EXPECT_EQ(PlayerVolume(), 0) << "the last volume of the fade out";
  EXPECT_EQ(GetPlayerStats().polls - polls, 64u) << "one poll a step";
  MusicFadeIn();
  EXPECT_EQ(RetraceCount() - start, 384u);
  EXPECT_EQ(PlayerVolume(), 63);
  EXPECT_EQ(GetPlayerStats().polls - polls, 128u);

  // Each step waits three retraces, then sets its volume: 64 down to 1 seen during the fade
  // out, then 0 for two steps, and up to 62 during the fade in.
  std::vector<int> want;
  for (int i = 0; i < 192; ++i) want.push_back(64 - i / 3);
  for (int i = 0; i < 192; ++i) want.push_back(std::max(0, i / 3 - 1));
  EXPECT_EQ(h.volumes, want);
}

TEST_F(MusicTest, SwitchingToARefusedModuleSaysSoOnceAndGoesOnSilently) {
  if (!fs::exists(kShowModule)) GTEST_SKIP() << "no " << kShowModule;
  MusicFolder folder({"kvmusic1.dat", "kvmusic2.dat"}, {"kvmusic3.dat"});
  Harness h(Dir(folder.path()));
  StartSound(false);
  auto mixes = [&] {
    sink_.Drain();
    PollMusic();
    return sink_.ring()->Filled() > 0;
  };

  StartMusic();
  EXPECT_TRUE(mixes());
  EXPECT_EQ(hw::ConsoleLog(), "");

  SwitchModule("kvmusic3.dat");
  EXPECT_FALSE(mixes()) << "nothing plays after a module the player refused";
  const std::string said = hw::ConsoleLog();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("kvmusic3.dat"), std::string::npos) << said;

  SwitchModule("kvmusic2.dat");
  EXPECT_TRUE(mixes()) << "the next good module plays again";
  EXPECT_EQ(hw::ConsoleLog(), said) << "no further message";

  StopMusic();
  EXPECT_FALSE(mixes()) << "stopped and released";
}

TEST_F(MusicTest, BackgroundPollFeedsThePlayerOnlyInsideItsBracket) {
  if (!fs::exists(kShowModule)) GTEST_SKIP() << "no " << kShowModule;
  MusicFolder folder({"kvmusic1.dat"}, {});
  Harness h(Dir(folder.path()));
  SetTimerTestClock(true);
  StartSound(true);
  StartMusic();
  const PlayerStats before = GetPlayerStats();

  BeginBackgroundPoll();
  // A precalculation of 400 ms: the main thread does not poll, the device keeps draining.
  for (int ms = 1; ms <= 400; ++ms) {
    TimerAdvance(milliseconds(1));
    if (ms % 5 == 0) sink_.Drain();
  }
  TimerSettle();
  EndBackgroundPoll();
  const PlayerStats inside = GetPlayerStats();
  // 1,193,182 / 11,931: a call every 9.9992 ms, 40 in 400 ms.
  EXPECT_EQ(inside.timer_calls - before.timer_calls, 40u);
  EXPECT_EQ(inside.polls - before.polls, 40u) << "each call is a poll";
  EXPECT_GT(inside.frames_mixed, before.frames_mixed) << "the music went on";

  for (int ms = 0; ms < 100; ++ms) TimerAdvance(milliseconds(1));
  TimerSettle();
  EXPECT_EQ(GetPlayerStats().timer_calls, inside.timer_calls) << "removed at the bracket's end";
}

// With the sound device never started (no device, or "nomusic"), the text pages still open
// and close a background poll; the timer service refuses it and nothing happens.
TEST_F(MusicTest, BackgroundPollWithoutAPlayerIsHarmless) {
  Harness h;
  PlayerShutdown();
  const PlayerStats before = GetPlayerStats();
  BeginBackgroundPoll();
  std::this_thread::sleep_for(milliseconds(50));
  PollMusic();
  EndBackgroundPoll();
  EXPECT_EQ(GetPlayerStats().timer_calls, before.timer_calls);
  EXPECT_EQ(GetPlayerStats().frames_mixed, before.frames_mixed);
}

// The whole program with a first module the player cannot load: one line on the console,
// and the show runs on, silent.
TEST(MusicShow, RefusedFirstModuleGivesOneLineAndTheShowGoesOn) {
  MusicFolder folder({}, {"kvmusic1.dat", "kvmusic2.dat", "kvmusic3.dat"});
  {
    // A texture of the right size, content unimportant.
    std::FILE* f = std::fopen((folder.path() + "/kvgraph1.dat").c_str(), "wb");
    const std::vector<uint8_t> bytes(66313, 0x55);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  CaptureOptions options;
  options.data_dir = folder.path();
  options.stop_at = 100;
  const CaptureResult r = RunCapture(options);
  EXPECT_TRUE(r.stopped) << "the show goes on";
  ASSERT_FALSE(r.marks.empty());
  EXPECT_EQ(r.marks.front().name, "RunNoiseIntro");
  const std::string wait = "Please Wait While Loading....\n";
  ASSERT_EQ(r.console.rfind(wait, 0), 0u) << r.console;
  const std::string said = r.console.substr(wait.size());
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("kvmusic1.dat"), std::string::npos) << said;
}

}  // namespace

// The whole show with music against the whole show without: the same marks, plus the two
// changes of music (fade out, switch, fade in) and the closing fade, each fade 192 retraces
// that push everything after them back.
TEST(MusicShow, ChangesOfMusicOverTheWholeShow) {
  const std::string show = VORTALO_SHOW_DIR;
  if (!fs::exists(kShowModule) || !fs::exists(show + "/kvgraph1.dat")) {
    GTEST_SKIP() << "no kvmusic1.dat or kvgraph1.dat in " << show;
  }
  MusicFolder folder({"kvmusic1.dat", "kvmusic2.dat", "kvmusic3.dat"}, {});
  fs::copy_file(show + "/kvgraph1.dat", folder.path() + "/kvgraph1.dat");
  for (const char* name : {"kvmusic2.dat", "kvmusic3.dat"}) {
    if (fs::exists(show + "/" + name)) {
      fs::copy_file(show + "/" + name, folder.path() + "/" + name,
                    fs::copy_options::overwrite_existing);
    }
  }
  CaptureOptions options;
  options.data_dir = folder.path();
  const CaptureResult music = RunCapture(options);
  options.params = {"nomusic"};
  const CaptureResult silent = RunCapture(options);
  ASSERT_FALSE(music.stopped);
  ASSERT_FALSE(silent.stopped);
  EXPECT_EQ(music.console, silent.console) << "no music message";

  for (const TimelineMark& m : silent.marks) {
    EXPECT_TRUE(m.name != "MusicFadeOut" && m.name != "SwitchModule" && m.name != "MusicFadeIn")
        << m.name << " at retrace " << m.retrace << " without music";
  }
  // The music run's marks: the silent run's, each change inserted after the part before it,
  // and everything after a fade later by its 192 retraces.
  std::vector<TimelineMark> want;
  uint64_t delay = 0;
  auto fades = [&](bool fade_in, uint64_t at) {
    want.push_back({"MusicFadeOut", at + delay});
    delay += 192;
    if (!fade_in) return;
    want.push_back({"SwitchModule", at + delay});
    want.push_back({"MusicFadeIn", at + delay});
    delay += 192;
  };
  for (size_t i = 0; i < silent.marks.size(); ++i) {
    const TimelineMark& m = silent.marks[i];
    if (m.name == "ExitDemo") fades(false, m.retrace);
    want.push_back({m.name, m.retrace + delay});
    if (m.name == "RunDotTube" || m.name == "StepDotCylinder") {
      ASSERT_LT(i + 1, silent.marks.size());
      // The change comes between this part's end and the next part's start; its place is
      // the music run's to tell.
      const auto found = std::find_if(music.marks.begin(), music.marks.end(), [&](auto& x) {
        return x.name == "MusicFadeOut" && x.retrace > m.retrace + delay;
      });
      ASSERT_NE(found, music.marks.end()) << "no fade after " << m.name;
      fades(true, found->retrace - delay);
    }
  }
  ASSERT_EQ(music.marks.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(music.marks[i].name, want[i].name) << "mark " << i;
    EXPECT_EQ(music.marks[i].retrace, want[i].retrace) << "mark " << i << " " << want[i].name;
  }
  EXPECT_EQ(music.retraces, silent.retraces + 5 * 192);
}
