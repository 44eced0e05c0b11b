// Program-wide variables start at zero whenever the program starts. A module whose variables
// must start at zero registers a routine that zeroes them, next to the variables:
//
//   static FlagState flag;
//   static const ProgramVariables zero_flag([] { flag = {}; });
//
// ZeroProgramVariables runs every such routine; the program's entry calls it first.
#pragma once

class ProgramVariables {
 public:
  explicit ProgramVariables(void (*zero)());
};

void ZeroProgramVariables();
