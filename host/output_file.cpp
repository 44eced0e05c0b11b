/*
 * Writes output files whole or not at all: Open creates a fresh temporary file in the folder where
 * the path lands (following a symbolic link), Write appends to it, and Commit closes it and
 * renames it onto the target. A reader therefore sees either the old file or the complete new one.
 * Every failure, and the destructor, goes through Abandon, which closes the handle and unlinks the
 * temporary name. The free functions check paths before long work begins, make missing folders,
 * and find two paths naming one file by device and inode, or by resolved folder for files not yet
 * made.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace host {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A slash at position 0 means the root, so "/a" gives "/", while "a/b" gives "a".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  // realpath fails for a path that does not exist, and the empty string reports that to callers.
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Where writing `path` lands: the file a symbolic link points to (also one not made yet).
std::string Target(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  const std::string real = RealPath(path);
  // A dangling link makes realpath fail, so the link's own text is used; a relative one counts
  // from the link's folder.
  if (!real.empty()) return real;
  char link[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
  if (n <= 0) return path;
  const std::string to(link, static_cast<size_t>(n));
  return to[0] == '/' ? to : FolderOf(path) + "/" + to;
}

// A name for the file that two spellings of it share.
std::string Identity(const std::string& path) {
  struct stat st {};
  // An existing file is named by device and inode, so hard links and differently spelled paths
  // match.
  if (stat(path.c_str(), &st) == 0) {
    return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  // For a file not made yet, only its folder is resolved: "out/../shot.png" and "shot.png" both
  // give the current folder's real path plus "/shot.png".
  const std::string target = Target(path);
  const std::string folder = RealPath(FolderOf(target));
  return "path " + (folder.empty() ? FolderOf(target) : folder) + "/" + BaseOf(target);
}

}  // namespace

std::string WriteError(const std::string& path, int err) {
  return "cannot write " + path + ": " + std::strerror(err);
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& path, std::string* error) {
  // A second Open first drops any uncommitted temporary from the first.
  Abandon();
  path_ = path;
  // The temporary sits in the target's folder so that the rename stays within one file system and
  // replaces the link's target, not the link.
  target_ = Target(path);
  failed_ = false;
  // The counter is shared by every OutputFile in the process and, with the process id, keeps names
  // distinct.
  static unsigned counter = 0;
  const std::string folder = FolderOf(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = folder + "/." + BaseOf(target_) + ".part-" + std::to_string(getpid()) + "-" +
            std::to_string(counter++);
    // O_EXCL never reuses an existing file: EEXIST tries the next counter, up to 100 times, and
    // any other error stops.
    fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  *error = WriteError(path_, errno);
  temp_.clear();
  return false;
}

bool OutputFile::Write(const void* data, size_t bytes, std::string* error) {
  const char* p = static_cast<const char*>(data);
  // After a failure, later calls write nothing and return false.
  while (bytes > 0 && !failed_) {
    const ssize_t n = write(fd_, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = WriteError(path_, n < 0 ? errno : ENOSPC);
      failed_ = true;
      // The temporary is removed here, so a later Commit finds temp_ empty and fails.
      Abandon();
      return false;
    }
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return !failed_;
}

void OutputFile::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool OutputFile::Commit(std::string* error) {
  if (temp_.empty()) {
    *error = "cannot write " + path_;
    return false;
  }
  // fd_ is already -1 after Release, when another writer filled TempPath itself.
  if (fd_ >= 0) {
    // close can report a write error delayed until then, so its result decides success.
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!closed) {
      *error = WriteError(path_, errno);
      Abandon();
      return false;
    }
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    *error = WriteError(path_, errno);
    Abandon();
    return false;
  }
  // With temp_ cleared, the destructor's Abandon leaves the committed file alone.
  temp_.clear();
  return true;
}

void OutputFile::Abandon() {
  Release();
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

bool WriteOutputFile(const std::string& path, const std::vector<unsigned char>& bytes,
                     std::string* error) {
  OutputFile out;
  // Each step runs only if the one before succeeded; on failure the destructor removes the
  // temporary.
  return out.Open(path, error) && out.Write(bytes.data(), bytes.size(), error) && out.Commit(error);
}

std::string CheckOutputFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return path + " is a folder";
    if (access(path.c_str(), W_OK) != 0) return "cannot write " + path;
    return "";
  }
  const std::string folder = FolderOf(path);
  // A file not made yet needs an existing, writable folder.
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "cannot write " + path + ": there is no folder " + folder;
  if (access(folder.c_str(), W_OK) != 0) return "cannot write " + path + ": folder not writable";
  return "";
}

std::string CheckOutputFolder(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    if (access(folder.c_str(), W_OK) != 0) return "cannot write in " + folder;
    return "";
  }
  std::string above = folder;
  // Walks up until some path exists; FolderOf returns "." and "/" unchanged, which ends the walk.
  while (stat(above.c_str(), &st) != 0) {
    const std::string up = FolderOf(above);
    if (up == above) break;
    above = up;
  }
  if (!S_ISDIR(st.st_mode)) return "cannot make " + folder + ": " + above + " is not a folder";
  if (access(above.c_str(), W_OK) != 0)
    return "cannot make " + folder + ": " + above + " is not writable";
  return "";
}

bool MakeFolders(const std::string& folder, std::string* error) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  const std::string up = FolderOf(folder);
  // Parents are made first, recursively, stopping at "." or "/".
  if (up != folder && !MakeFolders(up, error)) return false;
  // EEXIST is accepted, as when the folder appears between the stat and the mkdir.
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot make " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string SameFileAmong(const std::vector<std::string>& paths) {
  std::map<std::string, std::string> seen;  // identity: the first path with it
  for (const std::string& path : paths) {
    const auto [it, fresh] = seen.emplace(Identity(path), path);
    if (!fresh) {
      // The same spelling twice gets its own message.
      return it->second == path ? path + " is named twice"
                                : it->second + " and " + path + " are the same file";
    }
  }
  return "";
}

}  // namespace host
