// The packed-picture decoder on arbitrary streams, checked against a plain decoding of the
// same stream into a mirror of the 64 KiB video window, which wraps as the window does.
#include <cstdint>
#include <vector>

#include "hardware/machine.h"
#include "hardware/pc.h"
#include "opening/title_pictures/title_pictures.h"
#include "shell/frame.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
// What the window should hold: carried over from input to input, so a stray write shows
// up as a difference without refilling all 64 KiB every time.
std::vector<uint8_t> mirror(65536);
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hw::ResetMachine(hw::MachineConfig{}, nullptr);
  SetVideoMode(0x13);
  for (uint32_t o = 0; o < mirror.size(); ++o) {
    mirror[o] = static_cast<uint8_t>(o * 13 + 5);
    Poke(static_cast<uint16_t>(o), mirror[o]);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t p = 0;
  uint32_t o = 0;
  while (p < size) {
    if (data[p] >= 0xC0) {
      if (p + 1 == size) {  // a run byte without its value writes nothing
        p += 2;
        break;
      }
      for (int i = 0; i < (data[p] & 0x3F); ++i) mirror[o++ & 0xFFFF] = data[p + 1];
      p += 2;
    } else {
      mirror[o++ & 0xFFFF] = data[p++];
    }
  }

  const UnpackEnd end = UnpackPicture(data, size);
  if (end.consumed != p) fuzz::Fail("consumed length differs");
  if (end.offset != o) fuzz::Fail("output length differs");
  // The written stretch and a margin past it; everything once the output has wrapped.
  const uint32_t checked = o + 256 < mirror.size() ? o + 256 : mirror.size();
  for (uint32_t i = 0; i < checked; ++i) {
    if (Peek(static_cast<uint16_t>(i)) != mirror[i]) fuzz::Fail("window content differs");
  }
  return 0;
}
