// What the command line can ask for instead of a run: the short usage or the version. Both are
// printed before the terminal or a file is touched.
#pragma once

#include <string_view>

namespace quill {

enum class CommandLineRequest { run, help, version };

// The text printed for `help` or `version` (lines end in "\n"); empty for `run`.
std::string_view requestText(CommandLineRequest request);

}  // namespace quill
