// The shell's run state: two runs side by side, the program's heap, and saved states that
// give back the heap, the variables, the marks and the music as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hardware/audio.h"
#include "hardware/console.h"
#include "hardware/machine.h"
#include "host/wav_sink.h"
#include "shell/dos.h"
#include "shell/frame.h"
#include "shell/marks.h"
#include "shell/music.h"
#include "shell/player.h"
#include "shell/state.h"
#include "tests/harness.h"
#include "tests/ring_sink.h"

namespace {

namespace fs = std::filesystem;

// What a run holds, set to values of its own by `Fill(n)` and read back.
struct RunFacts {
  uint32_t seed;
  bool music_on;
  int blocks;
  uint8_t first_byte;
  size_t marks;
  int volume;
  bool timer_on;
};

void Fill(int n, int16_t* block) {
  SetRandomSeed(1000u + static_cast<uint32_t>(n));
  MusicOn = n % 2 == 1;
  for (int i = 0; i < n; ++i) HeapTake(32);
  block[0] = static_cast<int16_t>(n);
  for (int i = 0; i < n; ++i) Mark("step");
  PlayerSetVolume(10 * n);
}

RunFacts Read(const int16_t* block) {
  return {RandomSeed(),   MusicOn,        HeapBlocksInUse(), static_cast<uint8_t>(block[0]),
          Marks().size(), PlayerVolume(), TimerServiceOn()};
}

TEST(ShellState, TwoRunsSideBySideKeepTheirOwnState) {
  Harness h;
  host::VirtualAudioSink sink("");
  ShellPtr runs[2] = {NewShell(), NewShell()};
  int16_t* blocks[2];
  for (int n = 0; n < 2; ++n) {
    UseShell use(*runs[n]);
    EXPECT_EQ(HeapBlocksInUse(), 0) << "a new run starts empty";
    EXPECT_TRUE(Marks().empty());
    if (n == 0) {
      // Only the first run's player (and with it its timer service) starts.
      hw::SetAudioSink(&sink);
      SetTimerThreadEnabled(false);
      ASSERT_TRUE(InitSound());
      hw::SetAudioSink(nullptr);
    }
    blocks[n] = static_cast<int16_t*>(HeapTake(64));
    Fill(n + 2, blocks[n]);
  }
  EXPECT_NE(blocks[0], blocks[1]) << "each run has a heap of its own";
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE("run " + std::to_string(n));
    UseShell use(*runs[n]);
    const RunFacts f = Read(blocks[n]);
    EXPECT_EQ(f.seed, 1002u + n);
    EXPECT_EQ(f.music_on, n == 1);
    EXPECT_EQ(f.blocks, 1 + n + 2);
    EXPECT_EQ(f.first_byte, n + 2);
    EXPECT_EQ(f.marks, n + 2u);
    EXPECT_EQ(f.volume, 10 * (n + 2));
    EXPECT_EQ(f.timer_on, n == 0);
    EXPECT_EQ(TimerAddRoutine([] {}, 11931) >= 0, n == 0) << "a service that is off refuses";
    if (n == 0) PlayerShutdown();
  }
  // The thread's own run saw none of it.
  EXPECT_EQ(HeapBlocksInUse(), 0);
  EXPECT_TRUE(Marks().empty());
}

TEST(ShellState, HeapBlocksAreTakenFirstFitAndKeepTheirPlaces) {
  Harness h;
  const uint32_t free_before = hw::LargestFreeBlock();
  auto* a = static_cast<uint8_t*>(HeapTake(100));
  auto* b = static_cast<uint8_t*>(HeapTake(3000));
  auto* c = static_cast<uint8_t*>(HeapTake(0));
  EXPECT_EQ(hw::LargestFreeBlock(), free_before - 3100) << "DOS counts the bytes asked for";
  EXPECT_EQ(b - a, 112) << "blocks of 16 bytes";
  EXPECT_EQ(c - b, 3008);
  std::memset(b, 0x5A, 3000);
  HeapRelease(a);
  HeapRelease(a);        // once only
  HeapRelease(nullptr);  // ignored
  HeapRelease(b + 16);   // no block starts there: ignored
  EXPECT_EQ(HeapBlocksInUse(), 2);
  auto* d = static_cast<uint8_t*>(HeapTake(90));
  EXPECT_EQ(d, a) << "the first gap that holds the block";
  auto* e = static_cast<uint8_t*>(HeapTake(20));
  EXPECT_GT(e, c) << "too large for what is left of the first gap";
  EXPECT_EQ(b[2999], 0x5A) << "the others keep their bytes";
  d[0] = 7;
  HeapRelease(d);
  d = static_cast<uint8_t*>(HeapTake(100));
  EXPECT_EQ(d[0], 0) << "taken zero-filled";
  for (void* block : {static_cast<void*>(b), static_cast<void*>(c), static_cast<void*>(d),
                      static_cast<void*>(e)}) {
    HeapRelease(block);
  }
  EXPECT_EQ(HeapBlocksInUse(), 0);
  EXPECT_EQ(hw::LargestFreeBlock(), free_before);
}

// Requests DOS has room for but the heap has not end the program as DOS's refusal does.
TEST(ShellState, AHeapWithoutRoomStopsWithHeapOverflow) {
  const struct {
    const char* what;
    size_t bytes;
    int count;
  } cases[] = {
      {"larger than the heap", kHeapBytes + 1, 1},
      {"more than the heap in all", 100 * 1024, 3},
      {"more blocks than the table holds", 16, kHeapMaxBlocks + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hw::MachineConfig config;
    config.free_memory = 1024 * 1024;
    Harness h(config);
    uint8_t* last = nullptr;
    uint8_t* after_end = nullptr;
    const int code = h.RunUntilEnd([&] {
      for (int i = 0; i < c.count; ++i) last = static_cast<uint8_t*>(HeapTake(c.bytes));
      after_end = static_cast<uint8_t*>(HeapTake(kHeapBytes + 1));
    });
    EXPECT_EQ(code, 203);
    EXPECT_EQ(hw::ConsoleLog(), "Runtime error 203: heap overflow\n") << "one line, once";
    // The caller carries on to its step's end with zeroed blocks it may fill.
    ASSERT_NE(last, nullptr);
    ASSERT_NE(after_end, nullptr);
    EXPECT_EQ(last[c.bytes - 1], 0);
    std::memset(last, 0xAB, c.bytes);
    std::memset(after_end, 0xAB, kHeapBytes + 1);
  }
}

TEST(ShellState, SaveAndRestoreGiveBackHeapVariablesAndMarks) {
  Harness h;
  ASSERT_TRUE(ReserveWorkBuffer());
  for (uint32_t i = 0; i < kWorkBufferSize; ++i) WorkBuffer[i] = static_cast<uint8_t>(i * 7);
  auto* a = static_cast<uint8_t*>(HeapTake(100));
  auto* b = static_cast<uint8_t*>(HeapTake(2000));
  for (int i = 0; i < 2000; ++i) b[i] = static_cast<uint8_t>(i);
  a[5] = 55;
  SetRandomSeed(77);
  MusicOn = true;
  Mark("first");
  Mark("second");

  const SavedShell saved = SaveShell();
  EXPECT_GE(SavedShellBytes(saved), 2112u) << "the heap's bytes";
  EXPECT_LT(SavedShellBytes(saved), 32768u) << "WorkBuffer's bytes are shared, not counted";
  const SavedShell again = SaveShell();
  EXPECT_EQ(again.work, saved.work) << "the same WorkBuffer bytes are kept once";

  // Everything moves on: blocks released and taken, bytes written, variables set, marks set,
  // WorkBuffer written and given back.
  HeapRelease(a);
  auto* c = static_cast<uint8_t*>(HeapTake(40));
  std::memset(c, 0xEE, 40);
  std::memset(b, 0xFF, 2000);
  Random(10);
  MusicOn = false;
  Mark("third");
  WorkBuffer[0] = 1;
  ReleaseWorkBuffer();

  RestoreShell(saved);
  EXPECT_EQ(HeapBlocksInUse(), 2);
  EXPECT_EQ(a[5], 55);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(a[i], i == 5 ? 55 : 0) << "byte " << i;
  }
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(b[i], static_cast<uint8_t>(i)) << "byte " << i;
  EXPECT_EQ(RandomSeed(), 77u);
  EXPECT_TRUE(MusicOn);
  ASSERT_EQ(Marks().size(), 2u);
  EXPECT_EQ(Marks()[1].name, "second");
  ASSERT_NE(WorkBuffer, nullptr);
  for (uint32_t i = 0; i < kWorkBufferSize; ++i) {
    ASSERT_EQ(WorkBuffer[i], static_cast<uint8_t>(i * 7)) << "byte " << i;
  }
  // The table is the saved one: the next block goes after b, past a.
  auto* d = static_cast<uint8_t*>(HeapTake(10));
  EXPECT_GT(d, b);
}

// The sound of `polls` frame polls, each followed by the device taking what the ring holds.
std::vector<int16_t> Play(RingSink& sink, int polls) {
  std::vector<int16_t> sound;
  for (int i = 0; i < polls; ++i) {
    PollMusic();
    std::vector<int16_t> out(2 * sink.ring()->Filled());
    sink.ring()->Read(out.data(), out.size() / 2);
    sound.insert(sound.end(), out.begin(), out.end());
  }
  return sound;
}

// The music after a restore is the music after the save, sample for sample, whatever came
// between: the ring's contents, the module that was current (even when another has been
// loaded since, and its file is gone), libxmp's place in it, and the volume.
TEST(ShellState, RestoredMusicGoesOnAsAfterTheSave) {
  const std::string show = VORTALO_SHOW_DIR;
  if (!fs::exists(show + "/kvmusic1.dat") || !fs::exists(show + "/kvmusic3.dat")) {
    GTEST_SKIP() << "no kvmusic1.dat and kvmusic3.dat in " << show;
  }
  enum Between { kNothing, kSwitch, kShutdown };
  const struct {
    const char* what;
    Between between;
  } cases[] = {
      {"nothing", kNothing},
      {"a switch to another module, the first one's file gone", kSwitch},
      {"the player shut down, as at the program's end", kShutdown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = fs::temp_directory_path() / ("vortalo_shell_" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const char* name : {"kvmusic1.dat", "kvmusic3.dat"}) {
      fs::copy_file(show + "/" + name, dir / name, fs::copy_options::overwrite_existing);
    }
    ShellPtr run = NewShell();
    UseShell use(*run);
    hw::MachineConfig config;
    config.current_dir = dir.string();
    Harness h(config);
    RingSink sink;
    hw::SetAudioSink(&sink);
    SetTimerThreadEnabled(false);
    ASSERT_TRUE(InitSound());
    StartMusic();
    Play(sink, 30);
    PlayerSetVolume(40);
    PollMusic();  // the ring holds sound at the save

    const SavedShell saved = SaveShell();
    const std::vector<int16_t> after_save = Play(sink, 20);
    switch (c.between) {
      case kNothing:
        break;
      case kSwitch:
        SwitchModule("kvmusic3.dat");
        PlayerSetVolume(64);
        Play(sink, 10);
        fs::remove(dir / "kvmusic1.dat");
        break;
      case kShutdown:
        StopMusic();
        PlayerShutdown();
        break;
    }
    const std::string said = hw::ConsoleLog();
    RestoreShell(saved);
    EXPECT_EQ(PlayerVolume(), 40);
    const std::vector<int16_t> after_restore = Play(sink, 20);
    EXPECT_EQ(hw::ConsoleLog(), said) << "no file read, no message";
    ASSERT_EQ(after_restore.size(), after_save.size());
    EXPECT_TRUE(after_restore == after_save) << "the sound differs";
    EXPECT_GT(after_save.size(), 4096u * 2) << "the ring's contents and more";

    StopMusic();
    PlayerShutdown();
    hw::SetAudioSink(nullptr);
    fs::remove_all(dir);
  }
}

}  // namespace
