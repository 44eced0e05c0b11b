// The show for a viewer: starting at a part or a retrace, pausing, stepping and jumping.
// After every jump the frames and the sound must be the continuous capture's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "conductor/controls.h"
#include "conductor/parts.h"
#include "conductor/play.h"
#include "hardware/audio.h"
#include "hardware/console.h"
#include "hardware/pc.h"
#include "host/web.h"
#include "shell/player.h"

namespace {

using ShowCommand = ViewerCommand;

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
  options.on_frame = [&](const hw::Frame& f) { whole.hashes[f.number] = hw::FrameHash(f); };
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
  Viewer(Device& device, std::multimap<size_t, ShowCommand> script, size_t length,
         size_t escape_tap)
      : device_(device), script_(std::move(script)), length_(length), escape_tap_(escape_tap) {}

  void Present(const hw::Frame& frame) override {
    keys_.Update();
    const bool repeat = !shown.empty() && frame.number == shown.back();
    if (shown.empty() || (!repeat && frame.number != shown.back() + 1)) {
      segment_start = frame.number;  // a jump, or the first frame
      heard.clear();
      heard_to_ = SamplesAtRetrace(frame.number);
    }
    const uint64_t due = SamplesAtRetrace(frame.number + 1);
    if (device_.ring_ && !device_.paused_ && due > heard_to_) {
      std::vector<int16_t> block((due - heard_to_) * 2);
      device_.ring_->Read(block.data(), due - heard_to_);
      heard.insert(heard.end(), block.begin(), block.end());
      heard_to_ = due;
    }
    hashes[frame.number] = hw::FrameHash(frame);
    shown.push_back(frame.number);
    auto range = script_.equal_range(shown.size() - 1);
    for (auto it = range.first; it != range.second; ++it) PostViewerCommand(it->second);
    if (shown.size() - 1 == escape_tap_) {
      keys_.Press(kEscMake);
      keys_.Release(kEscBreak);
    }
    if (shown.size() >= length_) throw Stop{};
  }

  std::vector<uint64_t> shown;
  std::map<uint64_t, uint32_t> hashes;
  uint64_t segment_start = 0;
  std::vector<int16_t> heard;

 private:
  Device& device_;
  std::multimap<size_t, ShowCommand> script_;
  size_t length_;
  size_t escape_tap_;
  hw::KeyFeed keys_;
  uint64_t heard_to_ = 0;
};

struct Played {
  std::vector<uint64_t> shown;
  std::map<uint64_t, uint32_t> hashes;
  uint64_t segment_start;
  std::vector<int16_t> heard;
  int exit_code = -1;  // the show's, when it ended before `length` frames
};

Played Play(const ShowStart& start, std::multimap<size_t, ShowCommand> script, size_t length,
            size_t escape_tap = SIZE_MAX) {
  Device device;
  Viewer viewer(device, std::move(script), length, escape_tap);
  ViewerConfig run;
  run.machine.current_dir = VORTALO_SHOW_DIR;
  run.start = start;
  run.screen = &viewer;
  run.sound = &device;
  run.real_time = false;
  run.echo_console = false;
  int exit_code = -1;
  try {
    exit_code = PlayShow(run);
  } catch (const Viewer::Stop&) {
  }
  return {viewer.shown, viewer.hashes, viewer.segment_start, viewer.heard, exit_code};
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
    std::multimap<size_t, ShowCommand> script;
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
  // The list names every part in show order with both starts.
  const std::string list = PartList();
  size_t at = 0;
  for (const ShowPart& part : kShowParts) {
    at = list.find(std::string(part.name) + " ", at);
    ASSERT_NE(at, std::string::npos) << part.name;
  }
  EXPECT_NE(list.find("text-pages         02:23.38  10049  02:12.42   9281"), std::string::npos)
      << list;
}

// A quick tap of Escape ends the show at once, running or paused, even in parts that look
// at the keyboard only every few frames.
TEST(Viewing, AQuickEscapeTapEndsTheShowRunningOrPaused) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  struct Case {
    const char* what;
    ShowStart start;
    std::multimap<size_t, ShowCommand> script;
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
