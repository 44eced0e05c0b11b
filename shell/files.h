// The program's data files, looked up by name in the machine's current directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The show's data files: the three modules, then the graphics file. (The build names them
// once more, as VORTALO_DATA_FILES in the top CMakeLists.txt, and writes the web page's
// files.json from it; tests check both against this list.)
inline constexpr const char* kDataFiles[4] = {"kvmusic1.dat", "kvmusic2.dat", "kvmusic3.dat",
                                              "kvgraph1.dat"};

// Path of a data file in the current directory.
std::string DataPath(const char* name);

// True when the file exists as a regular file and can be opened for reading.
bool DataFileOpens(const char* name);

// Reads exactly `length` bytes from `offset` into `dest`. False, with a one-line reason
// naming the file, when it cannot be opened or read or is too short.
bool ReadDataFile(const char* name, uint32_t offset, uint32_t length, uint8_t* dest,
                  std::string* error);

// Reads a whole file of at most `limit` bytes. False, with a reason, otherwise.
bool ReadWholeDataFile(const char* name, size_t limit, std::vector<uint8_t>& out,
                       std::string* error);
