// The program's entry: start-up checks and the fixed timeline of the show.
#pragma once

#include <string>
#include <vector>

#include "shell/marks.h"
#include "shell/step.h"

// The one-character first parameter that opens the hidden part.
inline constexpr const char* kAccessCode = "+";

// The program in steps. BeginProgram is its start with the command-line parameters
// (argv[1..]): the checks, the data, the music, the graphics mode; it waits for nothing and
// may end the program (a refusal). StepProgram then does the work up to the next wait of
// the running order, as every step does (shell/step.h), until the program has ended
// (hw::ProgramEnded) and it returns kDone.
void BeginProgram(const std::vector<std::string>& params);
Await StepProgram();

// The whole program at once: BeginProgram, then the steps with their waits until it ends.
void RunProgram(const std::vector<std::string>& params);
