// The shell's side of a run of the show, as one object: the shell's variables, the program's
// heap and WorkBuffer, the timeline marks, the module player and the timer service. Every
// call of the shell (and the program's names MusicOn, WorkBuffer, HeapTake, Mark, ...)
// reaches the ShellState that is current on the calling thread. A thread that never chose
// one has one of its own; two live side by side when each is made current in turn:
//
//   ShellPtr run = NewShell();
//   { UseShell use(*run); ...the program... SavedShell at = SaveShell(); ... RestoreShell(at); }
//
// A run's state is saved as values, as hw::SaveMachine saves the machine's, and the program's
// own variables with SaveProgramVariables (shell/program.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/dos.h"
#include "shell/marks.h"
#include "shell/player.h"
#include "shell/timer.h"

// How the run's timer service and player run: the run's choice, not the moment's (never
// saved). Read when the player starts.
struct ShellSettings {
  bool timer_thread = true;      // the timer runs its routines on a thread, or not at all
  bool player_own_poll = false;  // PlayerInit installs the player's own 25 Hz poll
  bool timer_test_clock = false;
};

// The shell's variables, plain data: zero when the program starts, saved as bytes.
struct ShellVariables {
  uint32_t random_state;  // Random's generator
  bool music_on;          // MusicOn
  SoundDevice sound_device;
  ModuleHandle current_module;  // a module of this run's player, which keeps it for the run
  int16_t poll_handle;          // the background poll's timer routine
  bool work_buffer_reserved;
  // The farewell box's colours, set afresh by every EndScreen.
  uint8_t frame_colour, contact_colour, separator_colour, address_colour;
};

// The program's heap: blocks taken first fit from an arena of the run, so that they keep
// their addresses as long as the run lives and a saved state holds their bytes. The table
// is plain data, sorted by offset.
inline constexpr size_t kHeapBytes = 256 * 1024;
inline constexpr int kHeapMaxBlocks = 64;
inline constexpr size_t kHeapAlign = 16;
struct HeapTable {
  struct Block {
    uint32_t offset;     // in the arena
    uint32_t size;       // taken from the arena, a multiple of kHeapAlign
    uint32_t requested;  // asked for, and taken from DOS's memory
  };
  uint32_t count = 0;
  Block blocks[kHeapMaxBlocks] = {};
  // Bytes of the arena in use: up to the end of its last block.
  uint32_t Top() const { return count ? blocks[count - 1].offset + blocks[count - 1].size : 0; }
};

using WorkBytes = std::array<uint8_t, kWorkBufferSize + 1>;  // one guard byte past the end

struct ShellState {
  ShellState();
  ~ShellState();
  ShellState(const ShellState&) = delete;
  ShellState& operator=(const ShellState&) = delete;

  ShellSettings settings;
  ShellVariables vars{};
  HeapTable heap;
  alignas(kHeapAlign) std::array<uint8_t, kHeapBytes> arena{};
  // Zeroed blocks handed out after a heap overflow ended the program, until the next start.
  std::vector<std::unique_ptr<uint8_t[]>> heap_scratch;
  alignas(kHeapAlign) WorkBytes work{};  // WorkBuffer, while reserved
  std::vector<TimelineMark> marks;
  PlayerPtr player;
  TimerServicePtr timer;  // after the player: stopped before the player goes
  // The WorkBuffer bytes last saved, shared by the states that saw the same.
  std::shared_ptr<const WorkBytes> work_saved;
};

using ShellPtr = std::unique_ptr<ShellState>;
ShellPtr NewShell();

// The ShellState the calls of this thread reach: the one chosen last (UseShell), else one
// of the thread's own, made at the first call.
namespace shell_detail {
extern constinit thread_local ShellState* current_shell;
ShellState& OwnShell();
}  // namespace shell_detail
inline ShellState& Shell() {
  ShellState* s = shell_detail::current_shell;
  return s ? *s : shell_detail::OwnShell();
}

// Makes `shell` the current one of this thread until the scope ends.
class UseShell {
 public:
  explicit UseShell(ShellState& shell);
  ~UseShell();
  UseShell(const UseShell&) = delete;
  UseShell& operator=(const UseShell&) = delete;

 private:
  ShellState* previous_;
};

// A saved state of the current ShellState: its variables, the heap's table and the bytes of
// the arena in use, WorkBuffer's bytes while reserved, how many marks were set, the player
// (which module is current and its libxmp state, playing, volume, output started, the sound
// ring's contents and positions) and the timer's routines. It is restored into the
// ShellState that saved it (modules and heap blocks are that run's): the marks set since are
// dropped (a state with more marks than stand now keeps those that stand), the player is
// started or shut down as it was, and the settings stay the run's. Restore while the sound
// device is held (it must not drain the ring meanwhile).
struct SavedShell {
  ShellVariables variables{};
  HeapTable heap;
  std::vector<uint8_t> arena;  // the arena up to its table's Top()
  std::shared_ptr<const WorkBytes> work;
  size_t marks = 0;
  SavedPlayer player;
  SavedTimer timer;
};
SavedShell SaveShell();
void RestoreShell(const SavedShell& saved);
// Bytes a saved state takes, WorkBuffer's shared bytes left out.
size_t SavedShellBytes(const SavedShell& saved);
