// The shell's run state: the current one of each thread, its start, and its saved states.
#include "shell/state.h"

#include <cstring>

#include "shell/program.h"

constinit thread_local ShellState* shell_detail::current_shell = nullptr;

namespace {
using shell_detail::current_shell;
thread_local ShellPtr own;  // the ShellState of a thread that never chose one

// The program starts: the shell's variables and heap are zero again. A run ended from
// outside (a capture's last frame) never reached ExitDemo's release of the music.
const ProgramVariables zero_shell([] {
  ShellState& shell = Shell();
  PlayerFreeModule(shell.vars.current_module);
  shell.vars = {};
  shell.heap = {};
  shell.heap_scratch.clear();
});
}  // namespace

ShellState::ShellState() : player(NewPlayer()), timer(NewTimerService()) {}

ShellState::~ShellState() {
  timer.reset();  // its thread reaches this run's player until it is joined
}

ShellPtr NewShell() { return std::make_unique<ShellState>(); }

ShellState& shell_detail::OwnShell() {
  if (!own) own = NewShell();
  current_shell = own.get();
  return *current_shell;
}

UseShell::UseShell(ShellState& shell) : previous_(current_shell) { current_shell = &shell; }
UseShell::~UseShell() { current_shell = previous_; }

SavedShell SaveShell() {
  ShellState& shell = Shell();
  SavedShell saved;
  saved.variables = shell.vars;
  saved.heap = shell.heap;
  saved.arena.assign(shell.arena.begin(), shell.arena.begin() + shell.heap.Top());
  if (shell.vars.work_buffer_reserved) {
    // The program fills WorkBuffer once and then only reads it: one copy serves every state.
    if (!shell.work_saved ||
        std::memcmp(shell.work_saved->data(), shell.work.data(), shell.work.size()) != 0) {
      shell.work_saved = std::make_shared<const WorkBytes>(shell.work);
    }
    saved.work = shell.work_saved;
  }
  saved.marks = shell.marks.size();
  saved.player = SavePlayer();
  saved.timer = SaveTimer();
  return saved;
}

void RestoreShell(const SavedShell& saved) {
  ShellState& shell = Shell();
  shell.vars = saved.variables;
  shell.heap = saved.heap;
  if (!saved.arena.empty()) std::memcpy(shell.arena.data(), saved.arena.data(), saved.arena.size());
  if (saved.work) shell.work = *saved.work;
  TruncateMarks(saved.marks);
  RestorePlayer(saved.player);
  RestoreTimer(saved.timer);
}

size_t SavedShellBytes(const SavedShell& saved) {
  return sizeof saved + saved.arena.capacity() + SavedPlayerExtraBytes(saved.player) +
         saved.timer.routines.capacity() * sizeof(TimerEntry);
}
