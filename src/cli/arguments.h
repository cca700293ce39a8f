// The command line's arguments read into options, without touching a file: which mode runs (the
// screen tool when no INPUT is named), every option, and the usage errors that need no look at
// the file system.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

struct CommandLineOptions {
  bool safe = false;                  // --safe: the render-safe rules
  bool verbose = false;               // -v: a line a file on standard error
  bool inPlace = false;               // -i: each INPUT replaced by its result
  bool recursive = false;             // -r: a folder INPUT is walked
  unsigned jobs = 0;                  // -j N; 0: the processors this process may use
  std::optional<std::string> output;  // -o OUTPUT
  std::vector<std::string> inputs;    // "-" is standard input
};

enum class ArgumentsMeaning { screenTool, files, help, version, usageError };

struct ReadArguments {
  ArgumentsMeaning meaning = ArgumentsMeaning::screenTool;
  CommandLineOptions options;
  std::string usageError;  // the one line of a usage error, without the program's name
};

// Reads the arguments after the program's name, left to right: the first of --help (-h),
// --version and an unknown option decides; "--" ends the options; "-" and every argument that
// does not start with "-" is an INPUT. Short options group ("-vr", "-j4", "-oout/").
ReadArguments readArguments(std::span<const std::string_view> arguments);

// The usage error's lines as written to standard error, the hint included.
std::string usageErrorText(std::string_view error);

}  // namespace quill
