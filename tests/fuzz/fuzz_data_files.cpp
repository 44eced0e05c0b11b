// The four data files as the start-up reads them: one of them is replaced by the fuzzed
// bytes, the others are the show's own, and the whole program runs for a few frames.
//
// Input: byte 0 picks the file (0..2 a module, 3 the texture). For a module the rest is
// its content. For the texture bytes 1..3 are its length (little endian, up to 16 MiB, the
// part past the content a hole) and the rest its content, repeated up to 70,000 bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "shell/files.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr uint64_t kTextureSize = 66313;  // 778 skipped bytes and WorkBuffer's 65,535

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& dir = fuzz::ScratchDir();
  fuzz::LinkShowFiles(dir);
  const int which = data[0] % 4;
  const std::string path = dir + "/" + kDataFiles[which];
  uint64_t texture_length = 0;
  if (which < 3) {
    fuzz::WriteFile(path, data + 1, size - 1);
  } else {
    if (size < 4) return 0;
    texture_length = data[1] | data[2] << 8 | uint64_t{data[3]} << 16;
    std::vector<uint8_t> content(std::min<uint64_t>(texture_length, 70000));
    for (size_t i = 0; i < content.size() && size > 4; ++i) content[i] = data[4 + i % (size - 4)];
    fuzz::WriteFile(path, content.data(), content.size(), texture_length);
  }

  CaptureOptions options;
  options.data_dir = dir;
  options.stop_at = 3;
  const CaptureResult r = RunCapture(options);

  // A texture too short stops the program with a run-time error; everything else starts
  // the show, with or without its music.
  const bool too_short = which == 3 && texture_length < kTextureSize;
  if (too_short) {
    if (r.stopped || r.exit_code != 100) fuzz::Fail("a short texture must stop the program");
  } else if (!r.stopped) {
    fuzz::Fail("the show did not start:\n" + r.console);
  }
  return 0;
}
