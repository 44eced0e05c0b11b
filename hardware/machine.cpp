// The machine around the VGA: configuration, keyboard and interrupt controllers, memory,
// clock and program end.
#include "hardware/machine.h"

#include <ctime>
#include <vector>

#include "hardware/console.h"
#include "hardware/vga_state.h"

namespace hw {

KeyboardController keyboard;
InterruptController pic;

namespace {
MachineConfig config;
uint32_t memory_in_use = 0;
std::vector<std::function<void()>> end_routines;
}  // namespace

void ResetConsole();

void ResetMachine(const MachineConfig& c, Presenter* presenter) {
  config = c;
  memory_in_use = 0;
  end_routines.clear();
  keyboard = {};
  pic = {};
  ResetVga(presenter);
  ResetConsole();
}

const MachineConfig& Config() { return config; }

double VirtualSeconds() { return static_cast<double>(vga.beam) / kCharClock; }

void KeyEvent(uint8_t scan_code) { keyboard.Receive(scan_code); }

uint8_t KeyboardLatch() { return keyboard.data; }

void KeyFeed::Press(uint8_t make) {
  held_ = -1;  // a release still waiting belongs to the press this one repeats
  KeyEvent(make);
}

void KeyFeed::Release(uint8_t brk) {
  if (keyboard.press_unread) {
    held_ = brk;
  } else {
    KeyEvent(brk);
  }
}

void KeyFeed::Update() {
  if (held_ >= 0 && !keyboard.press_unread) {
    KeyEvent(static_cast<uint8_t>(held_));
    held_ = -1;
  }
}

TimeOfDay GetTime() {
  if (!config.use_host_clock) return config.clock;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(ts.tv_nsec / 10'000'000)};
}

uint32_t LargestFreeBlock() {
  return config.free_memory > memory_in_use ? config.free_memory - memory_in_use : 0;
}

bool DosAllocate(uint32_t bytes) {
  if (bytes > LargestFreeBlock()) return false;
  memory_in_use += bytes;
  return true;
}

void DosFree(uint32_t bytes) { memory_in_use -= bytes < memory_in_use ? bytes : memory_in_use; }

void AtProgramEnd(std::function<void()> routine) { end_routines.push_back(std::move(routine)); }

void Terminate(int code) {
  // Shutdown routines may end up here again (a failing routine); run each once.
  while (!end_routines.empty()) {
    auto routine = std::move(end_routines.back());
    end_routines.pop_back();
    routine();
  }
  ConsoleFlushScreen();
  if (Presenter* presenter = CurrentPresenter()) {
    std::vector<uint32_t> pixels;
    Frame frame;
    RenderScreen(pixels, frame.width);
    frame.pixels = pixels.data();
    frame.number = vga.retraces;
    presenter->Finish(frame);
  }
  throw ProgramEnd{code};
}

}  // namespace hw
