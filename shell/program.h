// Program-wide variables: they start at zero whenever the program starts, and they are part
// of a saved state of a run, as a program's data segment is part of an emulator's. A module
// registers its variables next to them:
//
//   uint16_t FlagTime;
//   static FlagState flag;
//   static const ProgramVariables flag_vars{Variables(FlagTime), Variables(flag)};
//
// The variables are plain data (trivially copyable, no pointer into the heap of the host):
// zeroing them is clearing their bytes, and a saved state holds the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

struct VariableBlock {
  void* data;
  size_t size;
};

template <typename T>
VariableBlock Variables(T& variables) {
  static_assert(std::is_trivially_copyable_v<T>, "program variables are plain data");
  return VariableBlock{&variables, sizeof variables};
}

class ProgramVariables {
 public:
  ProgramVariables(std::initializer_list<VariableBlock> blocks);
  // A routine that sets the module's variables to their start (for state that is not plain
  // data); it runs with the zeroing, and such state is not saved.
  explicit ProgramVariables(void (*zero)());
};

// Every registered variable to zero (and every start routine run): the program's entry calls
// it first.
void ZeroProgramVariables();

// The bytes of every registered variable, in registration order.
size_t ProgramVariablesSize();
void SaveProgramVariables(uint8_t* out);
void LoadProgramVariables(const uint8_t* in);
