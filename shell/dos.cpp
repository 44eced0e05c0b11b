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
// The program's heap: blocks in one arena among the program's variables, so that a block
// keeps its place for the whole run and a saved state holds what the blocks hold.
constexpr size_t kArenaBytes = 32 * 1024;
constexpr int kMaxBlocks = 16;
struct Heap {
  uint8_t arena[kArenaBytes];
  struct Block {
    uint32_t offset, size;
    bool used;
  } blocks[kMaxBlocks];
};
Heap heap;
const ProgramVariables heap_vars{Variables(heap)};
// What a request gets after the heap overflowed and the program ended: nothing reads it.
uint8_t scratch[kArenaBytes];

void ReleaseWorkBuffer_() {
  std::free(WorkBuffer);
  WorkBuffer = nullptr;
}
const ProgramVariables zero_dos(ReleaseWorkBuffer_);

// First fit: the lowest offset where `bytes` fit between the blocks in use.
void* Place(size_t bytes) {
  uint32_t at = 0;
  for (;;) {
    bool moved = false;
    for (const Heap::Block& b : heap.blocks) {
      if (b.used && at < b.offset + b.size && b.offset < at + bytes) {
        at = b.offset + b.size;
        moved = true;
      }
    }
    if (!moved) break;
  }
  if (at + bytes > kArenaBytes) return nullptr;
  for (Heap::Block& b : heap.blocks) {
    if (b.used) continue;
    b = {at, static_cast<uint32_t>(bytes), true};
    std::memset(heap.arena + at, 0, bytes);
    return heap.arena + at;
  }
  return nullptr;
}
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
  void* block = nullptr;
  if (hw::DosAllocate(static_cast<uint32_t>(bytes))) {
    block = Place(bytes ? bytes : 1);
    if (!block) hw::DosFree(static_cast<uint32_t>(bytes));
  }
  if (block) return block;
  RuntimeError(203, "heap overflow");
  std::memset(scratch, 0, sizeof scratch);
  return scratch;
}

void HeapRelease(void* block) {
  for (Heap::Block& b : heap.blocks) {
    if (b.used && heap.arena + b.offset == block) {
      hw::DosFree(b.size);
      b.used = false;
      return;
    }
  }
}

int HeapBlocksInUse() {
  int n = 0;
  for (const Heap::Block& b : heap.blocks) n += b.used;
  return n;
}

void RuntimeError(int code, const char* what) {
  char line[160];
  std::snprintf(line, sizeof line, "Runtime error %d: %s", code, what);
  hw::ConsoleWriteLine(line);
  if (MusicOn) StopMusic();
  UnmaskKeyboard();
  hw::Terminate(code);
}
