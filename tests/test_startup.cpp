// Start-up checks, refusals and the start parameter, run whole through the capture engine
// on folders of small data files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "conductor/run.h"
#include "hardware/audio.h"
#include "hardware/console.h"
#include "hardware/machine.h"
#include "hardware/pc.h"
#include "host/wav_sink.h"
#include "parts/raster_curtain/raster_curtain.h"
#include "shell/dos.h"
#include "shell/exit_codes.h"
#include "shell/files.h"
#include "shell/music.h"
#include "shell/player.h"
#include "shell/state.h"

namespace {

namespace fs = std::filesystem;

// The shortest texture the program accepts; the cases with one byte fewer and with an empty file
// both end with runtime error 100.
constexpr uint32_t kGraphSize = 66313;  // 778 skipped + 65,535 for WorkBuffer

// The byte depends on the whole offset: the offset / 251 term means a read shifted by 256 bytes
// gives other values. For example, offset 778 gives 5446 + 3 = 5449, which is 73 as a byte.
uint8_t GraphByte(uint64_t offset) { return static_cast<uint8_t>(offset * 7 + offset / 251); }

// A folder of the program's data files, removed at the end.
class DataFolder {
 public:
  // Makes a fresh folder for each case. The name has to be a writable array, because mkdtemp
  // replaces the XXXXXX in place.
  DataFolder() {
    char name[] = "/tmp/vortalo_startup_XXXXXX";
    path_ = mkdtemp(name);
  }
  // Permissions are given back to the owner first, so that files left at mode 0 by the unreadable
  // cases can be removed. The error_code overloads keep the destructor from throwing.
  ~DataFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& entry : fs::directory_iterator(path_, ec))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string At(const char* name) const { return path_ + "/" + name; }

  // `size` bytes of the texture pattern; past 66,313 the file is sparse.
  void Graph(const char* name, uint64_t size) const {
    // Only the first min(size, 66,313) bytes are written. ftruncate then sets the length, so the 2
    // GB case leaves a hole instead of filling the disk. A size below the pattern's length just
    // writes that many bytes.
    const int fd = open(At(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(std::min<uint64_t>(size, kGraphSize));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = GraphByte(i);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
  }
  // The music files only have to exist and open for the start-up checks, so 100 bytes of pattern
  // are enough.
  void Small(const char* name) const { Graph(name, 100); }
  void Copy(const std::string& from, const char* name) const {
    fs::copy_file(from, At(name), fs::copy_options::overwrite_existing);
  }

 private:
  std::string path_;
};

enum class File { kSmall, kMissing, kFolder, kUnreadable };

// The defaults give a folder that passes every check: three small music files and a texture of
// exactly the minimum size. Cases with designated initializers change only the fields they name.
struct Files {
  File music1 = File::kSmall, music2 = File::kSmall, music3 = File::kSmall;
  File graph = File::kSmall;
  uint64_t graph_size = kGraphSize;
};

// The order follows kDataFiles: three music files, then the texture at index 3. graph_size applies
// only to index 3.
void Fill(const DataFolder& folder, const Files& files) {
  const File kinds[4] = {files.music1, files.music2, files.music3, files.graph};
  for (int i = 0; i < 4; ++i) {
    switch (kinds[i]) {
      case File::kSmall:
        if (i == 3) {
          folder.Graph(kDataFiles[i], files.graph_size);
        } else {
          folder.Small(kDataFiles[i]);
        }
        break;
      case File::kMissing:
        break;
      case File::kFolder:
        fs::create_directory(folder.At(kDataFiles[i]));
        break;
      // The unreadable file is given full size, so any refusal comes from the permission and not
      // from a short texture.
      case File::kUnreadable:
        folder.Graph(kDataFiles[i], kGraphSize);
        chmod(folder.At(kDataFiles[i]).c_str(), 0);
        break;
    }
  }
}

// Bit 1 of the interrupt controller's mask register masks IRQ 1, the keyboard line.
bool KeyboardMasked() { return In(kPicMask) & 0x02; }

// The text written at row 14 from column 2, as long as `length`.
std::string Row14(size_t length) {
  std::string s;
  // The characters are read from screen memory one column at a time, from column 2 to column 2 +
  // length - 1.
  for (size_t i = 0; i < length; ++i) s += static_cast<char>(hw::TextChar(2 + i, 14));
  return s;
}

struct StartCase {
  const char* what;
  std::vector<std::string> params;
  Files files;
  hw::CpuClass cpu = hw::CpuClass::k386;
  bool vga = true;
  uint32_t free_memory = 560 * 1024;
  // Expected: the console log exactly, or the message below the farewell box, or a show
  // that runs (stopped after a few frames with the keyboard still masked).
  const char* log = nullptr;
  const char* below_box = nullptr;
  bool runs = false;
  // Used only for cases that do not run; a refusal has to end with exactly this code.
  int exit_code = kExitShowEnded;
  // A mode-0 file is still readable for root, so these cases are skipped when running as root.
  bool needs_non_root = false;
};

// These are the exact texts the program writes, compared byte for byte.
constexpr const char* kWait = "Please Wait While Loading....\n";
constexpr const char* k386 = " This demo needs 386....";
constexpr const char* kVga = " Furnish a VGA!!! ";

TEST(StartUp, RefusalsAndTheirOrder) {
  const Files none{File::kMissing, File::kMissing, File::kMissing, File::kMissing};
  const Files graph_folder{File::kSmall, File::kSmall, File::kSmall, File::kFolder};
  const std::vector<std::string> nomusic = {"nomusic"};
  // The texture-size refusals start with the waiting line and this prefix. The rest of the line is
  // checked only for naming the file.
  const std::string short_graph = std::string(kWait) + "Runtime error 100: ";

  // The groups follow the program's own order of checks: processor, display, memory, the four
  // files in list order, then the texture's length. The mixed cases show that an earlier check
  // wins over any later fault.
  const StartCase cases[] = {
      // Processor and display, before anything else: the box, then the message.
      {.what = "8086",
       .params = nomusic,
       .files = {},
       .cpu = hw::CpuClass::k8086,
       .below_box = k386,
       .exit_code = kExitNo386},
      {.what = "286",
       .params = nomusic,
       .files = {},
       .cpu = hw::CpuClass::k286,
       .below_box = k386,
       .exit_code = kExitNo386},
      {.what = "286 with the access code",
       .params = {"+"},
       .files = none,
       .cpu = hw::CpuClass::k286,
       .below_box = k386,
       .exit_code = kExitNo386},
      {.what = "no VGA",
       .params = nomusic,
       .files = {},
       .vga = false,
       .below_box = kVga,
       .exit_code = kExitNoVga},
      {.what = "286 without VGA: the processor first",
       .params = nomusic,
       .files = {},
       .cpu = hw::CpuClass::k286,
       .vga = false,
       .below_box = k386,
       .exit_code = kExitNo386},
      {.what = "no VGA, no memory, no files: the display first",
       .params = nomusic,
       .files = none,
       .vga = false,
       .free_memory = 1000,
       .below_box = kVga,
       .exit_code = kExitNoVga},
      // Memory: one byte more than WorkBuffer takes.
      {.what = "65,535 bytes free",
       .params = nomusic,
       .files = {},
       .free_memory = 65535,
       .log = "Not enouh memory\n",
       .exit_code = kExitNoMemory},
      {.what = "65,535 bytes free and no files: memory first",
       .params = nomusic,
       .files = none,
       .free_memory = 65535,
       .log = "Not enouh memory\n",
       .exit_code = kExitNoMemory},
      {.what = "65,536 bytes free",
       .params = nomusic,
       .files = {},
       .free_memory = 65536,
       .runs = true},
      // Files, tried in order; the first missing one is named.
      {.what = "all four missing",
       .params = nomusic,
       .files = none,
       .log = "Please Wait While Loading....\nSorry, this demo needs kvmusic1.dat\n",
       .exit_code = kExitDataFileMissing},
      {.what = "kvmusic2.dat missing",
       .params = nomusic,
       .files = {.music2 = File::kMissing},
       .log = "Please Wait While Loading....\nSorry, this demo needs kvmusic2.dat\n",
       .exit_code = kExitDataFileMissing},
      {.what = "kvmusic3.dat and kvgraph1.dat missing",
       .params = nomusic,
       .files = {.music3 = File::kMissing, .graph = File::kMissing},
       .log = "Please Wait While Loading....\nSorry, this demo needs kvmusic3.dat\n",
       .exit_code = kExitDataFileMissing},
      {.what = "kvgraph1.dat missing",
       .params = nomusic,
       .files = {.graph = File::kMissing},
       .log = "Please Wait While Loading....\nSorry, this demo needs kvgraph1.dat\n",
       .exit_code = kExitDataFileMissing},
      {.what = "kvmusic1.dat is a folder",
       .params = nomusic,
       .files = {.music1 = File::kFolder},
       .log = "Please Wait While Loading....\nSorry, this demo needs kvmusic1.dat\n",
       .exit_code = kExitDataFileMissing},
      {.what = "kvgraph1.dat is a folder",
       .params = nomusic,
       .files = graph_folder,
       .log = "Please Wait While Loading....\nSorry, this demo needs kvgraph1.dat\n",
       .exit_code = kExitDataFileMissing},
      {.what = "kvgraph1.dat without read permission",
       .params = nomusic,
       .files = {.graph = File::kUnreadable},
       .log = "Please Wait While Loading....\nSorry, this demo needs kvgraph1.dat\n",
       .exit_code = kExitDataFileMissing,
       .needs_non_root = true},
      {.what = "kvmusic2.dat without read permission",
       .params = nomusic,
       .files = {.music2 = File::kUnreadable},
       .log = "Please Wait While Loading....\nSorry, this demo needs kvmusic2.dat\n",
       .exit_code = kExitDataFileMissing,
       .needs_non_root = true},
      // The texture: at least 66,313 bytes.
      {.what = "kvgraph1.dat of 66,313 bytes", .params = nomusic, .files = {}, .runs = true},
      {.what = "kvgraph1.dat of 2 GB",
       .params = nomusic,
       .files = {.graph_size = 2ull << 30},
       .runs = true},
      {.what = "kvgraph1.dat of 66,312 bytes",
       .params = nomusic,
       .files = {.graph_size = kGraphSize - 1},
       .exit_code = 100},
      {.what = "kvgraph1.dat empty",
       .params = nomusic,
       .files = {.graph_size = 0},
       .exit_code = 100},
  };
  // Each case gets a new folder and its own capture. stop_at = 5 ends a show that passes every
  // check after a few frames, so the "runs" cases finish quickly.
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_non_root && geteuid() == 0) continue;  // root opens anything
    DataFolder folder;
    Fill(folder, c.files);
    CaptureOptions options;
    options.params = c.params;
    options.data_dir = folder.path();
    options.machine.cpu = c.cpu;
    options.machine.vga = c.vga;
    options.machine.free_memory = c.free_memory;
    options.stop_at = 5;
    const CaptureResult r = RunCapture(options);

    // A show that starts writes only the waiting line. Its WorkBuffer holds the texture from byte
    // 778 on, which is checked at both ends and in between.
    if (c.runs) {
      EXPECT_TRUE(r.stopped) << r.console;
      EXPECT_EQ(r.console, kWait);
      EXPECT_TRUE(KeyboardMasked()) << "the keyboard belongs to EscPressed while the show runs";
      ASSERT_NE(WorkBuffer, nullptr);
      for (uint32_t i : {0u, 1u, 4096u, kWorkBufferSize - 1}) {
        EXPECT_EQ(WorkBuffer[i], GraphByte(778 + i)) << "WorkBuffer byte " << i;
      }
      continue;
    }
    // Every refusal ends the program before the timeline's first mark and gives the keyboard back.
    EXPECT_FALSE(r.stopped) << r.console;
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_FALSE(KeyboardMasked()) << "the keyboard is given back on every end";
    EXPECT_TRUE(r.marks.empty()) << "the timeline never started";
    if (c.log) {
      EXPECT_EQ(r.console, c.log);
    }
    // Error 100 comes after the waiting line. The program's message has to name kvgraph1.dat and
    // fill exactly one more line.
    if (c.exit_code == 100) {
      EXPECT_EQ(r.console.rfind(short_graph, 0), 0u) << r.console;
      EXPECT_NE(r.console.find("kvgraph1.dat"), std::string::npos) << r.console;
      EXPECT_EQ(std::count(r.console.begin(), r.console.end(), '\n'), 2) << r.console;
    }
    // The processor and display refusals switch to text mode and draw the farewell box. Its
    // top-left corner (0xDA) is at column 2, row 1, and its bottom-right corner (0xD9) is at
    // column 67, row 13. The message sits on row 14 in attribute 0x07, and the waiting line was
    // never written.
    if (c.below_box) {
      const std::string message = c.below_box;
      EXPECT_TRUE(hw::InTextMode());
      EXPECT_EQ(hw::TextChar(2, 1), 0xDA) << "the farewell box above the message";
      EXPECT_EQ(hw::TextChar(67, 13), 0xD9);
      EXPECT_EQ(Row14(message.size()), message);
      EXPECT_EQ(hw::TextAttr(2, 14), 0x07);
      EXPECT_EQ(r.console.find("Please Wait"), std::string::npos) << r.console;
      // The console log holds the message line after the box.
      std::string tail = message;
      while (!tail.empty() && tail.back() == ' ') tail.pop_back();
      // The trailing blanks are dropped before searching. The logged line carries one more leading
      // space than the text read from column 2.
      EXPECT_NE(r.console.find("\n " + tail + "\n"), std::string::npos) << r.console;
    }
  }
}

// The next handle the timer service would hand out: handles are given in sequence, so the
// difference between two probes counts the routines installed in between.
int16_t ProbeTimerHandle() {
  // The routine is removed at once, so the probe leaves the service as it found it. It does use up
  // the handle it was given.
  const int16_t handle = TimerAddRoutine([] {}, 11931);
  TimerRemoveRoutine(handle);
  return handle;
}

// A folder for music runs: the show's first module under all three names (only the first
// plays before retrace 1,300) and a texture of the right size.
bool FillMusicFolder(const DataFolder& folder) {
  const std::string module = std::string(VORTALO_SHOW_DIR) + "/kvmusic1.dat";
  // Without the show's module the music cases cannot run, and the callers skip them.
  if (!fs::exists(module)) return false;
  for (int i = 0; i < 3; ++i) folder.Copy(module, kDataFiles[i]);
  folder.Graph("kvgraph1.dat", kGraphSize);
  return true;
}

struct ParamCase {
  std::vector<std::string> params;
  enum Path { kShowWithMusic, kShowWithoutMusic, kHiddenPart } path;
  // Selects the empty folder. The hidden path must start even when none of the data files exist.
  bool no_files = false;
  uint32_t free_memory = 560 * 1024;
};

TEST(StartUp, TheFirstParameterChoosesThePath) {
  DataFolder music;
  const bool have_module = FillMusicFolder(music);
  DataFolder empty;
  using P = ParamCase;
  // Only an exact lowercase "nomusic" in the first place turns music off. Case, extra letters, a
  // missing letter or a later position all leave it on. "+" alone as the first parameter takes the
  // hidden path, even with 1000 bytes free.
  const ParamCase cases[] = {
      {{"nomusic"}, P::kShowWithoutMusic},
      {{"nomusic", "+"}, P::kShowWithoutMusic},
      {{"NOMUSIC"}, P::kShowWithMusic},
      {{"nomusicx"}, P::kShowWithMusic},
      {{"nomusi"}, P::kShowWithMusic},
      {{""}, P::kShowWithMusic},
      {{}, P::kShowWithMusic},
      {{"x", "nomusic"}, P::kShowWithMusic},
      {{"++"}, P::kShowWithMusic},
      {{"+"}, P::kHiddenPart, true},
      {{"+", "nomusic"}, P::kHiddenPart, true},
      {{"+"}, P::kHiddenPart, true, 1000},
  };
  int skipped = 0;
  for (const ParamCase& c : cases) {
    std::string what = "params";
    for (const auto& p : c.params) what += " \"" + p + "\"";
    if (c.no_files) what += ", no data files";
    SCOPED_TRACE(what);
    // Cases on the hidden path need no module, so they run even when the show's module is absent.
    // Skipped cases are counted and reported once at the end.
    if (c.path != P::kHiddenPart && !have_module) {
      ++skipped;
      continue;
    }
    CaptureOptions options;
    options.params = c.params;
    options.data_dir = c.no_files ? empty.path() : music.path();
    options.machine.free_memory = c.free_memory;
    options.stop_at = 20;
    // The player's statistics carry over from run to run. The count before this run is kept, so
    // the run without music can be shown to add no poll.
    const uint64_t polls = GetPlayerStats().polls;
    const CaptureResult r = RunCapture(options);
    ASSERT_TRUE(r.stopped) << r.console;
    switch (c.path) {
      case P::kHiddenPart:
        EXPECT_EQ(r.console, "");
        EXPECT_TRUE(r.marks.empty());
        EXPECT_GT(CurtainTime, 0) << "the curtain's frame loop ran";
        EXPECT_EQ(WorkBuffer, nullptr);
        // The free memory is unchanged, so the hidden path took no block at all.
        EXPECT_EQ(hw::LargestFreeBlock(), c.free_memory) << "no memory taken";
        EXPECT_FALSE(MusicOn);
        break;
      case P::kShowWithMusic:
      case P::kShowWithoutMusic: {
        const bool music_on = c.path == P::kShowWithMusic;
        EXPECT_EQ(r.console, kWait);
        ASSERT_FALSE(r.marks.empty());
        EXPECT_EQ(r.marks.front().name, "RunNoiseIntro");
        EXPECT_EQ(MusicOn, music_on);
        // With music every frame polls the player; without, nothing touches it.
        if (music_on) {
          // With stop_at at 20 frames and a poll on every frame, at least 15 polls are expected.
          EXPECT_GE(GetPlayerStats().polls, 15u);
          EXPECT_GT(GetPlayerStats().frames_mixed, 0u);
        } else {
          EXPECT_EQ(GetPlayerStats().polls, polls);
        }
        break;
      }
    }
  }
  if (skipped) GTEST_SKIP() << skipped << " music cases skipped: no kvmusic1.dat in the show";
}

// The same frames with music, with "nomusic" and without a sound device; only the runs with
// music touch the player.
TEST(StartUp, MusicChangesNoFrame) {
  DataFolder folder;
  if (!FillMusicFolder(folder)) GTEST_SKIP() << "no kvmusic1.dat in the show";
  const std::set<uint64_t> wanted = {10, 500, 1300};

  // Hashes the frames wanted.
  class Frames : public hw::Presenter {
   public:
    explicit Frames(const std::set<uint64_t>& wanted) : wanted_(wanted) {}
    void Present(const hw::Frame& frame) override {
      if (!wanted_.count(frame.number)) return;
      // FNV-1a over the 32-bit pixels, seeded with its 64-bit offset basis and multiplied by its
      // prime.
      uint64_t h = 1469598103934665603ull;
      for (int i = 0; i < frame.width * frame.height; ++i) {
        h = (h ^ frame.pixels[i]) * 1099511628211ull;
      }
      hashes.push_back(h);
    }
    std::vector<uint64_t> hashes;

   private:
    // A reference to the test's set, which lives longer than every Frames object.
    const std::set<uint64_t>& wanted_;
  };
  struct Run {
    const char* what;
    std::vector<std::string> params;
    bool sound_device;
    bool music_on;
    std::vector<uint64_t> hashes;
    std::vector<TimelineMark> marks;
    int timer_routines;
  } runs[] = {
      {"music", {}, true, true, {}, {}, 0},
      {"nomusic", {"nomusic"}, true, false, {}, {}, 0},
      {"no sound device", {}, false, false, {}, {}, 0},
  };
  for (Run& run : runs) {
    SCOPED_TRACE(run.what);
    // A run of its own (machine, program, shell) up to frame 1,300, looked into before and
    // after.
    hw::MachineConfig config;
    config.current_dir = folder.path();
    Frames frames(wanted);
    ShowRun show(config, &frames);
    host::VirtualAudioSink sink("");
    SoundDevice device;
    {
      ShowRun::Use use(show);
      hw::ConsoleEchoToHost(false);
      SetTimerThreadEnabled(false);
      if (run.sound_device) hw::SetAudioSink(&sink);
      // With "nomusic" the player is started before the program, so that a background poll
      // the timeline should not install would take a handle; otherwise the run starts it.
      if (run.sound_device && !run.music_on) {
        // The player is started here only for the run with a sound device and "nomusic"; the music
        // run starts its own player.
        ASSERT_EQ(PlayerInit(22000, 4096, 0, &device), 0);
      }
    }
    show.Begin(run.params);
    // Stepping goes past retrace 1,301 so that frame 1,300 has been presented. A show that ended
    // earlier fails the next check.
    while (show.Retrace() <= 1301 && show.Step()) {
    }
    ASSERT_FALSE(show.Ended());
    ShowRun::Use use(show);
    EXPECT_EQ(hw::ConsoleLog(), kWait) << "no message, whatever the sound";
    EXPECT_EQ(MusicOn, run.music_on);
    if (!run.music_on) {
      EXPECT_EQ(GetPlayerStats().polls, 0u) << "no poll without music";
    }
    // Handles are given in sequence from 1: the probe's tells how many routines came before.
    run.timer_routines = TimerServiceOn() ? ProbeTimerHandle() - 1 : 0;
    run.hashes = frames.hashes;
    run.marks = Marks();
    // The player is shut down and the sink detached while the sink and device are still alive.
    // Both are destroyed at the end of this loop pass.
    PlayerShutdown();
    hw::SetAudioSink(nullptr);
    EXPECT_EQ(run.hashes.size(), wanted.size());
  }
  // Only the music run installs background polls, and at least two of them.
  EXPECT_GE(runs[0].timer_routines, 2) << "background polls around the intro and the pictures";
  EXPECT_EQ(runs[1].timer_routines, 0) << "no background poll with \"nomusic\"";
  // The runs without music must match the music run in every hashed frame and in each mark's name
  // and retrace.
  for (const Run& run : {runs[1], runs[2]}) {
    EXPECT_EQ(run.hashes, runs[0].hashes) << run.what << ": the frames differ from the music run";
    EXPECT_EQ(run.marks.size(), runs[0].marks.size());
    for (size_t i = 0; i < run.marks.size() && i < runs[0].marks.size(); ++i) {
      EXPECT_EQ(run.marks[i].name, runs[0].marks[i].name);
      EXPECT_EQ(run.marks[i].retrace, runs[0].marks[i].retrace);
    }
  }
}

// The build copies the data files and tells the web page what to fetch from its own list:
// it must name the files the program reads, in the same order.
TEST(DataFiles, TheBuildNamesTheFilesTheProgramReads) {
  std::string names;
  // The file names are joined with single spaces, so the build's list has to match in spelling and
  // in order.
  for (const char* name : kDataFiles) names += (names.empty() ? "" : " ") + std::string(name);
  EXPECT_EQ(names, VORTALO_DATA_FILES);
}

}  // namespace
