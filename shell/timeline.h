// The program's entry: start-up checks and the fixed timeline of the show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The one-character first parameter that opens the hidden part.
inline constexpr const char* kAccessCode = "+";

// Runs the program with its command-line parameters (argv[1..]). Never returns normally:
// it ends through hw::Terminate, which throws hw::ProgramEnd.
[[noreturn]] void RunProgram(const std::vector<std::string>& params);

// A named point of the timeline and the retraces passed when it was reached.
struct TimelineMark {
  std::string name;
  uint64_t retrace;
};
void Mark(const char* name);
const std::vector<TimelineMark>& Marks();
void ClearMarks();
