// One run of the show as a value: a machine of its own, the program's variables, the music,
// advanced one retrace at a time, saved and put back whole.
//
//   ShowRun run(machine_config, presenter);
//   run.Begin(params);                 // the program's start-up
//   while (run.Step()) {}              // a retrace a step, frames to the presenter
//   RunState s = run.Save();  ...;  run.Restore(s);   // back to that moment, exactly
//
// Two runs can live side by side: each step, save and restore works on its own run (the
// run makes its machine and its program's variables current for the call).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hardware/machine.h"
#include "shell/state.h"

// A saved state of a run, taken between two steps.
struct RunState {
  uint64_t retrace = 0;  // retraces the beam has entered: the next frame is this one
  hw::SavedMachine machine;
  std::vector<uint8_t> variables;           // the program's variables
  size_t marks = 0;                         // timeline marks reached
  std::shared_ptr<const SavedShell> shell;  // the shell's and the music's state
  size_t Bytes() const;
};

class ShowRun {
 public:
  // The run's machine and shell are the thread's current ones when `caller's` (which keep
  // what the show left after the run), or its own.
  ShowRun(const hw::MachineConfig& config, hw::Presenter* presenter, bool callers = false);
  ~ShowRun();
  ShowRun(const ShowRun&) = delete;
  ShowRun& operator=(const ShowRun&) = delete;

  // The machine reset as at power-on, for a run that begins again.
  void Reset(const hw::MachineConfig& config, hw::Presenter* presenter);
  // The program's start-up with its parameters; it may end the program (a refusal).
  void Begin(const std::vector<std::string>& params);
  // Runs the program up to and through its next wait: exactly one frame is handed to the
  // presenter (or passed, before ScanOutFrom's retrace). False, doing nothing, once the
  // program has ended.
  bool Step();
  bool Ended() const;
  int ExitCode() const;
  // Retraces entered so far: the number of the next frame.
  uint64_t Retrace() const;

  RunState Save() const;
  void Restore(const RunState& state);

  // Frames before `retrace` are neither scanned out nor presented (Pass instead).
  void ScanOutFrom(uint64_t retrace);

  // Makes this run's machine and program current on this thread for a scope (each call
  // above does it for itself).
  class Use {
   public:
    explicit Use(const ShowRun& run);
    ~Use();

   private:
    hw::UseMachine machine_;
    UseShell shell_;
    const ShowRun* previous_;
  };

 private:
  hw::MachinePtr own_machine_;
  ShellPtr own_shell_;
  hw::Machine* machine_;
  ShellState* shell_;  // the shell's side of the run: its variables, heap, marks, music
  // The program's variables while another run's are current on this thread.
  mutable std::vector<uint8_t> parked_;
};
