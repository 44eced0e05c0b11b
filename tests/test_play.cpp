// The show for a viewer: starting at a part or a retrace, pausing, stepping and jumping.
// After every jump the frames and the sound must be the continuous capture's.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "conductor/controls.h"
#include "conductor/parts.h"
#include "conductor/play.h"
#include "conductor/position.h"
#include "hardware/audio.h"
#include "hardware/console.h"
#include "hardware/pc.h"
#include "host/sdl_audio.h"
#include "host/web.h"
#include "shell/player.h"

namespace {

using ShowCommand = ViewerCommand;

// A command of a viewer's script, with its value (seconds of a seek, a retrace, ...).
struct Command {
  Command(ShowCommand c, double v = 0) : command(c), value(v) {}  // NOLINT: a table's cells
  ShowCommand command;
  double value;
};
using Script = std::multimap<size_t, Command>;

constexpr int kRate = 22000;

bool HaveShowData() {
  for (const char* f : {"kvmusic1.dat", "kvmusic2.dat", "kvmusic3.dat", "kvgraph1.dat"}) {
    if (access((std::string(VORTALO_SHOW_DIR) + "/" + f).c_str(), R_OK) != 0) return false;
  }
  return true;
}

// Sample frames the sound has reached when the beam enters retrace `n` (0: the start).
uint64_t SamplesAtRetrace(uint64_t n) {
  const double beam = n ? (static_cast<double>(n) * kLinesPerFrame - 37) * kCharsPerLine : 0;
  return static_cast<uint64_t>(std::floor(beam / (25'175'000.0 / 8.0) * kRate));
}

// The continuous show up to frame `last`: every frame's hash, and the sound.
struct Whole {
  std::map<uint64_t, uint32_t> hashes;
  std::vector<int16_t> sound;
};
const Whole& WholeShow(uint64_t last) {
  static std::map<uint64_t, Whole> runs;
  Whole& whole = runs[last];
  if (!whole.hashes.empty()) return whole;
  // One file for each test process: ctest runs tests side by side.
  const std::string wav = ::testing::TempDir() + "/play-whole-" + std::to_string(getpid()) + ".wav";
  CaptureOptions options;
  options.data_dir = VORTALO_SHOW_DIR;
  options.stop_at = static_cast<int64_t>(last) + 1;
  options.wav_path = wav;
  options.on_frame = [&](const hw::Frame& f) { whole.hashes[f.number] = host::FrameHash(f); };
  RunCapture(options);
  std::ifstream in(wav, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  std::remove(wav.c_str());
  whole.sound.resize((bytes.size() - 44) / 2);
  std::memcpy(whole.sound.data(), bytes.data() + 44, whole.sound.size() * 2);
  return whole;
}

// A sound device that plays in virtual time, at every frame shown.
class Device : public hw::AudioSink {
 public:
  bool Start(hw::AudioRing* ring, int) override {
    ring_ = ring;
    return true;
  }
  void Stop() override { ring_ = nullptr; }
  void Pause(bool paused) override { paused_ = paused; }
  hw::AudioRing* ring_ = nullptr;
  bool paused_ = false;
};

// The viewer: posts commands when the n-th frame is shown, taps Escape (pressed and let go
// at once) when the `escape_tap`-th is, keeps what was shown and heard since the last jump,
// and ends the test run after `length` frames.
class Viewer : public ViewerScreen {
 public:
  struct Stop {};
  Viewer(Device& device, Script script, size_t length, size_t escape_tap,
         std::function<void(size_t)> at_frame)
      : device_(device),
        script_(std::move(script)),
        length_(length),
        escape_tap_(escape_tap),
        at_frame_(std::move(at_frame)) {}

  void Present(const hw::Frame& frame) override {
    keys_.Update();
    const bool repeat = !shown.empty() && frame.number == shown.back();
    if (shown.empty() || (!repeat && frame.number != shown.back() + 1)) {
      segment_start = frame.number;  // a jump, or the first frame
      heard.clear();
      heard_to_ = SamplesAtRetrace(frame.number);
    }
    const uint64_t due = SamplesAtRetrace(frame.number + 1);
    // Held (paused, stepping, backwards), the device hears nothing, and the sound of the
    // frames it did not hear is gone: it goes on from where the show is.
    if (device_.paused_) {
      held_ = true;
    } else if (held_) {
      held_ = false;
      segment_start = frame.number;
      heard.clear();
      heard_to_ = SamplesAtRetrace(frame.number);
    }
    if (device_.ring_ && !device_.paused_ && due > heard_to_) {
      std::vector<int16_t> block((due - heard_to_) * 2);
      device_.ring_->Read(block.data(), due - heard_to_);
      heard.insert(heard.end(), block.begin(), block.end());
      heard_to_ = due;
    }
    hashes[frame.number] = host::FrameHash(frame);
    shown.push_back(frame.number);
    silent.push_back(device_.paused_);
    auto range = script_.equal_range(shown.size() - 1);
    for (auto it = range.first; it != range.second; ++it) {
      PostViewerCommand(it->second.command, it->second.value);
    }
    if (at_frame_) at_frame_(shown.size() - 1);
    if (shown.size() - 1 == escape_tap_) {
      keys_.Press(kEscMake);
      keys_.Release(kEscBreak);
    }
    if (shown.size() >= length_) throw Stop{};
  }

  void Osd(const std::string& text, bool) override { osd.push_back(text); }

  std::vector<uint64_t> shown;
  std::vector<bool> silent;  // the device held at each frame shown
  std::map<uint64_t, uint32_t> hashes;
  uint64_t segment_start = 0;
  std::vector<int16_t> heard;
  std::vector<std::string> osd;  // the on-screen display's messages

 private:
  Device& device_;
  Script script_;
  size_t length_;
  size_t escape_tap_;
  std::function<void(size_t)> at_frame_;
  hw::KeyFeed keys_;
  uint64_t heard_to_ = 0;
  bool held_ = false;
};

struct Played {
  std::vector<uint64_t> shown;
  std::vector<bool> silent;
  std::map<uint64_t, uint32_t> hashes;
  uint64_t segment_start;
  std::vector<int16_t> heard;
  std::vector<std::string> osd;
  int exit_code = -1;  // the show's, when it ended before `length` frames
};

// Plays from `start` with the viewer's `script` for `length` frames. `sound`: another
// device in place of the test's own; `at_frame`: called as each frame is shown.
Played Play(const ShowStart& start, Script script, size_t length, size_t escape_tap = SIZE_MAX,
            hw::AudioSink* sound = nullptr, std::function<void(size_t)> at_frame = {}) {
  Device device;
  Viewer viewer(device, std::move(script), length, escape_tap, std::move(at_frame));
  ViewerConfig run;
  run.machine.current_dir = VORTALO_SHOW_DIR;
  run.start = start;
  run.screen = &viewer;
  run.sound = sound ? sound : &device;
  run.echo_console = false;
  int exit_code = -1;
  try {
    exit_code = PlayShow(run);
  } catch (const Viewer::Stop&) {
  }
  return {viewer.shown, viewer.silent, viewer.hashes, viewer.segment_start,
          viewer.heard, viewer.osd,    exit_code};
}

// The frames shown from the last jump on, and the sound heard since, are the whole show's.
void ExpectContinuous(const Played& p, const std::string& what) {
  const Whole& whole = WholeShow(7000);
  for (uint64_t n : p.shown) {
    if (n < p.segment_start) continue;
    ASSERT_TRUE(whole.hashes.count(n)) << what << " frame " << n;
    EXPECT_EQ(p.hashes.at(n), whole.hashes.at(n)) << what << " frame " << n;
  }
  const size_t from = SamplesAtRetrace(p.segment_start) * 2;
  ASSERT_GT(p.heard.size(), 1000u) << what;
  ASSERT_LE(from + p.heard.size(), whole.sound.size()) << what;
  EXPECT_TRUE(std::equal(p.heard.begin(), p.heard.end(), whole.sound.begin() + from))
      << what << ": the sound after the jump differs";
}

}  // namespace

TEST(Viewing, JumpsLandOnTheContinuousShow) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  struct Case {
    const char* what;
    ShowStart start;
    Script script;
    uint64_t lands_at;  // the first frame after the last jump
  };
  const int rotozoomer = FindShowPart("rotozoomer");
  const std::vector<Case> cases = {
      {"--part rotozoomer", {0, rotozoomer}, {}, 6328},
      {"--part title-pictures", {0, FindShowPart("title-pictures")}, {}, 1237},
      {"--at 3000", {3000, -1}, {}, 3000},
      {"Page Down in the intro", {0, -1}, {{20, ShowCommand::kNextPart}}, 1237},
      {"Page Up in the interlaced plasma", {3000, -1}, {{5, ShowCommand::kPreviousPart}}, 2452},
      {"Home in a change of music", {5300, -1}, {{5, ShowCommand::kHome}}, 0},
      {"two jumps", {0, -1}, {{3, ShowCommand::kNextPart}, {6, ShowCommand::kNextPart}}, 2452},
      // Seeks by time land on the retrace nearest: 5 s are 350.43 retraces.
      {"Right: 5 s on", {3000, -1}, {{5, {ShowCommand::kSeekBy, 5}}}, 3355},
      {"Down: 60 s back", {5000, -1}, {{5, {ShowCommand::kSeekBy, -60}}}, 5005 - 4205},
      {"Left near the start: the start", {100, -1}, {{5, {ShowCommand::kSeekBy, -5}}}, 0},
      {"to a retrace", {0, -1}, {{5, {ShowCommand::kSeekTo, 6000}}}, 6000},
  };
  for (const Case& c : cases) {
    const Played p = Play(c.start, c.script, 60);
    EXPECT_EQ(p.segment_start, c.lands_at) << c.what;
    ExpectContinuous(p, c.what);
  }
}

TEST(Viewing, PauseHoldsThePictureAndStepGoesOnByOneRetrace) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  const Played p = Play({200, -1},
                        {{0, ShowCommand::kPause},
                         {3, ShowCommand::kStepForward},
                         {5, ShowCommand::kStepForward},
                         {7, ShowCommand::kPause}},
                        11);
  const std::vector<uint64_t> expected = {200, 200, 200, 200, 201, 201, 202, 202, 203, 204, 205};
  EXPECT_EQ(p.shown, expected);
  ExpectContinuous(p, "paused and stepped");
}

TEST(Viewing, StartOptions) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> rest;
    uint64_t retrace;
    int part;
  };
  const std::vector<Case> cases = {
      {{}, true, {}, 0, -1},
      {{"nomusic"}, true, {"nomusic"}, 0, -1},
      {{"--part", "dot-wave", "nomusic"}, true, {"nomusic"}, 0, FindShowPart("dot-wave")},
      {{"nomusic", "--at", "5944"}, true, {"nomusic"}, 5944, -1},
      {{"--at", "1:25.5"}, true, {}, 5992, -1},
      {{"--at", "85.5s", "nomusic"}, true, {"nomusic"}, 5992, -1},
      {{"--list-parts"}, true, {}, 0, -1},
      {{"--part", "Rotozoomer"}, false, {}, 0, -1},
      {{"--part"}, false, {}, 0, -1},
      {{"--at", "-1"}, false, {}, 0, -1},
      {{"--at", "12x"}, false, {}, 0, -1},
      {{"--at", "1", "--part", "dot-wave"}, false, {}, 0, -1},
      {{"+", "--part", "dot-wave"}, false, {}, 0, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    StartOptions options;
    std::string error;
    const std::string what = ::testing::PrintToString(c.args);
    ASSERT_EQ(TakeStartOptions(args, options, &error), c.ok) << what << ": " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << what;
      continue;
    }
    EXPECT_EQ(args, c.rest) << what;
    EXPECT_EQ(options.start.retrace, c.retrace) << what;
    EXPECT_EQ(options.start.part, c.part) << what;
  }
  // The list (both programs') names every part in show order with both starts, then the end.
  const std::string list = ShowPartTable();
  size_t at = 0;
  for (const ShowPart& part : kShowParts) {
    at = list.find(std::string(part.name) + " ", at);
    ASSERT_NE(at, std::string::npos) << part.name;
  }
  EXPECT_NE(list.find("text-pages           10049 02:23.38     9281 02:12.42\n"
                      "(end)                19282 04:35.12    18322 04:21.42\n"),
            std::string::npos)
      << list;
}

// A quick tap of Escape ends the show at once, running or paused, even in parts that look
// at the keyboard only every few frames.
TEST(Viewing, AQuickEscapeTapEndsTheShowRunningOrPaused) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  struct Case {
    const char* what;
    ShowStart start;
    Script script;
  };
  const int rotozoomer = FindShowPart("rotozoomer");
  const std::vector<Case> cases = {
      {"running, in the intro", {200, -1}, {}},
      {"paused, in the intro", {200, -1}, {{2, ShowCommand::kPause}}},
      {"paused, in the rotozoomer", {0, rotozoomer}, {{2, ShowCommand::kPause}}},
  };
  for (const Case& c : cases) {
    const Played p = Play(c.start, c.script, 200, 6);
    EXPECT_EQ(p.exit_code, 0) << c.what << ": the show went on";
    EXPECT_LT(p.shown.size(), 200u) << c.what;
  }
}

// Stepping back shows exactly the continuous show's frame before, and stays paused.
TEST(Viewing, StepBackShowsTheFrameBeforeExactly) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  const Played p = Play({3000, -1},
                        {{0, ShowCommand::kPause},
                         {2, ShowCommand::kStepForward},
                         {4, ShowCommand::kStepForward},
                         {6, ShowCommand::kStepBack},
                         {8, ShowCommand::kStepBack}},
                        12);
  const std::vector<uint64_t> expected = {3000, 3000, 3000, 3001, 3001, 3002,
                                          3002, 3001, 3001, 3000, 3000, 3000};
  EXPECT_EQ(p.shown, expected);
  const Whole& whole = WholeShow(7000);
  for (uint64_t n : p.shown) EXPECT_EQ(p.hashes.at(n), whole.hashes.at(n)) << "frame " << n;
  EXPECT_TRUE(p.heard.empty()) << "the sound played while paused";
}

// A jump while paused lands paused: the picture stays and the sound stays still.
TEST(Viewing, AJumpKeepsThePause) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  struct Case {
    const char* what;
    Command command;
    uint64_t lands_at;
  };
  const std::vector<Case> cases = {
      {"Page Down", ShowCommand::kNextPart, 3201},
      {"Page Up", ShowCommand::kPreviousPart, 2452},
      {"Home", ShowCommand::kHome, 0},
      {"Right", {ShowCommand::kSeekBy, 5}, 3350},
      {"to a retrace", {ShowCommand::kSeekTo, 5000}, 5000},
  };
  for (const Case& c : cases) {
    const Played p = Play({3000, -1}, {{0, ShowCommand::kPause}, {2, c.command}}, 8);
    ASSERT_EQ(p.shown.size(), 8u) << c.what;
    EXPECT_EQ(p.segment_start, c.lands_at) << c.what;
    for (size_t i = 3; i < p.shown.size(); ++i) EXPECT_EQ(p.shown[i], c.lands_at) << c.what;
    EXPECT_TRUE(p.heard.empty()) << c.what << ": the sound played while paused";
  }
}

namespace {

// A sound device that cannot be started.
class DeadDevice : public hw::AudioSink {
 public:
  bool Start(hw::AudioRing*, int) override { return false; }
  void Stop() override {}
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    had_ = std::getenv(name) != nullptr;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// A sound device that is missing, cannot start, or goes away in the middle of the show
// leaves a silent show that goes on, jumps and all (./test.sh runs this under
// AddressSanitizer: no device may keep the ring the player frees).
TEST(Viewing, NoSoundDeviceOrOneThatGoesAwayLeavesASilentShow) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  const int dot_landscape = FindShowPart("dot-landscape");
  const int rotozoomer = FindShowPart("rotozoomer");
  const Script page_down = {{5, ShowCommand::kNextPart}, {12, {ShowCommand::kSeekBy, 5}}};
  {
    DeadDevice dead;
    const Played p = Play({0, dot_landscape}, page_down, 30, SIZE_MAX, &dead);
    ASSERT_EQ(p.shown.size(), 30u) << "a device that cannot start";
    // Without music the show keeps its silent timing.
    EXPECT_EQ(p.segment_start, ShowPartStart(rotozoomer, false) + 6 + 350)
        << "a device that cannot start";
  }
  {
    // No driver that works: one line, and the show without music.
    ScopedEnv driver("SDL_AUDIODRIVER", "none-such");
    std::unique_ptr<host::SdlAudioSink> sink = host::CreateSdlAudioSink("test");
    ::testing::internal::CaptureStderr();
    const Played p = Play({0, dot_landscape}, page_down, 30, SIZE_MAX, sink.get());
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(p.shown.size(), 30u) << "no driver";
    EXPECT_EQ(p.segment_start, ShowPartStart(rotozoomer, false) + 6 + 350) << "no driver";
    EXPECT_EQ(Count(said, "test: no sound device"), 1u) << said;
  }
  {
    // The device goes away at the third frame; the show goes on with its music's timing.
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    std::unique_ptr<host::SdlAudioSink> sink = host::CreateSdlAudioSink("test");
    auto unplug = [&](size_t shown) {
      if (shown != 3) return;
      ASSERT_NE(sink->Device(), 0u);
      SDL_Event e{};
      e.type = SDL_AUDIODEVICEREMOVED;
      e.adevice.which = sink->Device();
      SDL_PushEvent(&e);
    };
    ::testing::internal::CaptureStderr();
    const Played p = Play({0, dot_landscape}, page_down, 30, SIZE_MAX, sink.get(), unplug);
    const std::string said = ::testing::internal::GetCapturedStderr();
    SDL_FlushEvent(SDL_AUDIODEVICEREMOVED);
    ASSERT_EQ(p.shown.size(), 30u) << "removed";
    EXPECT_TRUE(sink->Removed());
    EXPECT_EQ(p.segment_start, ShowPartStart(rotozoomer, true) + 6 + 350) << "removed";
    EXPECT_EQ(Count(said, "test: the sound device went away"), 1u) << said;
  }
}

// The show's console lines reach the terminal once: a jump runs the program again from its
// start, and what it writes again is not echoed again; what comes after (the farewell box
// at Escape) is.
TEST(Viewing, ConsoleLinesReachTheTerminalOnce) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  Device device;
  Viewer viewer(device, {{3, ShowCommand::kNextPart}, {6, ShowCommand::kHome}}, 400, 20, {});
  ViewerConfig run;
  run.machine.current_dir = VORTALO_SHOW_DIR;
  run.start = {200, -1};
  run.screen = &viewer;
  run.sound = &device;
  run.echo_console = true;
  ::testing::internal::CaptureStdout();
  const int code = PlayShow(run);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Count(said, "Please Wait While Loading"), 1u) << said;
  EXPECT_EQ(Count(said, "┌"), 1u) << "the farewell box, once: " << said;
}

// Seeks to many moments, forwards and backwards (random ones, the edges of parts, the last
// frame): every frame shown is the continuous show's, and the sound after the last seek is
// what the continuous show plays from there.
TEST(Viewing, SeeksToManyMomentsLandOnTheContinuousShow) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  const uint64_t length = ShowLength(true);
  std::vector<uint64_t> targets;
  uint32_t seed = 20261213;
  for (int i = 0; i < 16; ++i) {
    seed = seed * 1664525u + 1013904223u;
    targets.push_back(seed % length);
  }
  for (const char* part : {"title-pictures", "flicker-mix", "rotozoomer", "text-pages"}) {
    const uint64_t start = ShowPartStart(FindShowPart(part), true);
    targets.insert(targets.end(), {start - 1, start, start + 1});
  }
  targets.push_back(length - 1);
  targets.push_back(3000);  // the last: the sound from here on is compared
  // Paused while seeking (the last frame would end the show), playing after the last seek.
  Script script;
  script.emplace(1, Command(ShowCommand::kPause));
  for (size_t i = 0; i < targets.size(); ++i) {
    script.emplace(3 * i + 2, Command(ShowCommand::kSeekTo, static_cast<double>(targets[i])));
  }
  script.emplace(3 * targets.size() + 2, Command(ShowCommand::kPause));
  const Played p = Play({0, -1}, script, 3 * targets.size() + 60);
  const Whole& whole = WholeShow(length);
  std::set<uint64_t> landed(p.shown.begin(), p.shown.end());
  for (uint64_t t : targets) EXPECT_TRUE(landed.count(t)) << "never showed frame " << t;
  for (uint64_t n : p.shown) {
    ASSERT_TRUE(whole.hashes.count(n)) << "frame " << n;
    EXPECT_EQ(p.hashes.at(n), whole.hashes.at(n)) << "frame " << n;
  }
  // Heard from the frame the show went on at, after the last seek.
  EXPECT_GE(p.segment_start, 3000u);
  EXPECT_LE(p.segment_start, 3002u);
  const size_t from = SamplesAtRetrace(p.segment_start) * 2;
  ASSERT_GT(p.heard.size(), 1000u);
  EXPECT_TRUE(std::equal(p.heard.begin(), p.heard.end(), whole.sound.begin() + from))
      << "the sound after the last seek differs";
}

// The step back held down plays backwards, a frame a retrace, each the continuous show's,
// silent; let go, the show stays paused on the frame it reached.
TEST(Viewing, HoldingStepBackPlaysBackwardsThenStaysPaused) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  const Played p =
      Play({3100, -1}, {{2, {ShowCommand::kBackwards, 1}}, {42, {ShowCommand::kBackwards, 0}}}, 60);
  const Whole& whole = WholeShow(7000);
  // Shown: 3100, 3101, 3102, then back from 3101 one a frame until let go, then still.
  ASSERT_GE(p.shown.size(), 60u);
  for (size_t i = 3; i <= 42; ++i) EXPECT_EQ(p.shown[i], p.shown[i - 1] - 1) << "turn " << i;
  for (size_t i = 44; i < p.shown.size(); ++i) EXPECT_EQ(p.shown[i], p.shown[43]) << "turn " << i;
  for (uint64_t n : p.shown) EXPECT_EQ(p.hashes.at(n), whole.hashes.at(n)) << "frame " << n;
  EXPECT_TRUE(p.heard.empty()) << "the sound played backwards";
}

// Away from 1x the frames are the show's own, in order: slower, each held for more turns
// (8 at 1/8x), at 2x every other one; the device hears nothing until the speed is 1 again.
TEST(Viewing, SpeedHoldsOrSkipsTheShowsFramesAndIsSilentAwayFrom1x) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  struct Case {
    Script script;  // at frame 1 (3001)
    uint64_t held;  // turns a frame is shown for
    uint64_t step;  // frames from one shown to the next
  };
  const std::vector<Case> cases = {
      {{{1, {ShowCommand::kSetSpeed, 0.125}}}, 8, 1},
      // [ four times: 1/2, 1/4, 1/8, and no slower.
      {{{1, {ShowCommand::kSpeedBy, 0.5}},
        {1, {ShowCommand::kSpeedBy, 0.5}},
        {1, {ShowCommand::kSpeedBy, 0.5}},
        {1, {ShowCommand::kSpeedBy, 0.5}}},
       8,
       1},
      {{{1, {ShowCommand::kSetSpeed, 0.25}}}, 4, 1},
      {{{1, {ShowCommand::kSpeedBy, 0.5}}}, 2, 1},
      // ] twice: 2x, and no faster.
      {{{1, {ShowCommand::kSpeedBy, 2}}, {1, {ShowCommand::kSpeedBy, 2}}}, 1, 2},
  };
  const Whole& whole = WholeShow(7000);
  for (const Case& c : cases) {
    const std::string what = "held " + std::to_string(c.held) + ", step " + std::to_string(c.step);
    const Played p = Play({3000, -1}, c.script, 50);
    ASSERT_EQ(p.shown.size(), 50u) << what;
    for (size_t i = 1; i < p.shown.size(); ++i) {
      EXPECT_EQ(p.shown[i], 3001 + (i - 1) / c.held * c.step) << what << ", turn " << i;
      EXPECT_EQ(p.hashes.at(p.shown[i]), whole.hashes.at(p.shown[i])) << what << ", turn " << i;
      if (i >= 2) {
        EXPECT_TRUE(p.silent[i]) << what << ": heard at turn " << i;
      }
    }
  }
}

// Back at 1x (Backspace) the show plays on from where it is, heard exactly as the continuous
// show; the speed is kept through a pause and a seek.
TEST(Viewing, SpeedIsKeptAcrossPauseAndSeekAndTheSoundComesBackExactAt1x) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  const Played p = Play({3000, -1},
                        {{1, {ShowCommand::kSetSpeed, 0.125}},
                         {12, ShowCommand::kPause},
                         {15, ShowCommand::kPause},
                         {20, {ShowCommand::kSeekTo, 4000}},
                         {36, {ShowCommand::kSpeedBy, 16}},
                         {44, {ShowCommand::kSetSpeed, 1}}},
                        140);
  ASSERT_EQ(p.shown.size(), 140u);
  // 1/8x before and after the pause (the frame held 8 turns besides the paused ones), and
  // from the seek on: 4000 is held too.
  for (size_t i = 1; i <= 8; ++i) EXPECT_EQ(p.shown[i], 3001u) << "turn " << i;
  for (size_t i = 9; i <= 19; ++i) EXPECT_EQ(p.shown[i], 3002u) << "turn " << i;
  for (size_t i = 21; i <= 36; ++i) EXPECT_EQ(p.shown[i], 4000 + (i - 21) / 8) << "turn " << i;
  // 2x, then 1x heard from the next frame on.
  for (size_t i = 37; i <= 44; ++i) EXPECT_EQ(p.shown[i], p.shown[i - 1] + 2) << "turn " << i;
  for (size_t i = 45; i < p.shown.size(); ++i) {
    EXPECT_EQ(p.shown[i], p.shown[i - 1] + 1) << "turn " << i;
    EXPECT_FALSE(p.silent[i]) << "turn " << i;
  }
  for (size_t i = 2; i <= 44; ++i) EXPECT_TRUE(p.silent[i]) << "heard at turn " << i;
  EXPECT_EQ(p.segment_start, p.shown[45]);
  ExpectContinuous(p, "back at 1x");
  // The display said each speed, and Backspace's.
  std::vector<std::string> speeds;
  for (const std::string& text : p.osd) {
    if (text.starts_with("Speed ")) speeds.push_back(text);
  }
  EXPECT_EQ(speeds, (std::vector<std::string>{"Speed 0.125x", "Speed 2x", "Speed 1x"}));
}

TEST(Viewing, SpeedsArePowersOfTwoFromAnEighthToTwo) {
  const std::vector<std::pair<double, double>> cases = {
      {1, 1},     {0.125, 0.125}, {0.5, 0.5}, {2, 2}, {0.1, 0.125}, {0.01, 0.125}, {0.3, 0.25},
      {0.7, 0.5}, {1.3, 1},       {16, 2},    {0, 1}, {-2, 1},      {NAN, 1},      {INFINITY, 1},
  };
  for (const auto& [asked, got] : cases) EXPECT_EQ(ViewerSpeed(asked), got) << asked;
  EXPECT_EQ(SpeedText(0.125), "0.125x");
  EXPECT_EQ(SpeedText(2), "2x");
}

// Page Up more than 3 seconds into a part goes to its start; within them, to the part before.
TEST(Viewing, PageUpGoesToThePartsStartOrWithinItsFirstSecondsToThePartBefore) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  const uint64_t roto = ShowPartStart(FindShowPart("rotozoomer"), true);
  const uint64_t land = ShowPartStart(FindShowPart("dot-landscape"), true);
  const uint64_t three = RetraceAt(kPartRestartSeconds);
  struct Case {
    const char* what;
    uint64_t at;  // paused there
    uint64_t lands_at;
  };
  const std::vector<Case> cases = {
      {"at a part's start", roto, land},
      {"just under 3 s in", roto + three, land},
      {"just over 3 s in", roto + three + 1, roto},
      {"at its end", 7195 - 1, roto},
      {"in the first part, at its start", 5, 0},
      {"in the first part, later", 1000, 0},
  };
  for (const Case& c : cases) {
    const Played p =
        Play({c.at, -1}, {{0, ShowCommand::kPause}, {2, ShowCommand::kPreviousPart}}, 8);
    ASSERT_EQ(p.shown.size(), 8u) << c.what;
    EXPECT_EQ(p.shown.back(), c.lands_at) << c.what;
  }
  // Twice: the part's start, then the part before.
  const Played p = Play(
      {roto + 700, -1},
      {{0, ShowCommand::kPause}, {2, ShowCommand::kPreviousPart}, {4, ShowCommand::kPreviousPart}},
      7);
  EXPECT_EQ(p.shown[3], roto);
  EXPECT_EQ(p.shown.back(), land);
}

// o shows where the show is: the part, the time and the show's length, no retrace.
TEST(Viewing, OShowsThePosition) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  const Played p = Play({6400, -1}, {{0, ShowCommand::kPause}, {2, ShowCommand::kShowPosition}}, 5);
  ASSERT_FALSE(p.osd.empty());
  EXPECT_EQ(p.osd.back(), "Rotozoomer  01:31.32 / 04:35  paused");
}

// The show asked to end (q, Escape, the window closed) ends, whatever comes after the
// request: a step back, a pause, a seek, or the step back held down and let go.
TEST(Viewing, AQuitEndsTheShowWhateverFollowsIt) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  struct Case {
    const char* what;
    Script script;
  };
  const std::vector<Case> cases = {
      {"then a step back", {{3, ShowCommand::kQuit}, {3, ShowCommand::kStepBack}}},
      {"then a pause", {{3, ShowCommand::kQuit}, {3, ShowCommand::kPause}}},
      {"paused, then a seek back",
       {{1, ShowCommand::kPause}, {3, ShowCommand::kQuit}, {3, {ShowCommand::kSeekBy, -5}}}},
      {"then Home", {{3, ShowCommand::kQuit}, {4, ShowCommand::kHome}}},
      {"while the step back is held down",
       {{2, {ShowCommand::kBackwards, 1}},
        {5, ShowCommand::kQuit},
        {5, {ShowCommand::kBackwards, 0}}}},
      {"at 1/8x", {{1, {ShowCommand::kSetSpeed, 0.125}}, {3, ShowCommand::kQuit}}},
      {"at 2x", {{1, {ShowCommand::kSetSpeed, 2}}, {3, ShowCommand::kQuit}}},
  };
  // In the noise intro, in the rotozoomer, and between two parts, where the show does not
  // look at the keyboard for a while.
  for (const uint64_t start : {uint64_t{600}, uint64_t{6400}, uint64_t{5600}}) {
    for (const Case& c : cases) {
      const Played p = Play({start, -1}, c.script, 100);
      EXPECT_EQ(p.exit_code, 0) << c.what << " at " << start << ": the show went on";
      EXPECT_LT(p.shown.size(), 40u) << c.what << " at " << start;
    }
  }
}

// Saved states are filled in ahead of the show a little at every turn: a fill-in too short
// to reach the next state to keep must still get on through the show, each going on from
// where the one before stopped. Paused, with one retrace filled in a turn, the show is
// covered in about as many turns as it has retraces.
TEST(Viewing, FillInsShorterThanTheStatesIntervalStillCoverTheShow) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  struct Blind : ViewerScreen {
    void Present(const hw::Frame&) override {}
  } screen;
  ViewerConfig run;
  run.machine.current_dir = VORTALO_SHOW_DIR;
  run.screen = &screen;
  run.echo_console = false;
  run.fill_ms_a_frame = 0;  // a single retrace each turn
  run.fill_ms_paused = 0;
  ShowViewer viewer(run);
  const uint64_t length = ShowLength(true);
  ASSERT_TRUE(viewer.Tick());
  const uint64_t paused_at = CurrentViewerState().retrace;
  PostViewerCommand(ShowCommand::kPause);
  uint64_t turns = 0;
  while (!viewer.StatesComplete() && turns < 2 * length && viewer.Tick()) ++turns;
  EXPECT_TRUE(viewer.StatesComplete()) << "after " << turns << " turns";
  EXPECT_LE(turns, length + 10);
  EXPECT_GT(viewer.StateBytes(), 0u);
  EXPECT_FALSE(CurrentViewerState().ended);
  EXPECT_EQ(CurrentViewerState().retrace, paused_at) << "the show moved while paused";
}
