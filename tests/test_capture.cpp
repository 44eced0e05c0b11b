// Whole headless runs: the length of the show, the order of its timeline, and the same
// output bit for bit on every run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "conductor/parts.h"
#include "hardware/pc.h"
#include "host/screenshot.h"
#include "host/web.h"
#include "shell/files.h"

namespace {

bool HaveShowData() {
  for (const char* f : kDataFiles) {
    if (access((std::string(VORTALO_SHOW_DIR) + "/" + f).c_str(), R_OK) != 0) return false;
  }
  return true;
}

std::vector<std::string> MarkNames(const CaptureResult& r) {
  std::vector<std::string> names;
  for (const auto& m : r.marks) names.push_back(m.name);
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(WholeShow, LengthAndTimelineOrder) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  const std::vector<std::string> parts = {
      "RunNoiseIntro",   "ShowTitlePictures", "RunWavingFlag", "RunInterlacedPlasma",
      "RunPlasmaFlag",   "RunDiagonalBars",   "RunDotTube",    "RunFlickerMix",
      "RunDotLandscape", "RunRotozoom",       "EndRotozoom",   "StepDotCylinder",
      "RunSquareRose",   "RunDotWave",        "RunTextPages",  "ExitDemo"};
  struct Case {
    const char* param;
    uint64_t retraces;
  };
  for (Case c : {Case{"nomusic", kShowRetracesWithoutMusic}, Case{"", kShowRetracesWithMusic}}) {
    CaptureOptions options;
    options.data_dir = VORTALO_SHOW_DIR;
    if (*c.param) options.params = {c.param};
    const CaptureResult r = RunCapture(options);
    EXPECT_EQ(r.exit_code, 0) << c.param;
    EXPECT_EQ(r.retraces, c.retraces) << c.param;
    EXPECT_EQ(ShowLength(!*c.param), c.retraces) << c.param;
    std::vector<std::string> expected = parts;
    if (!*c.param) {
      // Each change of music: fade out, switch, fade in; the last fade out before the end.
      auto insert_change = [&](const char* before) {
        auto it = std::find(expected.begin(), expected.end(), before);
        expected.insert(it, {"MusicFadeOut", "SwitchModule", "MusicFadeIn"});
      };
      insert_change("RunFlickerMix");
      insert_change("RunSquareRose");
      expected.insert(expected.end() - 1, "MusicFadeOut");
    }
    EXPECT_EQ(MarkNames(r), expected) << c.param;
    // The table of parts that jumps use names the retraces of this run.
    for (int i = 0; i < kShowPartCount; ++i) {
      auto it = std::find_if(r.marks.begin(), r.marks.end(),
                             [&](const TimelineMark& m) { return m.name == kShowParts[i].mark; });
      ASSERT_NE(it, r.marks.end()) << kShowParts[i].mark;
      EXPECT_EQ(it->retrace, ShowPartStart(i, !*c.param)) << kShowParts[i].name << " " << c.param;
    }
    // Every mark at or after the one before it.
    for (size_t i = 1; i < r.marks.size(); ++i)
      EXPECT_GE(r.marks[i].retrace, r.marks[i - 1].retrace);
  }
}

TEST(WholeShow, SameInputsGiveTheSameFramesAndSound) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  // Frames from the intro, the title pictures and the dot cylinder, whose dots come from
  // the time of day.
  const std::vector<uint64_t> frames = {100, 1300, 2000, 7000};
  std::map<uint64_t, std::string> first;
  for (int run = 0; run < 2; ++run) {
    const std::string dir =  // one name for each test process: ctest runs tests side by side
        ::testing::TempDir() + "/vortalo-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    CaptureOptions options;
    options.data_dir = VORTALO_SHOW_DIR;
    options.stop_at = 7001;
    options.machine.use_host_clock = false;
    options.machine.clock = {21, 30, 15, 42};
    options.wav_path = dir + "/same.wav";
    options.on_frame = [&](const hw::Frame& frame) {
      for (uint64_t n : frames) {
        if (frame.number != n) continue;
        std::string error;
        const std::string path = dir + "/same-" + std::to_string(n) + ".png";
        ASSERT_TRUE(host::WriteFramePng(frame, path, &error)) << error;
      }
    };
    const CaptureResult r = RunCapture(options);
    ASSERT_TRUE(r.stopped);
    for (uint64_t n : frames) {
      const std::string png = ReadFile(dir + "/same-" + std::to_string(n) + ".png");
      ASSERT_FALSE(png.empty());
      if (run == 0) {
        first[n] = png;
      } else {
        EXPECT_EQ(png, first[n]) << "frame " << n;
      }
    }
    const std::string wav = ReadFile(options.wav_path);
    EXPECT_GT(wav.size(), 44u + 4u * 22000u * 90u);  // 7,000 frames: about 100 s of sound
    if (run == 0) {
      first[0] = wav;
    } else {
      EXPECT_EQ(wav, first[0]) << "sound";
    }
    std::filesystem::remove_all(dir);
  }
}

// A clip that starts later (--from) equals the whole capture from that retrace on: the same
// frames, and the same sound from that moment, bit for bit.
TEST(WholeShow, ClipsEqualTheWholeCaptureFromTheirStart) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  struct Case {
    const char* param;
    uint64_t from;
  };
  // A part's first frame; the middle of a frame loop; the middle of a change of music;
  // the first frame of the show.
  const std::vector<Case> cases = {{"", 6328}, {"", 3000},        {"", 5300},
                                   {"", 0},    {"nomusic", 9281}, {"nomusic", 4000}};
  const uint64_t kLength = 40;
  struct Output {
    std::map<uint64_t, uint32_t> hashes;
    std::string wav;
  };
  auto capture = [](const char* param, uint64_t from, uint64_t stop, const std::string& wav) {
    Output out;
    CaptureOptions options;
    options.data_dir = VORTALO_SHOW_DIR;
    if (*param) options.params = {param};
    options.from = from;
    options.stop_at = static_cast<int64_t>(stop);
    options.wav_path = wav;
    options.on_frame = [&](const hw::Frame& frame) {
      out.hashes[frame.number] = host::FrameHash(frame);
    };
    const CaptureResult r = RunCapture(options);
    EXPECT_TRUE(r.stopped);
    out.wav = ReadFile(wav);
    return out;
  };
  const std::string dir =  // one name for each test process: ctest runs tests side by side
      ::testing::TempDir() + "/vortalo-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    const uint64_t stop = c.from + kLength;
    const Output whole = capture(c.param, 0, stop, dir + "/whole.wav");
    const Output clip = capture(c.param, c.from, stop, dir + "/clip.wav");
    ASSERT_EQ(clip.hashes.size(), kLength) << c.param << " from " << c.from;
    EXPECT_EQ(clip.hashes.begin()->first, c.from);
    for (const auto& [n, hash] : clip.hashes) {
      EXPECT_EQ(hash, whole.hashes.at(n)) << c.param << " frame " << n;
    }
    // The clip's sound is the whole sound's tail: everything from the retrace it starts at.
    ASSERT_GE(whole.wav.size(), clip.wav.size());
    const size_t clip_data = clip.wav.size() - 44;
    EXPECT_EQ(clip.wav.substr(44), whole.wav.substr(whole.wav.size() - clip_data))
        << c.param << " from " << c.from;
    // Retrace N comes 37 lines before the end of frame N - 1's period.
    const double skipped = static_cast<double>(whole.wav.size() - clip.wav.size()) / 4;
    const double retrace_at = c.from ? (static_cast<double>(c.from) - 37.0 / 449) / kFrameRate : 0;
    EXPECT_NEAR(skipped, retrace_at * 22000, 1.0) << c.param << " from " << c.from;
  }
  std::filesystem::remove_all(dir);
}

// The dot cylinder reads the time of day; a capture that is not told a clock reads a fixed
// one, so two captures give the same frames, and the summary says which clock it was.
TEST(WholeShow, ACaptureWithoutAClockIsTheSameEveryTime) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << VORTALO_SHOW_DIR;
  const uint64_t cylinder = ShowPartStart(FindShowPart("dot-cylinder"), false);
  std::vector<uint32_t> runs[2];
  for (auto& hashes : runs) {
    CaptureOptions options;
    options.data_dir = VORTALO_SHOW_DIR;
    options.params = {"nomusic"};
    options.from = cylinder;
    options.stop_at = static_cast<int64_t>(cylinder) + 40;
    options.on_frame = [&](const hw::Frame& f) { hashes.push_back(host::FrameHash(f)); };
    const CaptureResult r = RunCapture(options);
    EXPECT_EQ(r.clock, "12:00:00.00");
    // A second between the two runs shows if the host's clock is read.
    if (&hashes == &runs[0]) sleep(1);
  }
  ASSERT_EQ(runs[0].size(), 40u);
  EXPECT_EQ(runs[0], runs[1]);
}
