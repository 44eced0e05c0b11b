// modcompose: reads a song source and writes the tracker module it describes.
//
//   modcompose SONG.txt OUT.dat
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/modcompose/mod_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: modcompose SONG OUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<uint8_t> module;
  // Only SongError is caught here: parse and layout errors are printed after the song file's name
  // and exit with 1, as read and write failures do, while a wrong argument count exits with 2.
  try {
    module = modcompose::ComposeModule(modcompose::ParseSong(text.str()));
  } catch (const modcompose::SongError& error) {
    std::cerr << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  // The module goes to OUT.tmp first and is then renamed over OUT, so a failed write never leaves
  // a partial file under the requested name.
  std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    out.write(reinterpret_cast<const char*>(module.data()),
              static_cast<std::streamsize>(module.size()));
    if (!out) {
      std::cerr << temporary << ": cannot write\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
