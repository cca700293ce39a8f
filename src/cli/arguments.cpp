/*
 * Turns the argument list into a mode and options in one pass, by string work alone. readArguments
 * takes INPUTs and long options itself and hands each group of short ones to readShortOptions,
 * which may move the loop's index past a value. Help, the version or a usage error ends the pass
 * at once and drops the options gathered so far. Combinations are judged after the last argument,
 * so the order of the options does not matter to them.
 */
#include "cli/arguments.h"

#include <charconv>

namespace quill {
namespace {

constexpr unsigned mostJobs = 4096;

ReadArguments usage(std::string error) {
  ReadArguments read;
  read.meaning = ArgumentsMeaning::usageError;
  read.usageError = std::move(error);
  return read;
}

// For an unsigned number from_chars takes no sign or leading space, and reports overflow as an
// error. The end check turns away what follows the digits: "4x" stops at the x.
std::optional<unsigned> jobCount(std::string_view text) {
  unsigned count = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count == 0 || count > mostJobs)
    return std::nullopt;
  return count;
}

// The combinations that are wrong whatever the files are.
std::optional<std::string> combinationError(const CommandLineOptions& options) {
  if (options.inputs.empty()) return "no INPUT named";
  if (options.inPlace && options.output) return "-i and -o cannot go together";
  for (const std::string& input : options.inputs) {
    if (input == "-" && options.inPlace) return "-i cannot replace standard input";
  }
  // With -o given, several INPUTs pass here even if it names a plain file; decideOutput in the
  // plan settles that, as it asks the host.
  if (options.inputs.size() > 1 && !options.output && !options.inPlace)
    return "several INPUTs need -o DIR or -i";
  if (options.recursive && !options.output && !options.inPlace) return "-r needs -o DIR or -i";
  return std::nullopt;
}

// Keeps the value of -j or -o; the error's line when the value is wrong.
std::optional<std::string> takeValue(CommandLineOptions& options, char letter,
                                     std::string_view value) {
  if (letter == 'j') {
    std::optional<unsigned> count = jobCount(value);
    if (!count)
      return "-j needs a whole number from 1 to " + std::to_string(mostJobs) + ", not '" +
             std::string(value) + "'";
    // A repeated -j overwrites the earlier count, while a second -o is an error.
    options.jobs = *count;
    return std::nullopt;
  }
  if (options.output) return "-o given twice";
  if (value.empty()) return "-o needs a name";
  if (value == "-") return "-o needs a name; one result goes to standard output without it";
  options.output = std::string(value);
  return std::nullopt;
}

// A group of short options at arguments[i]; -j and -o take the rest of it, or else the next
// argument, and i moves past that. Gives what the arguments mean when the group settles it
// (help or a usage error).
std::optional<ReadArguments> readShortOptions(std::span<const std::string_view> arguments,
                                              std::size_t& i, CommandLineOptions& options) {
  const std::string_view argument = arguments[i];
  for (std::size_t at = 1; at < argument.size(); ++at) {
    const char letter = argument[at];
    if (letter == 'h') return ReadArguments{ArgumentsMeaning::help, {}, {}};
    if (letter == 'v') {
      options.verbose = true;
    } else if (letter == 'i') {
      options.inPlace = true;
    } else if (letter == 'r') {
      options.recursive = true;
    } else if (letter == 'j' || letter == 'o') {
      // The rest of the group is the value even if it looks like options: "-vj4" sets verbose and
      // 4 jobs, "-jv" fails on the value 'v'.
      std::string_view value = argument.substr(at + 1);
      if (value.empty()) {
        if (i + 1 == arguments.size())
          return usage(std::string("option '-") + letter + "' needs a value");
        // The next argument is taken whatever it looks like, so "-o -v" names the output "-v".
        // Moving i, the caller's own index, keeps the value from being read again as an INPUT.
        value = arguments[++i];
      }
      if (std::optional<std::string> error = takeValue(options, letter, value))
        return usage(*error);
      return std::nullopt;
    } else {
      return usage(std::string("unknown option '-") + letter + "'");
    }
  }
  return std::nullopt;
}

}  // namespace

ReadArguments readArguments(std::span<const std::string_view> arguments) {
  ReadArguments read;
  CommandLineOptions& options = read.options;
  bool onlyInputs = false;
  bool anyFileOption = false;  // an option that means nothing to the screen tool
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Tested first so that a lone "-" is not read as a group of options. Even after "--" it is
    // kept as "-", which the plan takes for standard input.
    if (onlyInputs || argument == "-" || !argument.starts_with('-')) {
      options.inputs.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      onlyInputs = true;
      continue;
    }
    if (argument == "--help") return {ArgumentsMeaning::help, {}, {}};
    if (argument == "--version") return {ArgumentsMeaning::version, {}, {}};
    // This leaves anyFileOption alone: --safe by itself still means the screen tool, with safe set
    // in the options returned, while a lone -v ends in "no INPUT named".
    if (argument == "--safe") {
      options.safe = true;
      continue;
    }
    if (argument.starts_with("--")) return usage("unknown option '" + std::string(argument) + "'");
    if (std::optional<ReadArguments> settled = readShortOptions(arguments, i, options))
      return *settled;
    anyFileOption = true;
  }
  if (options.inputs.empty() && !anyFileOption) {
    read.meaning = ArgumentsMeaning::screenTool;
    return read;
  }
  if (std::optional<std::string> error = combinationError(options)) return usage(*error);
  read.meaning = ArgumentsMeaning::files;
  return read;
}

std::string usageErrorText(std::string_view error) {
  return "quillwand: " + std::string(error) + "\nTry 'quillwand --help'.\n";
}

}  // namespace quill
