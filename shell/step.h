// The show in steps. A part's run is not a loop that blocks in its waits: it is a step that
// the running order calls once a retrace, which does the work between two waits and returns
// what it waits for next. Where the run stands lives in the part's program variables (a
// phase, a frame counter), never in a local variable or a place in the code, so a saved
// state of the program holds it.
//
//   Await StepRotozoom() {        // called again after each wait it asks for
//     switch (RotozoomPhase) { case 0: ...; RotozoomPhase = 1; return Await::kFrame; ... }
//   }
//
// A step's first call begins its run: its progress starts at zero as every program variable
// does, and the step that ends the run sets it back to zero, so the run can be made again.
// A step that ends the program (ExitDemo on Escape) returns kDone at once after it.
#pragma once

#include <cstdint>

#include "hardware/machine.h"

enum class Await : uint8_t {
  kFrame,    // WaitFrame: the next vertical retrace, then the music's poll when it plays
  kRetrace,  // WaitRetrace alone
  kDone,     // nothing: the run is over, and what follows it goes on at once
};

using StepFunction = Await (*)();

// The wait itself: after WaitRetrace, kFrame adds the music's poll when it plays.
void MakeWait(Await wait);

// Makes the waits a step asks for, exactly as WaitFrame and WaitRetrace do, until the step
// is done or the program has ended: the whole run of a step at once, as a part's tests and
// the blocking callers use it. `step` is a step function or a callable over a step's state
// (`[&] { return StepFadeToBlack(fade); }`).
template <typename Step>
void RunSteps(Step&& step) {
  for (Await wait = step(); wait != Await::kDone && !hw::ProgramEnded(); wait = step()) {
    MakeWait(wait);
  }
}
