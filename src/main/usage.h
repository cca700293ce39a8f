// What the command line can ask for instead of a run: the short usage or the version. Both are
// printed before the terminal or a file is touched.
#pragma once

#include <string_view>

namespace quill {

enum class CommandLineRequest { run, help, version };

// The first argument that is "--help" or "--version" decides; every other argument is ignored,
// so that a run never depends on what the shell passed.
CommandLineRequest commandLineRequest(int argumentCount, const char* const* arguments);

// Whether "--safe", anywhere among the arguments, asks for the render-safe rules.
bool safeRulesAsked(int argumentCount, const char* const* arguments);

// The text printed for `help` or `version` (lines end in "\n"); empty for `run`.
std::string_view requestText(CommandLineRequest request);

}  // namespace quill
