// The program's DOS services: WorkBuffer, heap blocks for the parts, and the run-time
// error reports. Both memories are the current run's (shell/state.h).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kWorkBufferSize = 65535;

// WorkBuffer: the 65,535-byte block that holds the rotozoomer's texture, used as a
// uint8_t*; null until reserved.
struct WorkBufferPointer {
  operator uint8_t*() const;  // NOLINT: reads as the pointer it stands for
};
inline constexpr WorkBufferPointer WorkBuffer{};

// True and WorkBuffer set (zero-filled) when the largest free block is at least 65,536 bytes.
bool ReserveWorkBuffer();
void ReleaseWorkBuffer();

// A block from the heap, zero-filled, at the same address as long as the run lives. When DOS
// has no free block that large, or the heap has no room, the program ends with run-time
// error 203 (heap overflow), and the block is a zeroed one of the size asked for, taken from
// neither, which the caller may fill until its step returns; once the program has ended,
// a request that fails gets such a block without another error.
void* HeapTake(size_t bytes);
// Gives a block back; null, or a block the heap did not give, is ignored.
void HeapRelease(void* block);
// Blocks taken and not yet released, for tests.
int HeapBlocksInUse();

// Reports a run-time error as one line, stops the sound, unmasks the keyboard and ends
// the program with `code`.
void RuntimeError(int code, const char* what);
