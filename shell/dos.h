// The program's DOS services: WorkBuffer, heap blocks for the parts, and the run-time
// error reports.
#pragma once

#include <cstddef>
#include <cstdint>

// The 65,535-byte block that holds the rotozoomer's texture; null until reserved.
extern uint8_t* WorkBuffer;
inline constexpr uint32_t kWorkBufferSize = 65535;

// True and WorkBuffer set when the largest free block is at least 65,536 bytes.
bool ReserveWorkBuffer();
void ReleaseWorkBuffer();

// A block from the heap, zero-filled. When DOS has no free block that large the program
// stops with run-time error 203 (heap overflow).
void* HeapTake(size_t bytes);
// Gives a block back; null is ignored.
void HeapRelease(void* block);
// Blocks taken and not yet released, for tests.
int HeapBlocksInUse();

// Reports a run-time error as one line, stops the sound, unmasks the keyboard and ends
// the program with `code`.
void RuntimeError(int code, const char* what);
