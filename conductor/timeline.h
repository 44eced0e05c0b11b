// The program's entry: start-up checks and the fixed timeline of the show.
#pragma once

#include <string>
#include <vector>

#include "shell/marks.h"

// The one-character first parameter that opens the hidden part.
inline constexpr const char* kAccessCode = "+";

// Runs the program with its command-line parameters (argv[1..]). Never returns normally:
// it ends through hw::Terminate, which throws hw::ProgramEnd.
[[noreturn]] void RunProgram(const std::vector<std::string>& params);
