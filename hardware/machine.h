// The machine around the VGA: what the processor and display tests answer, how much memory
// DOS has free, the time of day, the keyboard, and where finished frames go.
//
// A run of the show is: hw::ResetMachine(config, presenter); the program's entry; the
// program ends in hw::Terminate (hw::ProgramEnded() tells).
//
// Every call here, and the program's own (ports, the memory window, the BIOS: pc.h), reaches
// the machine that is current on the calling thread. A thread that never chose one has a
// machine of its own; two machines live side by side when each is made current in turn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hw {

enum class CpuClass { k8086, k286, k386 };

struct TimeOfDay {
  int hours = 12;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

struct MachineConfig {
  CpuClass cpu = CpuClass::k386;
  bool vga = true;                    // the display combination service exists
  uint32_t free_memory = 560 * 1024;  // largest free block DOS reports, bytes
  bool use_host_clock = true;         // time of day from the host, else `clock`
  TimeOfDay clock;
  std::string current_dir = ".";  // where the program's data files are looked up
};

// One finished frame: `height` scan lines of `width` pixels, 0x00RRGGBB.
//
// What changed since the last picture is known where the picture is made and nowhere else,
// so it travels with the frame. Whoever hands frames on (the scan-out; the resampler, to the
// window after it) marks each one against the frame it handed on just before:
//   rows_same       one flag a line, 1: the line's pixels are those of the same line before.
//                   Null when not known (the first frame, a change of size, frames skipped
//                   or not handed on in between): every line counts as changed.
//   same_as_before  every line is the same: the whole picture is the one before.
// A mark of 1 is a promise; 0 promises nothing (the line may have come out equal). The
// scan-out's marks come from its line cache: a line with no write to memory, palette or
// registers since it was built, or built again to the same pixels. Consumers use the marks
// instead of keeping a copy of the last picture to compare with (the resampler's buffers
// take only the rows not marked; a window sends only those rows), and the pointers are good
// until the consumer returns.
struct Frame {
  int width = 320;
  int height = 400;
  const uint32_t* pixels = nullptr;
  uint64_t number = 0;  // frame N is what was scanned out after the N-th retrace
  bool same_as_before = false;
  const uint8_t* rows_same = nullptr;
};

// Receives every frame when the beam enters the vertical retrace that ends it. A window
// presenter paces itself here and polls its input; a headless one stores or hashes.
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void Present(const Frame& frame) = 0;
  // Called once when the program ends, with the screen as it stands then (for example the
  // farewell box in text mode), numbered as the frame that would follow.
  virtual void Finish(const Frame& final_screen) { (void)final_screen; }
  // Called instead of Present for a frame that was not scanned out (see ScanOutFrom).
  virtual void Pass(uint64_t number) { (void)number; }
  // What the show is at, for a window title: the part's name, paused or not.
  virtual void Caption(const std::string& text) { (void)text; }
};

// One modelled PC: VGA, beam and scan-out, keyboard and interrupt controllers, console,
// DOS memory, sound device.
struct Machine;
struct MachineDeleter {
  void operator()(Machine* machine) const;
};
using MachinePtr = std::unique_ptr<Machine, MachineDeleter>;
MachinePtr NewMachine();
// The machine current on this thread.
Machine& CurrentMachine();

// Makes `machine` the current one of this thread until the scope ends.
class UseMachine {
 public:
  explicit UseMachine(Machine& machine);
  ~UseMachine();
  UseMachine(const UseMachine&) = delete;
  UseMachine& operator=(const UseMachine&) = delete;

 private:
  Machine* previous_;
};

// A saved state of the current machine: registers, palette, video memory, beam, keyboard,
// interrupt controller, console and memory. Restoring it leaves the presenter, the sound
// device and the shutdown routines as they are, and the next frame is scanned out whole.
struct MachineState;
struct MachineStateDeleter {
  void operator()(MachineState* state) const;
};
using SavedMachine = std::unique_ptr<MachineState, MachineStateDeleter>;
SavedMachine SaveMachine();
void RestoreMachine(const MachineState& state);
// Bytes a saved state takes.
size_t SavedMachineBytes(const MachineState& state);

// Frames before frame `retrace` are not scanned out and not presented: the model runs with
// nobody looking, which is how a jump reaches a later moment of the show quickly. The
// presenter gets Pass(number) for each of them. ResetMachine sets it back to 0.
void ScanOutFrom(uint64_t retrace);

// Resets the whole machine: VGA in text mode 03h, keyboard idle (port 60h reads 0),
// interrupt mask 0, beam at line 0, retrace count 0, console empty.
void ResetMachine(const MachineConfig& config, Presenter* presenter);
const MachineConfig& Config();

// Key events from the presenter: the make or break code becomes what port 60h holds.
void KeyEvent(uint8_t scan_code);
// What port 60h holds, looked at from outside: not a read of the program's.
uint8_t KeyboardLatch();

// Keys from the desktop, as a viewer presses them. A release that comes before the program
// has read the press waits until it has: a quick tap (pressed and released between two
// looks at the desktop's keys, as a remote desktop or a key macro sends it) still reaches
// a program that reads port 60h only now and then, or after a pause.
class KeyFeed {
 public:
  void Press(uint8_t make);
  void Release(uint8_t brk);
  // Passes on a waiting release once the press has been read: at every look at the keys.
  void Update();

 private:
  int held_ = -1;  // the break code waiting, or -1
};

// Seconds of virtual time: how long the beam has run since the machine was reset.
double VirtualSeconds();

// Time of day as DOS reports it.
TimeOfDay GetTime();

// Largest free block of conventional memory, after the program's own blocks.
uint32_t LargestFreeBlock();
// Takes or gives back conventional memory; false when no block that large is free.
bool DosAllocate(uint32_t bytes);
void DosFree(uint32_t bytes);

// Ends the program with an exit code: runs the registered shutdown routines (most recent
// first), hands the final screen to the presenter, and marks the program ended. The
// program's code returns from there to its running order, which stops.
void Terminate(int code);
// Whether the program has ended, and with which code.
bool ProgramEnded();
int ProgramExitCode();

// Routines that run whenever the program ends, on any path (the sound player's shutdown).
void AtProgramEnd(std::function<void()> routine);

// Whether the program currently displays text mode (for presenters and tests).
bool InTextMode();

// The screen as the beam would scan it out from the next retrace on, without moving the
// beam or touching the frame under way.
void RenderScreen(std::vector<uint32_t>& pixels, int& width);

}  // namespace hw
