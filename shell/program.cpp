/*
 * Keeps one registry of variable blocks and start routines, filled as static ProgramVariables are
 * constructed. Zeroing clears every block, then runs every routine; saving and loading copy only
 * the blocks, back to back in registration order, so the buffer needs ProgramVariablesSize()
 * bytes.
 */
#include "shell/program.h"

#include <cstring>
#include <vector>

namespace {
// The registry is filled by static initialisers and read-only afterwards.
struct Registry {
  std::vector<VariableBlock> blocks;
  std::vector<void (*)()> routines;
  size_t size = 0;
};
// A function-local static exists before any other file's static initialiser registers into it.
Registry& Registered() {
  static Registry registry;
  return registry;
}
}  // namespace

ProgramVariables::ProgramVariables(std::initializer_list<VariableBlock> blocks) {
  for (const VariableBlock& block : blocks) {
    Registered().blocks.push_back(block);
    Registered().size += block.size;
  }
}

ProgramVariables::ProgramVariables(void (*zero)()) { Registered().routines.push_back(zero); }

void ZeroProgramVariables() {
  for (const VariableBlock& block : Registered().blocks) std::memset(block.data, 0, block.size);
  for (auto zero : Registered().routines) zero();
}

size_t ProgramVariablesSize() { return Registered().size; }

void SaveProgramVariables(uint8_t* out) {
  for (const VariableBlock& block : Registered().blocks) {
    std::memcpy(out, block.data, block.size);
    out += block.size;
  }
}

// Expects bytes written by SaveProgramVariables under the same registrations, in the same order.
void LoadProgramVariables(const uint8_t* in) {
  for (const VariableBlock& block : Registered().blocks) {
    std::memcpy(block.data, in, block.size);
    in += block.size;
  }
}
