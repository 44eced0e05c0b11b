// The machine around the VGA: configuration, keyboard and interrupt controllers, memory,
// clock and program end.
#include "hardware/machine.h"

#include <ctime>
#include <vector>

#include "hardware/console.h"
#include "hardware/machine_state.h"

namespace hw {

namespace detail {
// Null until this thread chooses a machine or first needs one.
constinit thread_local Machine* current_machine = nullptr;
}  // namespace detail

namespace {
using detail::current_machine;
thread_local MachinePtr own;  // the machine of a thread that never chose one
}  // namespace

// Creates the thread's own machine on first use and makes it current.
Machine& detail::OwnMachine() {
  if (!own) own = NewMachine();
  current_machine = own.get();
  return *current_machine;
}

Machine& CurrentMachine() { return M(); }

void MachineDeleter::operator()(Machine* machine) const { delete machine; }
MachinePtr NewMachine() { return MachinePtr(new Machine); }

// Saves the previous current machine so nested scopes unwind in order.
UseMachine::UseMachine(Machine& machine) : previous_(current_machine) {
  current_machine = &machine;
}
UseMachine::~UseMachine() { current_machine = previous_; }

void MachineStateDeleter::operator()(MachineState* state) const { delete state; }

SavedMachine SaveMachine() {
  const Machine& m = M();
  // Copies the configuration, VGA, keyboard, interrupt controller, console, memory and end state.
  // The presenter, tap and shutdown routines stay with the live machine.
  SavedMachine state(new MachineState);
  state->config = m.config;
  state->vga = m.vga;
  state->keyboard = m.keyboard;
  state->pic = m.pic;
  state->console = m.console;
  state->memory_in_use = m.memory_in_use;
  state->ended = m.ended;
  state->exit_code = m.exit_code;
  return state;
}

void RestoreMachine(const MachineState& state) {
  Machine& m = M();
  m.config = state.config;
  m.vga = state.vga;
  m.keyboard = state.keyboard;
  m.pic = state.pic;
  const bool echo = m.console.echo_to_host;  // the run's choice, not the moment's
  m.console = state.console;
  m.console.echo_to_host = echo;
  m.memory_in_use = state.memory_in_use;
  m.ended = state.ended;
  m.exit_code = state.exit_code;
  // Drops the scan-out's cached lines so the next frame is scanned out whole.
  m.scan.Forget();
  if (m.tap) m.tap->Rewound();
}

size_t SavedMachineBytes(const MachineState& state) {
  return sizeof state + state.console.log.capacity();
}

void ResetConsole();

void ResetMachine(const MachineConfig& c, Presenter* presenter) {
  Machine& m = M();
  m.config = c;
  m.memory_in_use = 0;
  // Shutdown routines from an earlier run are dropped, but the write tap stays set.
  m.end_routines.clear();
  m.keyboard = {};
  m.pic = {};
  m.ended = false;
  m.exit_code = 0;
  m.scan.presenter = presenter;
  ResetVga();
  ResetConsole();
  if (m.tap) m.tap->Rewound();
}

const MachineConfig& Config() { return M().config; }

double VirtualSeconds() { return static_cast<double>(Vga().beam) / kCharClock; }

void KeyEvent(uint8_t scan_code) { M().keyboard.Receive(scan_code); }

uint8_t KeyboardLatch() { return M().keyboard.data; }

void KeyFeed::Press(uint8_t make) {
  // A press cancels any release still waiting from the previous press.
  held_ = -1;  // a release still waiting belongs to the press this one repeats
  KeyEvent(make);
}

void KeyFeed::Release(uint8_t brk) {
  // While the program has not yet read the press, the break code is held so the press is not
  // overwritten before the program sees it.
  if (M().keyboard.press_unread) {
    held_ = brk;
  } else {
    KeyEvent(brk);
  }
}

void KeyFeed::Update() {
  if (held_ >= 0 && !M().keyboard.press_unread) {
    KeyEvent(static_cast<uint8_t>(held_));
    held_ = -1;
  }
}

TimeOfDay GetTime() {
  const MachineConfig& config = M().config;
  if (!config.use_host_clock) return config.clock;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  // Hundredths come from nanoseconds: 537,000,000 ns / 10,000,000 = 53.
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(ts.tv_nsec / 10'000'000)};
}

uint32_t LargestFreeBlock() {
  const Machine& m = M();
  // The comparison guards the unsigned subtraction when the memory in use exceeds the configured
  // free memory.
  return m.config.free_memory > m.memory_in_use ? m.config.free_memory - m.memory_in_use : 0;
}

bool DosAllocate(uint32_t bytes) {
  if (bytes > LargestFreeBlock()) return false;
  M().memory_in_use += bytes;
  return true;
}

void DosFree(uint32_t bytes) {
  uint32_t& in_use = M().memory_in_use;
  // Freeing more than is in use brings the count to 0 instead of wrapping around.
  in_use -= bytes < in_use ? bytes : in_use;
}

void AtProgramEnd(std::function<void()> routine) { M().end_routines.push_back(std::move(routine)); }

void Terminate(int code) {
  Machine& m = M();
  // Shutdown routines may end up here again (a failing routine); run each once.
  while (!m.end_routines.empty()) {
    // Each routine is popped before it is called, so a Terminate reached from inside a routine
    // does not run it again. They run most recent first.
    auto routine = std::move(m.end_routines.back());
    m.end_routines.pop_back();
    routine();
  }
  // The positioned screen is flushed before the program is marked ended.
  ConsoleFlushScreen();
  m.ended = true;
  m.exit_code = code;
  if (Presenter* presenter = m.scan.presenter) {
    std::vector<uint32_t> pixels;
    Frame frame;
    RenderScreen(pixels, frame.width);
    frame.pixels = pixels.data();
    // The final frame is numbered with the current retrace count, which makes it the frame that
    // would follow.
    frame.number = m.vga.retraces;
    presenter->Finish(frame);
  }
}

bool ProgramEnded() { return M().ended; }
int ProgramExitCode() { return M().exit_code; }

}  // namespace hw
