#include "shell/program.h"

#include <vector>

namespace {
std::vector<void (*)()>& Routines() {
  static std::vector<void (*)()> routines;
  return routines;
}
}  // namespace

ProgramVariables::ProgramVariables(void (*zero)()) { Routines().push_back(zero); }

void ZeroProgramVariables() {
  for (auto zero : Routines()) zero();
}
