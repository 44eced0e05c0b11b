// WorkBuffer, heap blocks and run-time errors.
#include "shell/dos.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "hardware/console.h"
#include "hardware/machine.h"
#include "shell/exit.h"
#include "shell/music.h"
#include "shell/state.h"

namespace {

// First fit: the lowest gap between the blocks (sorted by offset) that holds `size` bytes.
// False when none does, or the table is full.
bool TakeFromArena(HeapTable& heap, uint32_t size, uint32_t requested, uint32_t* offset) {
  if (heap.count == kHeapMaxBlocks) return false;
  uint32_t start = 0;
  uint32_t at = 0;
  for (; at < heap.count; ++at) {
    if (heap.blocks[at].offset - start >= size) break;
    start = heap.blocks[at].offset + heap.blocks[at].size;
  }
  if (at == heap.count && kHeapBytes - start < size) return false;
  for (uint32_t i = heap.count; i > at; --i) heap.blocks[i] = heap.blocks[i - 1];
  heap.blocks[at] = HeapTable::Block{start, size, requested};
  ++heap.count;
  *offset = start;
  return true;
}

}  // namespace

WorkBufferPointer::operator uint8_t*() const {
  ShellState& shell = Shell();
  return shell.vars.work_buffer_reserved ? shell.work.data() : nullptr;
}

bool ReserveWorkBuffer() {
  // The block is addressed as one segment, so DOS must offer one byte more than it takes.
  if (hw::LargestFreeBlock() < kWorkBufferSize + 1) return false;
  hw::DosAllocate(kWorkBufferSize);
  // One guard byte past the end: texel (255, 255) lies there and reads as 0.
  ShellState& shell = Shell();
  shell.work.fill(0);
  shell.vars.work_buffer_reserved = true;
  return true;
}

void ReleaseWorkBuffer() {
  ShellState& shell = Shell();
  if (!shell.vars.work_buffer_reserved) return;
  shell.vars.work_buffer_reserved = false;
  hw::DosFree(kWorkBufferSize);
}

void* HeapTake(size_t bytes) {
  ShellState& shell = Shell();
  const size_t size = ((bytes ? bytes : 1) + kHeapAlign - 1) / kHeapAlign * kHeapAlign;
  if (size <= kHeapBytes && hw::DosAllocate(static_cast<uint32_t>(bytes))) {
    uint32_t offset = 0;
    if (TakeFromArena(shell.heap, static_cast<uint32_t>(size), static_cast<uint32_t>(bytes),
                      &offset)) {
      std::memset(shell.arena.data() + offset, 0, size);
      return shell.arena.data() + offset;
    }
    hw::DosFree(static_cast<uint32_t>(bytes));
  }
  // The program ends (once: a caller that carries on to its step's end may ask again), and
  // the caller gets a block it can write into harmlessly.
  if (!hw::ProgramEnded()) RuntimeError(203, "heap overflow");
  shell.heap_scratch.push_back(std::make_unique<uint8_t[]>(size));
  return shell.heap_scratch.back().get();
}

void HeapRelease(void* block) {
  ShellState& shell = Shell();
  HeapTable& heap = shell.heap;
  const uint8_t* at = static_cast<const uint8_t*>(block);
  if (at < shell.arena.data() || at >= shell.arena.data() + kHeapBytes) return;
  const uint32_t offset = static_cast<uint32_t>(at - shell.arena.data());
  for (uint32_t i = 0; i < heap.count; ++i) {
    if (heap.blocks[i].offset != offset) continue;
    hw::DosFree(heap.blocks[i].requested);
    for (uint32_t j = i + 1; j < heap.count; ++j) heap.blocks[j - 1] = heap.blocks[j];
    heap.blocks[--heap.count] = {};
    return;
  }
}

int HeapBlocksInUse() { return static_cast<int>(Shell().heap.count); }

void RuntimeError(int code, const char* what) {
  char line[160];
  std::snprintf(line, sizeof line, "Runtime error %d: %s", code, what);
  hw::ConsoleWriteLine(line);
  if (MusicOn) StopMusic();
  UnmaskKeyboard();
  hw::Terminate(code);
}
