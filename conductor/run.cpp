/*
 * Gives each ShowRun its own machine, shell and program variables by making them current on the
 * thread around every call. A thread holds only one set of program variables at a time, so
 * ShowRun::Use parks the owner's copy in that run's parked_ buffer and loads the new run's copy.
 * The variables stay with the last run that used them even after its Use ends. Save and Restore
 * bundle the machine, the variables, the mark count and the shell into a RunState.
 */
#include "conductor/run.h"

#include "conductor/timeline.h"
#include "hardware/pc.h"
#include "shell/marks.h"
#include "shell/player.h"
#include "shell/program.h"
#include "shell/step.h"

namespace {
// The run whose program variables are in place on this thread; the others keep theirs parked.
thread_local const ShowRun* variables_owner = nullptr;
// The run made current by the innermost Use on this thread.
thread_local const ShowRun* current_run = nullptr;
}  // namespace

size_t RunState::Bytes() const {
  return sizeof *this + (machine ? hw::SavedMachineBytes(*machine) : 0) + variables.capacity() +
         (shell ? SavedShellBytes(*shell) : 0);
}

ShowRun::ShowRun(const hw::MachineConfig& config, hw::Presenter* presenter, bool callers)
    : own_machine_(callers ? nullptr : hw::NewMachine()),
      own_shell_(callers ? nullptr : NewShell()),
      machine_(callers ? &hw::CurrentMachine() : own_machine_.get()),
      shell_(callers ? &Shell() : own_shell_.get()) {
  Use use(*this);
  hw::ResetMachine(config, presenter);
}

ShowRun::~ShowRun() {
  // Without this, a later Use would park variables into a destroyed run.
  if (variables_owner == this) variables_owner = nullptr;
}

ShowRun::Use::Use(const ShowRun& run)
    : machine_(*run.machine_), shell_(*run.shell_), previous_(current_run) {
  current_run = &run;
  // Already in place, so there is nothing to swap.
  if (variables_owner == &run) return;
  if (variables_owner) {
    variables_owner->parked_.resize(ProgramVariablesSize());
    SaveProgramVariables(variables_owner->parked_.data());
  }
  // A run whose variables were never parked starts from zeros instead.
  if (run.parked_.size() == ProgramVariablesSize()) {
    LoadProgramVariables(run.parked_.data());
  } else {
    ZeroProgramVariables();
  }
  variables_owner = &run;
}

// Only the current run is put back. The program variables stay with this run until another Use
// swaps them out.
ShowRun::Use::~Use() { current_run = previous_; }

void ShowRun::Reset(const hw::MachineConfig& config, hw::Presenter* presenter) {
  Use use(*this);
  PlayerShutdown();  // as at the program's end: the player starts afresh with the program
  hw::ResetMachine(config, presenter);
}

void ShowRun::Begin(const std::vector<std::string>& params) {
  Use use(*this);
  ClearMarks();
  BeginProgram(params);
}

bool ShowRun::Step() {
  Use use(*this);
  if (hw::ProgramEnded()) return false;
  const Await wait = StepProgram();
  // Still true, because this step did run; the next call returns false.
  if (hw::ProgramEnded()) return true;  // the final screen went to the presenter
  MakeWait(wait);
  return true;
}

bool ShowRun::Ended() const {
  Use use(*this);
  return hw::ProgramEnded();
}

int ShowRun::ExitCode() const {
  Use use(*this);
  return hw::ProgramExitCode();
}

uint64_t ShowRun::Retrace() const {
  Use use(*this);
  return RetraceCount();
}

RunState ShowRun::Save() const {
  Use use(*this);
  RunState state;
  state.retrace = RetraceCount();
  state.machine = hw::SaveMachine();
  state.variables.resize(ProgramVariablesSize());
  SaveProgramVariables(state.variables.data());
  state.marks = Marks().size();
  state.shell = std::make_shared<const SavedShell>(SaveShell());
  return state;
}

void ShowRun::Restore(const RunState& state) {
  Use use(*this);
  hw::RestoreMachine(*state.machine);
  LoadProgramVariables(state.variables.data());
  // Marks reached after the saved moment are dropped, so the timeline agrees with the restored
  // retrace.
  TruncateMarks(state.marks);
  if (state.shell) RestoreShell(*state.shell);
}

void ShowRun::ScanOutFrom(uint64_t retrace) {
  Use use(*this);
  hw::ScanOutFrom(retrace);
}
