// Inside the machine: the chips a modelled PC is made of, as one object, and the machine
// that the program's calls (ports, the memory window, the BIOS) reach on this thread. Only
// hardware/ includes this.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hardware/audio.h"
#include "hardware/inspect.h"
#include "hardware/machine.h"
#include "hardware/vga_state.h"

namespace hw {

// What a scan line was built from; an equal key and no write since means an equal line.
struct LineKey {
  uint64_t generation = 0;
  uint16_t row_address = 0;
  uint8_t row_scan = 0;
  uint8_t pel = 0;
  bool text = false;
  bool valid = false;
  bool operator==(const LineKey& o) const {
    return valid && o.valid && generation == o.generation && row_address == o.row_address &&
           pel == o.pel && text == o.text && (!text || row_scan == o.row_scan);
  }
};

// The scan-out: the frame under way, what each of its lines was built from, and where the
// frames go. Not part of a saved state: a restored machine builds every line afresh.
struct ScanOut {
  Presenter* presenter = nullptr;
  uint64_t scan_from = 0;  // frames before this one are neither scanned out nor presented
  // The frame being scanned out and the width each of its lines was built with. Line y lies
  // at pixels[y * stride]; the stride is the width of the current mode when every line kept
  // fits in it, so that a frame of one width is handed on as it lies, without a copy.
  std::vector<uint32_t> pixels =
      std::vector<uint32_t>(static_cast<size_t>(kMaxWidth) * kDisplayLines);
  std::array<int, kDisplayLines> line_width{};
  int stride = kMaxWidth;
  std::vector<uint32_t> assembled;  // a frame of lines of two widths, made one
  LineKey previous_line;
  // What each kept line was built from: a line whose key has not changed since (no write to
  // memory, palette or registers in between) is still right where it lies.
  std::array<LineKey, kDisplayLines> kept_key{};
  // Whether each line of the frame under way is as it was when last scanned out (kept, or
  // built again to the same pixels), and the number and width of the last frame handed on
  // (none after a reset).
  std::array<uint8_t, kDisplayLines> line_kept{};
  uint64_t last_presented = UINT64_MAX;
  int last_presented_width = 0;

  // Forgets every line: the next frame is built whole and carries no change marks.
  void Forget();
};

// The DOS console: cursor, colour, what was written, and whether it goes to the terminal.
struct ConsoleState {
  int column = 1;
  int row = 1;
  uint8_t attribute = 0x07;
  std::string log;
  bool echo_to_host = true;
  bool positioned = false;  // a positioned write happened: the screen is shown at the end
};

// One modelled PC.
struct Machine {
  MachineConfig config;
  VgaState vga;
  ScanOut scan;
  KeyboardController keyboard;
  InterruptController pic;
  ConsoleState console;
  uint32_t memory_in_use = 0;  // conventional memory the program holds
  std::vector<std::function<void()>> end_routines;
  AudioSink* sound = nullptr;
  WriteTap* tap = nullptr;  // who looks at the program's writes (hardware/inspect.h), or null
  std::atomic<uint64_t> underruns{0};  // of every ring of this machine
  bool ended = false;
  int exit_code = 0;
};

// The machine the calls of this thread reach: the one chosen last (UseMachine), else one of
// the thread's own, made at the first call. Inline, as nearly every port and memory access
// of the show goes through it.
namespace detail {
extern constinit thread_local Machine* current_machine;
Machine& OwnMachine();
}  // namespace detail
inline Machine& M() {
  Machine* m = detail::current_machine;
  return m ? *m : detail::OwnMachine();
}
inline VgaState& Vga() { return M().vga; }

// inspect.cpp: where the beam is now, for the write tap.
BeamPlace BeamPlaceNow(const VgaState& vga);

// What a saved state holds of a machine: all of it but the scan-out, the routines and the
// sound device, which belong to the run and not to a moment of it.
struct MachineState {
  MachineConfig config;
  VgaState vga;
  KeyboardController keyboard;
  InterruptController pic;
  ConsoleState console;
  uint32_t memory_in_use = 0;
  bool ended = false;
  int exit_code = 0;
};

}  // namespace hw
