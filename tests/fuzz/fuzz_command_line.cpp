// The command line: the input split at zero bytes into parameters, the program run for a
// few frames over the show's own data files.
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    fuzz::LinkShowFiles(fuzz::ScratchDir());
    return fuzz::ScratchDir();
  }();
  CaptureOptions options;
  options.data_dir = dir;
  options.stop_at = 3;
  std::string param;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      options.params.push_back(param);
      param.clear();
    } else {
      param += static_cast<char>(data[i]);
    }
  }
  if (size > 0) options.params.push_back(param);

  const CaptureResult r = RunCapture(options);
  // Every parameter starts the show or the hidden part; nothing refuses or ends it early.
  if (!r.stopped) fuzz::Fail("the program ended early:\n" + r.console);
  return 0;
}
