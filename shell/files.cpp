/*
 * Reads the program's data files from the configured current folder. DataPath joins the folder and
 * the name, and OpenRegular refuses anything but a regular file. Each reader turns a failure into
 * a message that starts with the file name. ReadDataFile fills an exact byte range and fails if
 * the file ends early; ReadWholeDataFile takes the whole file, up to a size limit. Every call
 * opens and closes its own descriptor, so no state carries from one call to the next.
 */
#include "shell/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hardware/machine.h"

namespace {

// Opens a regular file for reading; -1 with errno set otherwise (a folder gives EISDIR).
int OpenRegular(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from blocking before fstat gets the chance to reject it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // If fstat fails, st stays zeroed, so the reason becomes EINVAL. errno is set after close,
    // which could otherwise overwrite it.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::string Reason(const char* name, const char* why) { return std::string(name) + why; }

}  // namespace

std::string DataPath(const char* name) {
  const std::string& dir = hw::Config().current_dir;
  // An empty folder or "." gives the bare name; a folder "data" and a name "x.dat" give
  // "data/x.dat".
  if (dir.empty() || dir == ".") return name;
  return dir + "/" + name;
}

bool DataFileOpens(const char* name) {
  const int fd = OpenRegular(DataPath(name));
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool ReadDataFile(const char* name, uint32_t offset, uint32_t length, uint8_t* dest,
                  std::string* error) {
  const int fd = OpenRegular(DataPath(name));
  if (fd < 0) {
    *error = Reason(name, (std::string(" cannot be read (") + std::strerror(errno) + ")").c_str());
    return false;
  }
  uint32_t done = 0;
  while (done < length) {
    // pread reads at an absolute position, so there is no seek. Short reads loop, and EINTR
    // retries.
    const ssize_t n = pread(fd, dest + done, length - done, static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error =
          Reason(name, (std::string(" cannot be read (") + std::strerror(errno) + ")").c_str());
      close(fd);
      return false;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  close(fd);
  // End of file ends the loop early; offset 100 and length 50 on a 120-byte file gives "is shorter
  // than 150 bytes".
  if (done < length) {
    *error =
        Reason(name, (" is shorter than " + std::to_string(offset + length) + " bytes").c_str());
    return false;
  }
  return true;
}

bool ReadWholeDataFile(const char* name, size_t limit, std::vector<uint8_t>& out,
                       std::string* error) {
  const int fd = OpenRegular(DataPath(name));
  if (fd < 0) {
    *error = Reason(name, (std::string(" cannot be read (") + std::strerror(errno) + ")").c_str());
    return false;
  }
  struct stat st {};
  fstat(fd, &st);
  // The limit is checked before out is resized, so an oversized file never causes the allocation.
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit) {
    *error = Reason(name, (" is larger than " + std::to_string(limit) + " bytes").c_str());
    close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  // The vector keeps only the bytes actually read, so a file that shrank after fstat yields a
  // shorter result.
  out.resize(done);
  return true;
}
