// Output files that are whole or absent. A file is written under a temporary name in its own
// folder and renamed to its name only when everything was written: a full disk, a write
// error or a crash leaves no file that passes for complete. Errors are one line naming the
// file and the reason ("cannot write shot.png: No space left on device").
//
//   OutputFile out;
//   if (!out.Open("shot.png", &error) || !out.Write(bytes, n, &error) || !out.Commit(&error))
//     report error;  // nothing is left under shot.png or the temporary name
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // an open file that was not committed is removed

  // Creates the temporary file beside `path` (the target of `path` when it is a symbolic
  // link). False with a one-line reason.
  bool Open(const std::string& path, std::string* error);
  bool Write(const void* data, size_t bytes, std::string* error);
  // Closes the temporary file and renames it to the name; on any failure it is removed.
  bool Commit(std::string* error);
  // Removes the temporary file, as when the output is given up.
  void Abandon();

  // The temporary name, for a writer that opens the file itself (after Open, and before
  // Commit; such a writer must close its handle before Commit).
  const std::string& TempPath() const { return temp_; }
  const std::string& Path() const { return path_; }
  // Closes our handle so that another writer can use TempPath() alone.
  void Release();

 private:
  std::string path_;    // as given, for messages
  std::string target_;  // where the file lands
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
};

// The whole of `bytes` into `path`, through OutputFile.
bool WriteOutputFile(const std::string& path, const std::vector<unsigned char>& bytes,
                     std::string* error);

// "cannot write PATH: REASON" for the errno `err`.
std::string WriteError(const std::string& path, int err);

// Checks made before minutes of work depend on them, each empty when all is well, else one
// line. Whether a file can be written at `path` (it may exist already):
std::string CheckOutputFile(const std::string& path);
// Whether files can be made in `folder`: it is a writable folder, or the nearest folder above
// it that exists lets us make what is missing (MakeFolders).
std::string CheckOutputFolder(const std::string& folder);
// Makes `folder` and the folders above it that are missing. False, with one line, when one
// cannot be made.
bool MakeFolders(const std::string& folder, std::string* error);

// The folder of `path` ("." for a bare name, "/" for a name in the root).
std::string FolderOf(const std::string& path);

// The first two of `paths` that name one file: the same path once resolved (folders,
// "." and "..", symbolic links) or one file by two names (a hard link). Empty when all are
// distinct; else "A and B are the same file".
std::string SameFileAmong(const std::vector<std::string>& paths);

}  // namespace host
