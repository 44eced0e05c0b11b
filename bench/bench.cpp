// vortalo-bench: the figures that matter for speed and memory.
//
//   vortalo-bench [DATA_DIR]     (default: the folder of the program, i.e. build/show)
//
// Prints: scan-out rate of the VGA model on busy scenes; whole-show headless capture rate,
// without and with music; the cost of one frame in every part; time to the first frame;
// the time a jump takes, from the start of the show to each part (worst first); the cost of
// a thread's sleeping and waking on this machine; peak memory.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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
#include "shell/frame.h"
#include "shell/player.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the whole process: on a shared machine, wall time also counts other programs.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

class NullPresenter : public hw::Presenter {
 public:
  void Present(const hw::Frame& frame) override { last = frame.pixels[1000]; }
  uint32_t last = 0;
};

// Frames per second of the model alone: WaitRetrace with a full scan-out of every frame.
double ScanOutRate(bool unchained) {
  NullPresenter presenter;
  hw::ResetMachine(hw::MachineConfig{}, &presenter);
  if (unchained) {
    UnchainScreen();
    Out(kCrtcIndex, kMaxScanLine);
    Out(kCrtcData, 0);  // 400 separate lines
  } else {
    SetVideoMode(0x13);
  }
  for (uint32_t i = 0; i < 65536; ++i)
    Poke(static_cast<uint16_t>(i), static_cast<uint8_t>(i * 7 + i / 320));
  const int frames = 4000;
  const auto t0 = Clock::now();
  for (int f = 0; f < frames; ++f) {
    SetColor(static_cast<uint8_t>(f), static_cast<uint8_t>(f), 0, 0);  // a change every frame
    Poke(static_cast<uint16_t>(f * 17), static_cast<uint8_t>(f));
    WaitRetrace();
  }
  const double s = Seconds(t0, Clock::now());
  hw::ResetMachine(hw::MachineConfig{}, nullptr);
  return frames / s;
}

struct ShowRun {
  CaptureResult result;
  double seconds = 0;
  double first_frame_ms = 0;
  std::vector<double> frame_seconds;  // wall time spent producing each frame
};

ShowRun RunShow(const std::string& dir, bool music) {
  ShowRun run;
  CaptureOptions options;
  options.data_dir = dir;
  if (!music) options.params = {"nomusic"};
  auto last = Clock::now();
  const auto t0 = last;
  options.on_frame = [&](const hw::Frame&) {
    const auto now = Clock::now();
    if (run.frame_seconds.empty()) run.first_frame_ms = Seconds(t0, now) * 1000;
    run.frame_seconds.push_back(Seconds(last, now));
    last = now;
  };
  run.result = RunCapture(options);
  run.seconds = Seconds(t0, Clock::now());
  return run;
}

// A jump as the window makes it, music included: the viewer asks at the show's first frame
// to go to `target`; the time runs from then to the next frame presented.
struct JumpTime {
  double wall = 0;  // negative when the jump landed on the wrong frame
  double cpu = 0;
};
JumpTime TimeJump(const std::string& dir, uint64_t target) {
  struct Device : hw::AudioSink {
    bool Start(hw::AudioRing*, int) override { return true; }
    void Stop() override {}
  } device;
  struct Screen : ViewerScreen {
    struct Done {};
    uint64_t target = 0;
    Clock::time_point asked;
    double asked_cpu = 0;
    JumpTime time;
    int shown = 0;
    void Present(const hw::Frame& frame) override {
      if (shown++ == 0) {
        PostViewerCommand(ViewerCommand::kSeekTo, target);
        asked = Clock::now();
        asked_cpu = CpuSeconds();
        return;
      }
      time.wall = frame.number == target ? Seconds(asked, Clock::now()) : -1;
      time.cpu = CpuSeconds() - asked_cpu;
      throw Done{};
    }
  } screen;
  screen.target = target;
  hw::MachineConfig config;
  config.current_dir = dir;
  ViewerConfig run;  // as in the window, but for the screen and the device
  run.machine = config;
  run.screen = &screen;
  run.sound = &device;
  run.echo_console = false;
  try {
    PlayShow(run);
  } catch (const Screen::Done&) {
  }
  return screen.time;
}

// Seeks as a viewer makes them while paused: to random moments, to every part's start and a
// step back at random moments; the time runs from the command to the target's frame. With
// `budget` bytes of saved states (filled in while paused first), or none: every seek then
// runs the show again from its start, as before saved states.
struct SeekTimes {
  std::vector<double> ms;
  double fill_seconds = 0;  // from the start until the states were filled in
  size_t bytes = 0;         // of the states
};
SeekTimes TimeSeeks(const std::string& dir, size_t budget, const std::vector<uint64_t>& targets,
                    bool step_back) {
  struct Device : hw::AudioSink {
    bool Start(hw::AudioRing*, int) override { return true; }
    void Stop() override {}
  } device;
  struct Screen : ViewerScreen {
    std::vector<uint64_t> targets;
    bool step_back = false;
    size_t next = 0;
    int warm = 0;
    uint64_t waiting = UINT64_MAX;
    bool filled = false;
    Clock::time_point asked;
    SeekTimes times;
    bool done = false;
    void Present(const hw::Frame& frame) override {
      if (warm++ == 0) PostViewerCommand(ViewerCommand::kPause);
      // Paused until the states are filled in (or, without states, a moment).
      if (!filled) return;
      if (waiting != UINT64_MAX) {
        if (frame.number != waiting) return;
        times.ms.push_back(Seconds(asked, Clock::now()) * 1000);
        waiting = UINT64_MAX;
      }
      if (next == targets.size()) {
        done = true;
        return;
      }
      const uint64_t target = targets[next++];
      asked = Clock::now();
      if (step_back) {
        // To the frame after the target first (not timed), then one back.
        PostViewerCommand(ViewerCommand::kSeekTo, static_cast<double>(target + 1));
        PostViewerCommand(ViewerCommand::kStepBack);
      } else {
        PostViewerCommand(ViewerCommand::kSeekTo, static_cast<double>(target));
      }
      waiting = target;
    }
    bool WantsStop() override { return done; }
  } screen;
  screen.targets = targets;
  screen.step_back = step_back;
  ViewerConfig run;
  run.machine.current_dir = dir;
  run.screen = &screen;
  run.sound = &device;
  run.echo_console = false;
  run.state_budget = budget;
  const Clock::time_point t0 = Clock::now();
  ShowViewer viewer(run);
  while (viewer.Tick()) {
    if (!screen.filled && (viewer.StatesComplete() || budget == 0 || screen.warm > 2000)) {
      screen.filled = true;
      screen.times.fill_seconds = Seconds(t0, Clock::now());
      screen.times.bytes = viewer.StateBytes();
    }
  }
  return screen.times;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// CPU time a thread costs each time it sleeps and wakes, doing nothing else, `hz` times a
// second: on a virtual machine that is far from nothing, and the window has to wake at least
// once a picture.
double WakeCostMicroseconds(int hz, double seconds) {
  timespec before{}, after{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const long period = 1'000'000'000L / hz;
  const long wakes = std::lround(hz * seconds);
  for (long i = 0; i < wakes; ++i) {
    next.tv_nsec += period;
    while (next.tv_nsec >= 1'000'000'000L) {
      next.tv_nsec -= 1'000'000'000L;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
  const double cpu = static_cast<double>(after.tv_sec - before.tv_sec) +
                     static_cast<double>(after.tv_nsec - before.tv_nsec) * 1e-9;
  return cpu / static_cast<double>(wakes) * 1e6;
}

std::string OwnFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : ".";
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/show";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : OwnFolder();

  std::printf("VGA model scan-out (every frame fully scanned out, a change in every frame)\n");
  std::printf("  mode 13h, 200 rows on 400 lines:      %8.0f frames/s\n", ScanOutRate(false));
  std::printf("  unchained, 400 separate lines:        %8.0f frames/s\n", ScanOutRate(true));

  for (bool music : {false, true}) {
    const ShowRun run = RunShow(dir, music);
    const double show_seconds = run.result.retraces / kFrameRate;
    std::printf("\nWhole show, headless capture, %s (exit code %d, %llu retraces)\n",
                music ? "with music" : "nomusic", run.result.exit_code,
                static_cast<unsigned long long>(run.result.retraces));
    std::printf("  %.2f s for %.0f s of show: %.0f frames/s, %.0fx real time\n", run.seconds,
                show_seconds, run.result.retraces / run.seconds, show_seconds / run.seconds);
    std::printf("  first frame after %.1f ms\n", run.first_frame_ms);
    if (music) continue;
    // Frames are numbered by retrace; each part's frames lie between its mark and the next.
    std::printf("  cost of one frame by part (mean / worst, microseconds; budget 14,268):\n");
    const auto& marks = run.result.marks;
    for (size_t i = 0; i < marks.size(); ++i) {
      const uint64_t from = marks[i].retrace;
      const uint64_t to = i + 1 < marks.size() ? marks[i + 1].retrace : run.result.retraces;
      if (to <= from || to > run.frame_seconds.size()) continue;
      double sum = 0, worst = 0;
      // Skip the first frame of a part: it carries the precalculation.
      for (uint64_t f = from + 1; f < to; ++f) {
        sum += run.frame_seconds[f];
        worst = std::max(worst, run.frame_seconds[f]);
      }
      const double n = static_cast<double>(to - from - 1);
      if (n <= 0) continue;
      std::printf("    %-22s %6.0f frames %8.1f / %8.1f\n", marks[i].name.c_str(), n + 1,
                  sum / n * 1e6, worst * 1e6);
    }
  }

  std::printf("\nJumps from the start of the show to the start of each part, with music\n");
  std::printf("(from the key press to the part's first frame, best of 3; the model runs unseen)\n");
  std::printf("    %-22s %6s  %9s %9s\n", "part", "retrace", "wall", "CPU");
  JumpTime worst;
  const char* worst_name = "";
  for (const ShowPart& part : kShowParts) {
    if (part.start_music == 0) continue;
    // The best of three: on a shared machine the other programs only ever add time.
    JumpTime t = TimeJump(dir, part.start_music);
    for (int run = 0; run < 2 && t.wall >= 0; ++run) {
      const JumpTime again = TimeJump(dir, part.start_music);
      if (again.wall < 0 || again.wall < t.wall) t = again;
    }
    if (t.wall < 0) {
      std::printf("    %-22s landed on the wrong frame\n", part.name);
      return 1;
    }
    std::printf("    %-22s %6llu  %6.0f ms %6.0f ms\n", part.name,
                static_cast<unsigned long long>(part.start_music), t.wall * 1000, t.cpu * 1000);
    if (t.wall > worst.wall) {
      worst = t;
      worst_name = part.name;
    }
  }
  std::printf("  worst jump: %.0f ms (%s; CPU time %.0f ms)\n", worst.wall * 1000, worst_name,
              worst.cpu * 1000);

  {
    std::printf("\nSeeks while paused: saved states (64 MB) beside running from the start\n");
    std::vector<uint64_t> targets;
    uint32_t seed = 12345;
    const uint64_t length = ShowLength(true);
    for (int i = 0; i < 40; ++i) {
      seed = seed * 1664525u + 1013904223u;
      targets.push_back(seed % (length - 1));
    }
    for (int i = 0; i < kShowPartCount; ++i) targets.push_back(kShowParts[i].start_music);
    targets.push_back(length - 1);
    std::printf("  %-28s %8s %8s %8s\n", "", "median", "95th", "worst");
    for (const bool back : {false, true}) {
      for (const size_t budget : {size_t{64} << 20, size_t{0}}) {
        const SeekTimes t = TimeSeeks(dir, budget, targets, back);
        char what[64];
        std::snprintf(what, sizeof what, "%s, %s", back ? "step back" : "seek",
                      budget ? "saved states" : "from the start");
        std::printf("  %-28s %6.1f ms %6.1f ms %6.1f ms  (%zu", what, Percentile(t.ms, 0.5),
                    Percentile(t.ms, 0.95), Percentile(t.ms, 1.0), t.ms.size());
        if (budget) {
          std::printf("; states of %.1f MB filled in %.1f s", t.bytes / 1048576.0, t.fill_seconds);
        }
        std::printf(")\n");
      }
    }
  }

  std::printf("\nA thread that sleeps and wakes, doing nothing else (CPU time per wake)\n");
  for (const int hz : {25, 60, 100}) {
    std::printf("  %3d times a second: %5.1f us\n", hz, WakeCostMicroseconds(hz, 3.0));
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\nPeak memory (resident): %.1f MB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
