/*
 * Gives the fuzz targets a scratch folder of their own, made by mkdtemp and removed by an exit
 * handler, and finds the show's data folder from an environment variable or the build's folder. It
 * writes files by first removing what the path names, and links the four data files into a folder.
 * Every failure goes through Fail, which prints and aborts so the fuzzer records it as a finding.
 */
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "shell/files.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {
char scratch[4096];  // plain storage: still there when the exit handler removes the folder
}  // namespace

const std::string& ScratchDir() {
  static const std::string dir = [] {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must sit in writable storage.
    const std::string pattern = (fs::temp_directory_path() / "vortalo_fuzz_XXXXXX").string();
    // The check uses >= to leave room for the terminating zero. The zero-initialized static array
    // supplies that zero after the copy.
    if (pattern.size() >= sizeof scratch) Fail("temporary folder name too long");
    pattern.copy(scratch, pattern.size());
    if (!mkdtemp(scratch)) Fail("cannot make a scratch folder");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch, ec);
    });
    return std::string(scratch);
  }();
  return dir;
}

std::string ShowDataDir() {
  const char* dir = std::getenv("VORTALO_FUZZ_DATA");
  // An empty variable counts as unset and falls back to the build's folder.
  return dir && *dir ? dir : VORTALO_SHOW_DIR;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size, uint64_t length) {
  unlink(path.c_str());  // never write through a link into the show's own files
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot write " + path);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) Fail("cannot write " + path);
    done += static_cast<size_t>(n);
  }
  // With the default length of 0 the file stays at `size` bytes.
  if (length > size && ftruncate(fd, static_cast<off_t>(length)) != 0)
    Fail("cannot extend " + path);
  close(fd);
}

void LinkShowFiles(const std::string& dir) {
  const std::string from = ShowDataDir();
  for (const char* name : kDataFiles) {
    const std::string source = from + "/" + name;
    if (!fs::exists(source)) Fail("no " + source + ": build the show's data first");
    const std::string link = dir + "/" + name;
    // symlink fails when the link already exists, so any earlier link is removed first.
    unlink(link.c_str());
    if (symlink(source.c_str(), link.c_str()) != 0) Fail("cannot link " + link);
  }
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
