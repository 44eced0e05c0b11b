// The player layer: format signatures, loading and mixing real modules, the busy guard of
// the poll and the timer service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hardware/audio.h"
#include "hardware/console.h"
#include "hardware/machine.h"
#include "shell/player.h"
#include "shell/state.h"
#include "tests/fuzz/show_session.h"
#include "tests/ring_sink.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A header of `size` bytes (zeros) with `sig` written at each given offset.
struct Sig {
  size_t offset;
  const char* bytes;
  size_t length;
};

std::vector<uint8_t> Header(size_t size, std::initializer_list<Sig> sigs) {
  std::vector<uint8_t> data(size, 0);
  for (const Sig& s : sigs) std::memcpy(data.data() + s.offset, s.bytes, s.length);
  return data;
}

// The same without its last byte.
std::vector<uint8_t> Cut(std::vector<uint8_t> data) {
  data.pop_back();
  return data;
}

struct SignatureCase {
  const char* what;
  std::vector<uint8_t> data;
  ModuleFormat want;
};

TEST(PlayerSignature, FormatsPrecedenceAndShortBuffers) {
  const Sig k669{0, "if", 2}, kMtm{0, "MTM", 3}, kAmf{0, "AMF", 3}, kScrm{44, "SCRM", 4},
      kStm{28, "\x1A\x02", 2}, kMk{1080, "M.K.", 4};
  const SignatureCase cases[] = {
      // One row of the table each.
      {"if at 0", Header(2000, {k669}), ModuleFormat::k669},
      {"MTM at 0", Header(2000, {kMtm}), ModuleFormat::kMultiTracker},
      {"AMF at 0", Header(2000, {kAmf}), ModuleFormat::kAmf},
      {"SCRM at 44", Header(2000, {kScrm}), ModuleFormat::kS3m},
      {"1A 02 at 28", Header(2000, {kStm}), ModuleFormat::kStm},
      {"M.K. at 1080", Header(2000, {kMk}), ModuleFormat::kMod31},
      {"M!K! at 1080", Header(2000, {{1080, "M!K!", 4}}), ModuleFormat::kMod31},
      {"FLT4 at 1080", Header(2000, {{1080, "FLT4", 4}}), ModuleFormat::kMod31},
      {"6CHN at 1080", Header(2000, {{1080, "6CHN", 4}}), ModuleFormat::kMod6},
      {"8CHN at 1080", Header(2000, {{1080, "8CHN", 4}}), ModuleFormat::kMod8},
      {"FLT8 at 1080", Header(2000, {{1080, "FLT8", 4}}), ModuleFormat::kMod8},
      {"no signature", Header(2000, {}), ModuleFormat::kMod15},
      // Order of precedence: the earlier row wins.
      {"if at 0 and M.K. at 1080", Header(2000, {k669, kMk}), ModuleFormat::k669},
      {"MTM at 0 and SCRM at 44", Header(2000, {kMtm, kScrm}), ModuleFormat::kMultiTracker},
      {"AMF at 0 and 1A 02 at 28", Header(2000, {kAmf, kStm}), ModuleFormat::kAmf},
      {"SCRM at 44 and 1A 02 at 28", Header(2000, {kScrm, kStm}), ModuleFormat::kS3m},
      {"1A 02 at 28 and M.K. at 1080", Header(2000, {kStm, kMk}), ModuleFormat::kStm},
      // Near misses: wrong place, wrong case, wrong second byte.
      {"if at 1", Header(2000, {{1, "if", 2}}), ModuleFormat::kMod15},
      {"IF at 0", Header(2000, {{0, "IF", 2}}), ModuleFormat::kMod15},
      {"m.k. at 1080", Header(2000, {{1080, "m.k.", 4}}), ModuleFormat::kMod15},
      {"M.K. at 1081", Header(2000, {{1081, "M.K.", 4}}), ModuleFormat::kMod15},
      {"1A 10 at 28", Header(2000, {{28, "\x1A\x10", 2}}), ModuleFormat::kMod15},
      {"SCRM at 40", Header(2000, {{40, "SCRM", 4}}), ModuleFormat::kMod15},
      // Short buffers: a signature counts only when the buffer holds all of it.
      {"M.K. whole in 1084 bytes", Header(1084, {kMk}), ModuleFormat::kMod31},
      {"M.K. cut at 1083 bytes", Cut(Header(1084, {kMk})), ModuleFormat::kMod15},
      {"SCRM cut at 47 bytes", Cut(Header(48, {kScrm})), ModuleFormat::kMod15},
      {"1A alone at 28", Header(29, {{28, "\x1A", 1}}), ModuleFormat::kMod15},
      {"i alone", Header(1, {{0, "i", 1}}), ModuleFormat::kMod15},
      {"MT alone", Header(2, {{0, "MT", 2}}), ModuleFormat::kMod15},
      {"if, 2 bytes", Header(2, {k669}), ModuleFormat::k669},
      {"empty", {}, ModuleFormat::kMod15},
  };
  for (const SignatureCase& c : cases) {
    EXPECT_EQ(DetectModuleFormat(c.data.data(), c.data.size()), c.want)
        << c.what << ": got " << ModuleFormatName(DetectModuleFormat(c.data.data(), c.data.size()));
  }
}

// A fresh machine with `sink` as its sound device; the player is shut down before and after.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { PlayerShutdown(); }
  void TearDown() override {
    PlayerShutdown();
    hw::SetAudioSink(nullptr);
    SetTimerThreadEnabled(true);
    SetTimerTestClock(false);
    hw::ResetMachine(hw::MachineConfig{}, nullptr);
    hw::ConsoleEchoToHost(true);
  }
  void StartPlayer(const std::string& dir, bool timer_thread) {
    hw::MachineConfig config;
    config.current_dir = dir;
    hw::ResetMachine(config, nullptr);
    hw::ConsoleEchoToHost(false);
    hw::SetAudioSink(&sink_);
    SetTimerThreadEnabled(timer_thread);
    ASSERT_EQ(PlayerInit(22000, 4096, 0, &device_), 0);
    PlayerStartMixerOutput();
  }
  // Polls and drains `frames` sample frames; returns the largest magnitude heard.
  int MixAndMeasure(size_t frames) {
    std::vector<int16_t> chunk(1024 * 2);
    int peak = 0;
    size_t done = 0;
    while (done < frames) {
      PlayerPoll();
      const size_t n = std::min({size_t{1024}, frames - done, sink_.ring()->Filled()});
      if (n == 0) break;
      sink_.ring()->Read(chunk.data(), n);
      for (size_t i = 0; i < n * 2; ++i) peak = std::max(peak, std::abs(int{chunk[i]}));
      done += n;
    }
    return peak;
  }
  RingSink sink_;
  SoundDevice device_;
};

// The module corpus beside the project (VORTALO_CORPUS_DIR). A fresh clone has none: the
// tests that need it are then reported as skipped, with the folder they looked in (and the
// build's configuration warned of it), or fail when VORTALO_REQUIRE_CORPUS=1 says this
// machine must have it.
#define NEED_CORPUS(file)                                                                      \
  do {                                                                                         \
    const std::string need_ = std::string(VORTALO_CORPUS_DIR) + "/" + (file);                  \
    if (!fs::exists(need_)) {                                                                  \
      const char* require_ = std::getenv("VORTALO_REQUIRE_CORPUS");                            \
      if (require_ && std::string(require_) == "1") FAIL() << "no module corpus: " << need_;   \
      GTEST_SKIP() << "NO MODULE CORPUS: " << need_                                            \
                   << " is missing; configure with -DVORTALO_CORPUS_DIR=<folder> to run this"; \
    }                                                                                          \
  } while (0)

struct CorpusCase {
  const char* file;
  ModuleFormat format;
  int channels;     // as the module declares them
  int duration_ms;  // one play of the song
};

// Every real module of the corpus, one for each row of the signature table: recognised,
// loaded with the channel count it declares, as long as its song, and heard from its first
// second to its last.
TEST_F(PlayerTest, EveryCorpusModuleIsRecognisedLoadedAndHeard) {
  const std::string dir = VORTALO_CORPUS_DIR;
  NEED_CORPUS("");
  const CorpusCase cases[] = {
      {"sonic_boom.669", ModuleFormat::k669, 8, 221538},
      {"fall1.mtm", ModuleFormat::kMultiTracker, 5, 78904},
      {"reborning.amf", ModuleFormat::kAmf, 4, 107520},
      {"mm2flash.s3m", ModuleFormat::kS3m, 16, 53333},
      {"jimmy.stm", ModuleFormat::kStm, 4, 122880},
      {"ponylips.mod", ModuleFormat::kMod31, 4, 124800},
      {"bonus.ft", ModuleFormat::kMod6, 6, 42240},
      {"Gidion_Graveland.mod", ModuleFormat::kMod8, 8, 23040},
      {"oxygene2.mod", ModuleFormat::kMod15, 4, 158240},
  };
  StartPlayer(dir, false);
  EXPECT_EQ(device_.device_class, kSoftwareMixer);
  EXPECT_EQ(sink_.rate(), 22000);
  EXPECT_EQ(PlayerVolume(), 64) << "the master volume starts at its maximum";
  int checked = 0;
  for (const CorpusCase& c : cases) {
    SCOPED_TRACE(c.file);
    if (!fs::exists(dir + "/" + c.file)) {
      ADD_FAILURE() << c.file << " is missing from the corpus at " << dir;
      continue;
    }
    ++checked;
    std::ifstream in(dir + "/" + c.file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const ModuleFormat format = DetectModuleFormat(bytes.data(), bytes.size());
    EXPECT_EQ(format, c.format) << ModuleFormatName(format);
    ModuleHandle module = PlayerLoadModule(c.file, 0);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ModuleChannels(module), c.channels);
    EXPECT_EQ(PlayerOpenChannels(0, ModuleChannels(module), 0), 0);
    const int duration = ModuleDurationMs(module);
    ASSERT_EQ(PlayerPlay(module, 1), 0);
    EXPECT_EQ(duration, c.duration_ms);
    // The whole song, second by second: music nearly all through (some songs fade out or
    // end on a rest), and music again once it has ended (some songs slide their volume
    // down, and the second play keeps it).
    int loud_seconds = 0, seconds = 0;
    for (int ms = 0; ms < duration; ms += 1000, ++seconds) {
      const int peak = MixAndMeasure(static_cast<size_t>(std::min(1000, duration - ms)) * 22);
      if (ms == 0) {
        EXPECT_GT(peak, 4000) << "the first second";
      }
      loud_seconds += peak > 4000;
    }
    EXPECT_GE(loud_seconds * 10, seconds * 9) << loud_seconds << " of " << seconds << " s";
    EXPECT_GT(MixAndMeasure(22000), 1000) << "the first second of the second play";
    PlayerStop();
    PlayerFreeModule(module);
    EXPECT_EQ(module, nullptr) << "the handle is emptied";
  }
  // Every file of the folder is one of the cases above.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(checked, files) << "a corpus module without a case";
}

// A 31-instrument module of one pattern at speed 1 (64 ticks, 1.28 s) whose only note, on
// its first row, is a short unlooped square wave: sound for a quarter of a second, then
// silence to the end of the song.
std::vector<uint8_t> ShortModule() {
  constexpr int kSampleBytes = 2000;
  std::vector<uint8_t> mod(20 + 31 * 30 + 2 + 128 + 4 + 1024 + kSampleBytes, 0);
  std::memcpy(mod.data(), "one beep", 8);
  uint8_t* sample = mod.data() + 20;
  sample[22] = (kSampleBytes / 2) >> 8;  // length in words, big-endian
  sample[23] = (kSampleBytes / 2) & 0xFF;
  sample[25] = 64;  // volume
  sample[29] = 1;   // loop length 1 word: no loop
  uint8_t* song = mod.data() + 20 + 31 * 30;
  song[0] = 1;  // one order, pattern 0
  song[1] = 127;
  std::memcpy(song + 2 + 128, "M.K.", 4);
  uint8_t* cell = song + 2 + 128 + 4;  // row 0, channel 0: sample 1, period 428, speed 1
  cell[0] = 428 >> 8;
  cell[1] = 428 & 0xFF;
  cell[2] = 0x1F;
  cell[3] = 0x01;
  for (int i = 0; i < kSampleBytes; ++i) cell[1024 + i] = (i / 16) % 2 ? 0x60 : 0xA0;
  return mod;
}

TEST_F(PlayerTest, ASongThatEndsStartsAgainFromItsFirstOrder) {
  const fs::path dir = fs::temp_directory_path() / ("vortalo_repeat_" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    const std::vector<uint8_t> mod = ShortModule();
    std::ofstream(dir / "beep.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(mod.data()), static_cast<std::streamsize>(mod.size()));
  }
  StartPlayer(dir.string(), false);
  ModuleHandle module = PlayerLoadModule("beep.dat", 0);
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(PlayerPlay(module, 1), 0);
  // The loudest sample of each tenth of a second over four plays of the song.
  constexpr size_t kTenth = 2200;
  std::vector<int> peaks;
  for (int i = 0; i < 52; ++i) peaks.push_back(MixAndMeasure(kTenth));
  auto loud = [&](double at) { return peaks[static_cast<size_t>(at * 10)] > 1000; };
  for (int play = 0; play < 4; ++play) {
    SCOPED_TRACE("play " + std::to_string(play + 1));
    const double start = 1.28 * play;
    EXPECT_TRUE(loud(start + 0.05)) << "the note at the start of the song";
    EXPECT_FALSE(loud(start + 0.75)) << "silence after it";
  }
  PlayerStop();
  PlayerFreeModule(module);
  fs::remove_all(dir);
}

TEST_F(PlayerTest, StopAndEmptyHandleMixNothing) {
  const std::string dir = VORTALO_CORPUS_DIR;
  NEED_CORPUS("ponylips.mod");
  StartPlayer(dir, false);

  // Nothing loaded: polls do nothing.
  EXPECT_NE(PlayerPlay(nullptr, 1), 0) << "an empty handle is refused";
  PlayerPoll();
  EXPECT_EQ(sink_.ring()->Filled(), 0u);

  ModuleHandle module = PlayerLoadModule("ponylips.mod", 0);
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(PlayerPlay(module, 1), 0);
  PlayerPoll();
  EXPECT_EQ(sink_.ring()->Free(), 0u) << "a poll fills the ring as far as it has room";
  EXPECT_GT(MixAndMeasure(22000), 1000);

  PlayerStop();
  std::vector<int16_t> drain(2 * sink_.ring()->Filled());
  sink_.ring()->Read(drain.data(), drain.size() / 2);
  const uint64_t mixed = GetPlayerStats().frames_mixed;
  PlayerPoll();
  EXPECT_EQ(sink_.ring()->Filled(), 0u) << "after PlayerStop a poll mixes nothing";
  EXPECT_EQ(GetPlayerStats().frames_mixed, mixed);
  PlayerFreeModule(module);
}

TEST_F(PlayerTest, UnderrunsCountOnlyOnceAModuleHasSounded) {
  // The device reads on its own clock. Before the first poll after a module is played there
  // is nothing to play yet: that silence is the show's, not a starved device. Once the module
  // has sounded, a read that finds the ring short is an underrun; after a stop it is not.
  const std::string dir = VORTALO_CORPUS_DIR;
  NEED_CORPUS("ponylips.mod");
  StartPlayer(dir, false);
  hw::AudioRing& ring = *sink_.ring();
  std::vector<int16_t> out(2 * 8192);
  ModuleHandle module = PlayerLoadModule("ponylips.mod", 0);
  ASSERT_NE(module, nullptr);
  const uint64_t before = ring.Underruns();

  ASSERT_EQ(PlayerPlay(module, 1), 0);
  ring.Read(out.data(), 512);
  EXPECT_EQ(ring.Underruns(), before) << "read before the first poll";

  PlayerPoll();
  ring.Read(out.data(), ring.Filled() + 512);
  EXPECT_EQ(ring.Underruns(), before + 1) << "read past what was mixed";

  PlayerStop();
  ring.Read(out.data(), 512);
  EXPECT_EQ(ring.Underruns(), before + 1) << "read after a stop";

  ASSERT_EQ(PlayerPlay(module, 1), 0);  // played again: the same holds as at the start
  ring.Read(out.data(), 512);
  PlayerStop();
  PlayerPoll();
  ring.Read(out.data(), 512);
  EXPECT_EQ(ring.Underruns(), before + 1) << "reads around a play that never sounded";
  PlayerFreeModule(module);
}

TEST_F(PlayerTest, UnreadableModulesAreRefusedWithOneLine) {
  const fs::path dir = fs::temp_directory_path() / ("vortalo_player_" + std::to_string(getpid()));
  fs::create_directories(dir / "folder.dat");
  {
    std::FILE* f = std::fopen((dir / "junk.dat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text(3000, 'x');
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  StartPlayer(dir.string(), false);
  struct Case {
    const char* file;
  } cases[] = {{"junk.dat"}, {"missing.dat"}, {"folder.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const size_t before = hw::ConsoleLog().size();
    ModuleHandle module = PlayerLoadModule(c.file, 0);
    EXPECT_EQ(module, nullptr);
    const std::string said = hw::ConsoleLog().substr(before);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(c.file), std::string::npos) << "the line names the file: " << said;
  }
  fs::remove_all(dir);
}

// Every module input the fuzzer has kept (the seeds, and each file that ever crashed the
// player or made libxmp do something undefined), played the way the show plays its music and
// the fuzz target plays it (tests/fuzz/show_session.h): eight seconds with a fade out, a
// switch to the second module and a fade in. Each module is refused with one line naming its
// file, or played; the hand-made valid modules of every format are played and heard. The
// sanitizer build runs this too, float-cast-overflow among its checks.
TEST_F(PlayerTest, EveryKeptFuzzInputPlaysAsTheShowPlaysIt) {
  const fs::path corpus = fs::path(VORTALO_SOURCE_DIR) / "tests/fuzz/corpus/fuzz_module";
  ASSERT_TRUE(fs::is_directory(corpus));
  const fs::path dir = fs::temp_directory_path() / ("vortalo_kept_" + std::to_string(getpid()));
  fs::create_directories(dir);
  StartPlayer(dir.string(), false);
  int refused = 0, played = 0;
  std::vector<int16_t> chunk;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    int peak = 0;
    const auto drain = [&](size_t frames) {
      const size_t n = std::min(frames, sink_.ring()->Filled());
      chunk.resize(n * 2);
      sink_.ring()->Read(chunk.data(), n);
      for (int16_t v : chunk) peak = std::max(peak, std::abs(int{v}));
    };
    const size_t before = hw::ConsoleLog().size();
    const fuzz::SessionResult result =
        fuzz::PlayLikeTheShow(dir.string(), fuzz::SplitModules(bytes.data(), bytes.size()), drain);
    const std::string said = hw::ConsoleLog().substr(before);
    const int refusals = !result.first_loaded + !result.second_loaded;
    refused += refusals;
    played += 2 - refusals;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), refusals) << said;
    if (!result.first_loaded) {
      EXPECT_NE(said.find("kvmusic1.dat"), std::string::npos) << said;
    }
    if (!result.second_loaded) {
      EXPECT_NE(said.find("kvmusic2.dat"), std::string::npos) << said;
    }
    if (name.rfind("valid_", 0) == 0) {
      EXPECT_EQ(refusals, 0) << said;
      EXPECT_GT(peak, 0) << "a valid module that was never heard";
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(played, 0);
  fs::remove_all(dir);
}

// A poll that finds the player held by someone else must return at once, not wait. The
// player holds itself while it calls the device's Stop, so a poll from another thread at
// that moment meets the busy guard, every time.
TEST_F(PlayerTest, PollWhileThePlayerIsHeldReturnsAtOnce) {
  StartPlayer(".", false);
  const PlayerStats before = GetPlayerStats();

  // Another thread reaches this run's player once it makes the run current, as the timer's
  // thread does. Nobody holds the player: a poll from there gets in.
  static ShellState* run;
  run = &Shell();
  const auto poll = [] {
    UseShell use(*run);
    return PlayerPoll();
  };
  EXPECT_EQ(std::async(std::launch::async, poll).get(), 0);

  // Static: a poller stuck past the end of the test must not write into a dead frame.
  static std::atomic<int> result;
  static std::atomic<bool> returned;
  result = -1;
  returned = false;
  sink_.on_stop = [&] {
    std::thread poller([] {
      UseShell use(*run);
      result = PlayerPoll();
      returned = true;
    });
    // Wait a bounded time, long enough for a busy machine (it returns at once when all is
    // well): a poll that blocked on the guard would never come back while this routine
    // holds the player.
    for (int i = 0; i < 20000 && !returned; ++i) std::this_thread::sleep_for(milliseconds(1));
    poller.detach();
  };
  PlayerShutdown();
  for (int i = 0; i < 20000 && !returned; ++i) std::this_thread::sleep_for(milliseconds(1));
  ASSERT_TRUE(returned);
  EXPECT_EQ(result, 1) << "the poll reports that another one was running";
  const PlayerStats after = GetPlayerStats();
  EXPECT_EQ(after.polls - before.polls, 2u);
  EXPECT_EQ(after.busy_returns - before.busy_returns, 1u);
}

// Counts the calls of a timer routine, and whether one came on the main thread.
struct TimerProbe {
  static inline std::atomic<int> calls{0};
  static inline std::atomic<bool> on_main{false};
  static inline std::thread::id main_id;
  TimerProbe() {
    calls = 0;
    on_main = false;
    main_id = std::this_thread::get_id();
  }
  static void Routine() {
    ++calls;
    if (std::this_thread::get_id() == main_id) on_main = true;
  }
};

// On the test clock: every call that falls due, on the service's own thread, and none once
// removed.
TEST_F(PlayerTest, TimerServiceRunsRoutinesOnItsOwnThread) {
  TimerProbe probe;
  // Never initialised: nothing installed, handle -1, and removing it is harmless.
  EXPECT_EQ(TimerAddRoutine(TimerProbe::Routine, 11931), -1);
  TimerRemoveRoutine(-1);

  SetTimerTestClock(true);
  StartPlayer(".", true);
  const int16_t handle = TimerAddRoutine(TimerProbe::Routine, 11931);
  EXPECT_GE(handle, 0);
  // 1,193,182 / 11,931: a call every 9.9992 ms.
  for (int ms = 0; ms < 300; ++ms) TimerAdvance(milliseconds(1));
  TimerRemoveRoutine(12345);  // names no routine: ignored
  TimerRemoveRoutine(-1);
  for (int ms = 0; ms < 300; ++ms) TimerAdvance(milliseconds(1));
  TimerSettle();
  EXPECT_EQ(TimerProbe::calls, 60);
  EXPECT_FALSE(TimerProbe::on_main) << "timer routines run on the timer's thread";
  // A long step of the clock: each call that fell due in it, none skipped.
  TimerAdvance(milliseconds(100));
  TimerSettle();
  EXPECT_EQ(TimerProbe::calls, 70);

  TimerRemoveRoutine(handle);
  TimerAdvance(milliseconds(100));
  TimerSettle();
  EXPECT_EQ(TimerProbe::calls, 70) << "a removed routine is no longer called";
}

// On the real clock: calls come on the service's thread, at most as often as the divisor
// says (a machine that is busy loses calls, never adds them), and none once removed.
TEST_F(PlayerTest, TimerServiceKeepsToTheRealClock) {
  TimerProbe probe;
  StartPlayer(".", true);
  const auto t0 = std::chrono::steady_clock::now();
  const int16_t handle = TimerAddRoutine(TimerProbe::Routine, 11931);
  for (int i = 0; i < 10000 && TimerProbe::calls < 5; ++i) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  const int seen = TimerProbe::calls;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(seen, 5) << "no call in " << seconds << " s";
  EXPECT_LE(seen, 1.1 * 100 * seconds + 2);
  EXPECT_FALSE(TimerProbe::on_main);

  TimerRemoveRoutine(handle);
  const int after_remove = TimerProbe::calls;
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(TimerProbe::calls, after_remove) << "a removed routine is no longer called";
}

}  // namespace
