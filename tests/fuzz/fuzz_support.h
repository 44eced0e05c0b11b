// Helpers shared by the fuzz targets: a scratch folder for the files a target writes, and
// the folder that holds the show's own data files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A folder of this process, created on first use and removed at exit.
const std::string& ScratchDir();

// The show's data files: $VORTALO_FUZZ_DATA, else the build's show folder.
std::string ShowDataDir();

// Replaces `path` (a file or a link) with `size` bytes of `data`, then extends it with a
// hole to `length` bytes when `length` is larger.
void WriteFile(const std::string& path, const uint8_t* data, size_t size, uint64_t length = 0);

// Links the four data files of the show into `dir`, replacing what is there.
void LinkShowFiles(const std::string& dir);

// Stops the process with a message: a finding that is not a crash.
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzz
