// The filter's byte rules written out on their own, as the oracle of whole-run tests: every CR
// and LF goes, a blank stays and the bytes of code 0 to 32 after it go, a Ctrl-Z ends the data.
#pragma once

#include <string>
#include <string_view>

namespace quill::testing {

inline std::string filteredByTheByteRules(std::string_view data) {
  std::string out;
  bool inBlankRun = false;
  for (unsigned char c : data.substr(0, data.find('\x1a'))) {
    if (inBlankRun && c <= 32) continue;
    inBlankRun = false;
    if (c == 10 || c == 13) continue;
    out += static_cast<char>(c);
    inBlankRun = c == 32;
  }
  return out;
}

}  // namespace quill::testing
