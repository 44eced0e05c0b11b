/*
 * Each Harness resets the machine with itself as presenter, so every frame passes through Present.
 * Destruction zeroes the program variables and leaves a default machine with no presenter. Present
 * counts frames and copies the pixels of wanted ones. Past the stop frame it throws StopRun, which
 * RunUntilEnd turns into -2.
 */
#include "tests/harness.h"

#include "conductor/timeline.h"
#include "hardware/console.h"
#include "hardware/pc.h"
#include "shell/dos.h"
#include "shell/exit.h"
#include "shell/frame.h"
#include "shell/music.h"
#include "shell/program.h"

Harness::Harness(const hw::MachineConfig& config) {
  hw::ResetMachine(config, this);
  hw::ConsoleEchoToHost(false);
  ZeroProgramVariables();
  ClearMarks();
}

Harness::~Harness() {
  ZeroProgramVariables();
  hw::ResetMachine(hw::MachineConfig{}, nullptr);
}

void Harness::Present(const hw::Frame& frame) {
  ++frames_seen_;
  if (keep_all_ || wanted_.count(frame.number)) {
    kept_[frame.number].assign(frame.pixels,
                               frame.pixels + static_cast<size_t>(frame.width) * frame.height);
    widths_[frame.number] = frame.width;
  }
  // A stop_at_ of -1 means no stop. The >= test also stops on the first frame past the one asked
  // for.
  if (stop_at_ >= 0 && static_cast<int64_t>(frame.number) >= stop_at_) throw StopRun{};
}

int Harness::RunUntilEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const StopRun&) {
    return -2;
  }
  // A body that returns without ending the program gives -1.
  return hw::ProgramEnded() ? hw::ProgramExitCode() : -1;
}

uint64_t ExitRetraces() {
  Harness h;
  SetVideoMode(0x13);
  const uint64_t start = RetraceCount();
  h.RunUntilEnd([] { ExitDemo(); });
  return RetraceCount() - start;
}
