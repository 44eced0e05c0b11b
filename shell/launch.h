// What the desktop programs do before the show starts: read their command line through a
// table of options, find the folder of the data files, and tell their version and exit
// codes.
//
//   std::vector<launch::Option> options = {
//       {"--data", "DIR", "folder of the data files", [&](const std::string& v) {
//          data = v;
//          return std::string();
//        }},
//   };
//   std::string error = launch::ParseOptions(args, options, &words);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace launch {

// One command-line option: its name, the name of its value (null for a flag), one line of
// help (null: left out of the help), and what to do with the value. `take` returns an
// error message, or an empty string when the value is good.
struct Option {
  const char* name;
  const char* value;
  const char* help;
  std::function<std::string(const std::string& value)> take;
};

// Reads argv[1..] in order; an option given again takes its new value, unless its `take`
// refuses. "--name VALUE" and "--name=VALUE" both work. An argument that
// does not start with '-' (or any argument after "--") goes to `words`; with `words` null
// it is an error. Returns the first error as one line, or an empty string.
std::string ParseOptions(const std::vector<std::string>& args, const std::vector<Option>& options,
                         std::vector<std::string>* words);

// The help lines of the options, aligned.
std::string OptionHelp(const std::vector<Option>& options);

// The help lines of the exit codes a program can end with (`capture`: vortalo-capture's).
std::string ExitCodeHelp(bool capture);

// Where the data files are looked for, in order, for a help text.
extern const char kDataFolderHelp[];

// The folder the show's data files are read from: `given` when not empty, else the
// program's own folder when it holds any of the data files, else <program's folder>/../
// share/vortalo when that is a folder, else the program's own folder (where the show then
// names the first missing file). False, with one line, when `given` is not a folder.
bool FindDataFolder(const std::string& given, std::string* folder, std::string* error);

// The folder the running program was started from.
std::string ProgramFolder();

// "PROGRAM VERSION" for --version.
std::string VersionLine(const char* program);

// Reads a whole decimal number; false for anything else (empty, trailing text, overflow).
bool ParseInt(const std::string& text, int64_t* out);

// Reads a size written WIDTHxHEIGHT ("1440x1080") within the bounds given; false for
// anything else.
bool ParseSize(const std::string& text, int min_w, int min_h, int max_w, int max_h, int* w, int* h);

}  // namespace launch
