// The host's device nodes for the reserved names of serial ports and printers: the first two
// serial ports and the first three parallel printers, by their usual nodes. A table only, so
// that the in-memory test host puts its devices where the POSIX host looks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quill {

inline std::optional<std::string> deviceNodeOf(std::string_view reservedName) {
  constexpr std::pair<std::string_view, const char*> devices[] = {
      {"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"}, {"LPT1", "/dev/lp0"},
      {"LPT2", "/dev/lp1"},   {"LPT3", "/dev/lp2"},
  };
  for (const auto& [name, path] : devices)
    if (name == reservedName) return std::string(path);
  return std::nullopt;
}

}  // namespace quill
