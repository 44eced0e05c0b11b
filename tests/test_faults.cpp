// Faults from outside the program: music files the player cannot use, data files that are
// not plain files, a sound device that fails to open or stops taking sound mid-show, no
// display. Whatever goes wrong, an Escape still ends the show with the farewell box and
// exit code 0; the only messages are one line per refused module.
// Also the background poll's thread running beside the frame polls, for ThreadSanitizer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "conductor/timeline.h"
#include "hardware/audio.h"
#include "hardware/console.h"
#include "hardware/machine.h"
#include "hardware/pc.h"
#include "host/wav_sink.h"
#include "shell/dos.h"
#include "shell/exit_codes.h"
#include "shell/files.h"
#include "shell/music.h"
#include "shell/player.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

const std::string kShowDir = VORTALO_SHOW_DIR;
constexpr const char* kWait = "Please Wait While Loading....\n";

bool HaveShowData() {
  for (const char* name : kDataFiles) {
    if (!fs::exists(kShowDir + "/" + name)) return false;
  }
  return true;
}

// A folder with copies of the show's data files; `Replace` swaps one for a faulty one.
class DataFolder {
 public:
  DataFolder() {
    std::string pattern = (fs::temp_directory_path() / "vortalo_faults_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    for (const char* name : kDataFiles) fs::copy_file(kShowDir + "/" + name, At(name));
  }
  ~DataFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string At(const char* name) const { return path_ + "/" + name; }

  enum Kind {
    kEmpty,
    kSparse2G,
    kTruncated,
    kText,
    kFifo,
    kDanglingLink,
    kDeviceLink,
    kFolder,
    kMmd1,        // the four bytes "MMD1": no format of ours, but another loader's signature
    kNoise,       // random bytes, the length of the original
    kNoise100M,   // random bytes, then a hole to 100 MB
    kUnreadable,  // no read permission (only for a user without the right to read anyway)
  };
  void Replace(const char* name, Kind kind) const {
    const std::string path = At(name);
    if (kind == kTruncated) {
      fs::resize_file(path, 1200);  // the header and signature of a module, no patterns
      return;
    }
    fs::remove(path);
    switch (kind) {
      case kEmpty:
        std::ofstream(path, std::ios::binary);
        break;
      case kSparse2G:
        std::ofstream(path, std::ios::binary).put('M');
        fs::resize_file(path, 2ull << 30);
        break;
      case kText:
        std::ofstream(path) << std::string(3000, 'x');
        break;
      case kFifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
      case kDanglingLink:
        fs::create_symlink(path_ + "/nowhere", path);
        break;
      case kDeviceLink:
        fs::create_symlink("/dev/zero", path);
        break;
      case kFolder:
        fs::create_directory(path);
        break;
      case kMmd1:
        std::ofstream(path, std::ios::binary) << "MMD1";
        break;
      case kNoise:
      case kNoise100M:
      case kUnreadable: {
        std::mt19937 random(7);
        std::string bytes(fs::file_size(kShowDir + "/" + name), '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        std::ofstream(path, std::ios::binary) << bytes;
        if (kind == kNoise100M) fs::resize_file(path, 100u << 20);
        if (kind == kUnreadable) fs::permissions(path, fs::perms::none);
        break;
      }
      case kTruncated:
        break;
    }
  }

 private:
  std::string path_;
};

// A sound device that takes one frame's worth of sound per frame, as a real device does, or
// fails in one of the ways a real one can.
class FaultySink : public hw::AudioSink {
 public:
  enum Fault { kNone, kStartFails, kStopsDraining };
  explicit FaultySink(Fault fault, uint64_t stop_frame = 0)
      : fault_(fault), stop_frame_(stop_frame) {}
  bool Start(hw::AudioRing* ring, int rate) override {
    if (fault_ == kStartFails) return false;
    ring_ = ring;
    rate_ = rate;
    return true;
  }
  void Stop() override { ring_ = nullptr; }
  // Called at every frame.
  void Frame(uint64_t number) {
    if (!ring_ || (fault_ == kStopsDraining && number >= stop_frame_)) return;
    std::vector<int16_t> out(2 * (rate_ / 70 + 1));
    ring_->Read(out.data(), out.size() / 2);
    drained_ += out.size() / 2;
  }
  uint64_t drained() const { return drained_; }

 private:
  Fault fault_;
  uint64_t stop_frame_;
  hw::AudioRing* ring_ = nullptr;
  int rate_ = 22000;
  uint64_t drained_ = 0;
};

// Runs the whole program on a harness: drives the sound device each frame, presses Escape
// a number of frames after a timeline mark, and stops a run that goes on too long.
class FaultRun : public Harness {
 public:
  FaultRun(const std::string& dir, FaultySink* sink) : Harness(Config(dir)), sink_(sink) {
    SetTimerThreadEnabled(false);
    hw::SetAudioSink(sink);
  }
  ~FaultRun() override {
    PlayerShutdown();
    hw::SetAudioSink(nullptr);
    SetTimerThreadEnabled(true);
  }
  void EscapeAfter(const char* mark, int frames) {
    escape_mark_ = mark;
    escape_delay_ = frames;
  }
  void Present(const hw::Frame& frame) override {
    if (sink_) sink_->Frame(frame.number);
    if (escape_frame_ == 0) {
      for (const TimelineMark& m : Marks()) {
        if (m.name == escape_mark_) escape_frame_ = frame.number + escape_delay_;
      }
    }
    if (escape_frame_ && frame.number == escape_frame_) hw::KeyEvent(kEscMake);
    last_frame_ = frame.number;
    Harness::Present(frame);
  }
  // The retrace Escape was pressed at (0: never), and the last frame shown.
  uint64_t EscapeFrame() const { return escape_frame_; }
  uint64_t LastFrame() const { return last_frame_; }
  int Run(const std::vector<std::string>& params) {
    StopAt(25000);  // longer than the whole show
    return RunUntilEnd([&] { RunProgram(params); });
  }

 private:
  static hw::MachineConfig Config(const std::string& dir) {
    hw::MachineConfig config;
    config.current_dir = dir;
    return config;
  }
  FaultySink* sink_;
  std::string escape_mark_ = "RunNoiseIntro";
  int escape_delay_ = 0;
  uint64_t escape_frame_ = 0;
  uint64_t last_frame_ = 0;
};

// What every Escape leaves behind, whatever went wrong before.
void ExpectFarewell(int code) {
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(hw::InTextMode());
  EXPECT_EQ(hw::TextChar(2, 1), 0xDA) << "the farewell box";
  EXPECT_EQ(hw::TextChar(67, 13), 0xD9);
  EXPECT_EQ(hw::ConsoleColumn(), 2);
  EXPECT_EQ(hw::ConsoleRow(), 14);
  EXPECT_EQ(In(kPicMask) & 0x02, 0) << "the keyboard is given back";
  EXPECT_EQ(WorkBuffer, nullptr);
  ASSERT_FALSE(Marks().empty());
  EXPECT_EQ(Marks().back().name, "ExitDemo");
}

// The console log without the farewell box: the lines written before it.
std::string LinesBeforeBox() {
  const std::string& log = hw::ConsoleLog();
  const size_t box = log.find("\xE2\x94\x8C");  // U+250C, the box's top left corner
  return log.substr(0, box);
}

struct MusicFault {
  const char* what;
  const char* file;  // the module replaced, or null
  DataFolder::Kind kind;
  FaultySink::Fault sink;
  const char* escape_mark;  // Escape this many frames after the mark
  int escape_delay;
  bool music_on;
  bool refused;  // one line naming the file; false: no line at all, or (truncated) at most one
};

// Retraces from an Escape press to the farewell at the most: the music's fade-out and the
// picture's, with room to spare.
constexpr uint64_t kEscapeEndsWithin = 500;

TEST(Faults, MusicFaultsNeverCostTheFarewell) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << kShowDir;
  using K = DataFolder::Kind;
  using S = FaultySink;
  const MusicFault cases[] = {
      {"kvmusic1.dat empty", "kvmusic1.dat", K::kEmpty, S::kNone, "RunNoiseIntro", 100, true, true},
      {"kvmusic1.dat of 2 GB, sparse", "kvmusic1.dat", K::kSparse2G, S::kNone, "RunNoiseIntro", 100,
       true, true},
      {"kvmusic1.dat cut after its header", "kvmusic1.dat", K::kTruncated, S::kNone,
       "RunNoiseIntro", 100, true, false},
      {"kvmusic3.dat refused at the switch", "kvmusic3.dat", K::kText, S::kNone, "MusicFadeIn", 30,
       true, true},
      // Another format's signature, which only a loader outside our table would take up.
      {"kvmusic1.dat MMD1", "kvmusic1.dat", K::kMmd1, S::kNone, "RunNoiseIntro", 100, true, true},
      {"kvmusic2.dat MMD1 at the second switch", "kvmusic2.dat", K::kMmd1, S::kNone,
       "RunSquareRose", 30, true, true},
      {"kvmusic3.dat of random bytes", "kvmusic3.dat", K::kNoise, S::kNone, "MusicFadeIn", 30, true,
       true},
      {"the device does not open", nullptr, K::kEmpty, S::kStartFails, "RunNoiseIntro", 100, false,
       false},
      {"the device stops taking sound in the intro", nullptr, K::kEmpty, S::kStopsDraining,
       "RunNoiseIntro", 400, true, false},
      {"the device stops taking sound, then a switch", nullptr, K::kEmpty, S::kStopsDraining,
       "MusicFadeIn", 30, true, false},
  };
  for (const MusicFault& c : cases) {
    SCOPED_TRACE(c.what);
    DataFolder folder;
    if (c.file) folder.Replace(c.file, c.kind);
    FaultySink sink(c.sink, 200);
    FaultRun run(folder.path(), &sink);
    run.EscapeAfter(c.escape_mark, c.escape_delay);
    const PlayerStats before = GetPlayerStats();  // reset only by a player that starts
    const int code = run.Run({});
    // Escape ends the show within its fades, in the show's own time (a fault that held the
    // program up would run it on to the stop, past the whole show).
    ASSERT_GT(run.EscapeFrame(), 0u);
    EXPECT_LT(run.LastFrame(), run.EscapeFrame() + kEscapeEndsWithin);
    ExpectFarewell(code);
    EXPECT_EQ(MusicOn, c.music_on);

    const std::string lines = LinesBeforeBox();
    ASSERT_EQ(lines.rfind(kWait, 0), 0u) << lines;
    const std::string said = lines.substr(std::string(kWait).size());
    const auto count = std::count(said.begin(), said.end(), '\n');
    if (c.refused) {
      EXPECT_EQ(count, 1) << said;
      EXPECT_NE(said.find(c.file), std::string::npos) << said;
    } else {
      EXPECT_LE(count, c.kind == K::kTruncated ? 1 : 0) << said;
    }
    const bool switched = std::string(c.escape_mark) == "MusicFadeIn";
    if (switched) {
      EXPECT_TRUE(std::any_of(Marks().begin(), Marks().end(),
                              [](const TimelineMark& m) { return m.name == "SwitchModule"; }));
    }
    if (c.sink == S::kStopsDraining) {
      // The ring fills up and stays full: the player mixes nothing more and never waits.
      const PlayerStats stats = GetPlayerStats();
      EXPECT_LE(stats.frames_mixed, sink.drained() + 4096) << "mixed into a full ring";
    }
    if (c.sink == S::kStartFails) {
      EXPECT_EQ(GetPlayerStats().frames_mixed, before.frames_mixed);
      EXPECT_EQ(sink.drained(), 0u);
    }
  }
}

// Data files that are not plain files: refused at the check like a missing one, never
// waited on or read without end.
TEST(Faults, DataFilesThatAreNotPlainFilesAreRefused) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << kShowDir;
  using K = DataFolder::Kind;
  const struct {
    const char* file;
    DataFolder::Kind kind;
  } cases[] = {
      {"kvmusic1.dat", K::kFifo},         {"kvgraph1.dat", K::kFifo},
      {"kvmusic2.dat", K::kDanglingLink}, {"kvgraph1.dat", K::kDeviceLink},
      {"kvmusic3.dat", K::kDeviceLink},   {"kvmusic2.dat", K::kFolder},
      {"kvgraph1.dat", K::kFolder},       {"kvmusic1.dat", K::kUnreadable},
      {"kvgraph1.dat", K::kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " kind " + std::to_string(c.kind));
    if (c.kind == K::kUnreadable && geteuid() == 0) continue;  // root reads it all the same
    DataFolder folder;
    folder.Replace(c.file, c.kind);
    CaptureOptions options;
    options.params = {"nomusic"};
    options.data_dir = folder.path();
    options.stop_at = 5;
    // A read that blocked (a FIFO with no writer) would hold the test up to its time-out.
    const CaptureResult r = RunCapture(options);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.exit_code, kExitDataFileMissing);
    EXPECT_EQ(r.console, std::string(kWait) + "Sorry, this demo needs " + c.file + "\n");
    EXPECT_EQ(In(kPicMask) & 0x02, 0);
  }
}

// The texture file holds any bytes at all: whatever its 65,535 bytes after the skipped
// header, and however long it is past them, the show loads what it needs and plays the
// rotozoomer, which is the one part that reads it.
TEST(Faults, TexturesOfAnyContentPlay) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << kShowDir;
  for (DataFolder::Kind kind : {DataFolder::kNoise, DataFolder::kNoise100M}) {
    SCOPED_TRACE(kind);
    DataFolder folder;
    folder.Replace("kvgraph1.dat", kind);
    CaptureOptions options;
    options.params = {"nomusic"};
    options.data_dir = folder.path();
    options.stop_at = 6000;  // into the rotozoomer
    const CaptureResult r = RunCapture(options);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.console, kWait);
    EXPECT_TRUE(std::any_of(r.marks.begin(), r.marks.end(),
                            [](const TimelineMark& m) { return m.name == "RunRotozoom"; }));
  }
}

// The window program without a display to show it on: one line that says so, exit code 1,
// instead of a show that plays unseen (SDL would fall back to drawing off screen).
TEST(Faults, NoDisplayGivesOneLineAndExitCode1) {
  const std::string program = kShowDir + "/vortalo";
  if (!fs::exists(program)) GTEST_SKIP() << "no " << program;
  std::string pattern = (fs::temp_directory_path() / "vortalo_nodisplay_XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const struct {
    const char* what;
    std::string env;
  } cases[] = {
      {"none named", "-u DISPLAY -u WAYLAND_DISPLAY"},
      // An empty runtime folder: no Wayland socket there, and no complaint about it.
      {"an X display nobody serves", "-u WAYLAND_DISPLAY DISPLAY=:97 XDG_RUNTIME_DIR=" + dir},
      // No runtime folder at all: still only our line, nothing from Wayland's library.
      {"no runtime folder", "-u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=:97"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string command = "cd " + kShowDir + " && timeout 20 env -u SDL_VIDEODRIVER " +
                                c.env + " SDL_AUDIODRIVER=dummy ./vortalo nomusic >" + dir +
                                "/out 2>" + dir + "/err </dev/null";
    const int status = std::system(command.c_str());
    auto slurp = [&](const char* name) {
      std::stringstream s;
      s << std::ifstream(dir + "/" + name).rdbuf();
      return s.str();
    };
    const std::string out = slurp("out"), err = slurp("err");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "124: it ran unseen until the timeout";
    EXPECT_EQ(out, "");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("vortalo: no display available", 0), 0u) << err;
  }
  fs::remove_all(dir);
}

// The background poll's timer thread beside the frame polls of the main thread: through
// the opening, whose title fade polls from both at once. The frames and the timeline are
// those of a run without the thread (the timer routine never touches the display), and the
// music is fed throughout. The timer runs on its test clock, moved on by a frame's time at
// each frame: its thread polls beside the main thread's next frame, and how often it polls
// does not depend on how busy the machine is. Run under ThreadSanitizer by
// tests/ci-extra.sh.
TEST(Threads, BackgroundPollBesideFramePolls) {
  if (!HaveShowData()) GTEST_SKIP() << "no data files in " << kShowDir;
  constexpr uint64_t kLast = 2300;  // past the title pictures and their fade from white
  const std::vector<uint64_t> wanted = {600, 1500, 2000, kLast};

  // The opening without the thread, as a capture runs it.
  std::vector<uint64_t> want;
  auto hash = [](const hw::Frame& frame) {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < frame.width * frame.height; ++i)
      h = (h ^ frame.pixels[i]) * 1099511628211ull;
    return h;
  };
  CaptureOptions options;
  options.data_dir = kShowDir;
  options.stop_at = kLast + 1;
  options.on_frame = [&](const hw::Frame& frame) {
    if (std::count(wanted.begin(), wanted.end(), frame.number)) want.push_back(hash(frame));
  };
  const CaptureResult capture = RunCapture(options);
  ASSERT_TRUE(capture.stopped);

  // The same with the timer thread, its clock a frame further at each frame.
  class ClockedFrames : public Harness {
   public:
    ClockedFrames(const hw::MachineConfig& config, host::VirtualAudioSink* sink)
        : Harness(config), sink_(sink) {}
    void Present(const hw::Frame& frame) override {
      sink_->Advance(hw::VirtualSeconds());
      if (std::count(wanted_.begin(), wanted_.end(), frame.number)) got.push_back(hash_(frame));
      TimerAdvance(std::chrono::nanoseconds(static_cast<int64_t>(1e9 / kFrameRate)));
      Harness::Present(frame);
    }
    host::VirtualAudioSink* sink_;
    std::vector<uint64_t> wanted_;
    std::function<uint64_t(const hw::Frame&)> hash_;
    std::vector<uint64_t> got;
  };
  hw::MachineConfig config;
  config.current_dir = kShowDir;
  host::VirtualAudioSink sink("");
  ClockedFrames run(config, &sink);
  run.wanted_ = wanted;
  run.hash_ = hash;
  SetTimerThreadEnabled(true);
  SetTimerTestClock(true);
  hw::SetAudioSink(&sink);
  run.StopAt(kLast);
  const int code = run.RunUntilEnd([] { RunProgram({}); });
  const PlayerStats stats = GetPlayerStats();
  const std::vector<TimelineMark> marks = Marks();
  PlayerShutdown();
  SetTimerTestClock(false);
  hw::SetAudioSink(nullptr);

  EXPECT_EQ(code, -2);
  EXPECT_TRUE(MusicOn);
  // The fade from white keeps the poll for some 220 frames of 14.3 ms: 300 calls or so.
  EXPECT_GT(stats.timer_calls, 200u) << "the background poll ran";
  EXPECT_GT(stats.frames_mixed, 0u);
  EXPECT_EQ(run.got, want) << "the frames differ from a run without the timer thread";
  ASSERT_EQ(marks.size(), capture.marks.size());
  for (size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(marks[i].name, capture.marks[i].name);
    EXPECT_EQ(marks[i].retrace, capture.marks[i].retrace);
  }
}

}  // namespace
