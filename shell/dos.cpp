// WorkBuffer, heap blocks and run-time errors.
#include "shell/dos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "hardware/console.h"
#include "hardware/machine.h"
#include "shell/exit.h"
#include "shell/music.h"
#include "shell/program.h"

uint8_t* WorkBuffer = nullptr;

namespace {
std::map<void*, size_t> heap_blocks;

void ReleaseAll() {
  for (auto& [block, size] : heap_blocks) std::free(block);
  heap_blocks.clear();
  std::free(WorkBuffer);
  WorkBuffer = nullptr;
}
const ProgramVariables zero_dos(ReleaseAll);
}  // namespace

bool ReserveWorkBuffer() {
  // The block is addressed as one segment, so DOS must offer one byte more than it takes.
  if (hw::LargestFreeBlock() < kWorkBufferSize + 1) return false;
  hw::DosAllocate(kWorkBufferSize);
  // One guard byte past the end: texel (255, 255) lies there and reads as 0.
  WorkBuffer = static_cast<uint8_t*>(std::calloc(kWorkBufferSize + 1, 1));
  return WorkBuffer != nullptr;
}

void ReleaseWorkBuffer() {
  if (!WorkBuffer) return;
  std::free(WorkBuffer);
  WorkBuffer = nullptr;
  hw::DosFree(kWorkBufferSize);
}

void* HeapTake(size_t bytes) {
  if (!hw::DosAllocate(static_cast<uint32_t>(bytes))) {
    RuntimeError(203, "heap overflow");
  }
  void* block = std::calloc(bytes ? bytes : 1, 1);
  if (!block) RuntimeError(203, "heap overflow");
  heap_blocks[block] = bytes;
  return block;
}

void HeapRelease(void* block) {
  auto it = heap_blocks.find(block);
  if (it == heap_blocks.end()) return;
  hw::DosFree(static_cast<uint32_t>(it->second));
  std::free(block);
  heap_blocks.erase(it);
}

int HeapBlocksInUse() { return static_cast<int>(heap_blocks.size()); }

void RuntimeError(int code, const char* what) {
  char line[160];
  std::snprintf(line, sizeof line, "Runtime error %d: %s", code, what);
  hw::ConsoleWriteLine(line);
  if (MusicOn) StopMusic();
  UnmaskKeyboard();
  hw::Terminate(code);
}
