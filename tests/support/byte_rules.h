// The filter's byte rules written out on their own, the one oracle of the tests: every CR and LF
// goes; a blank stays and the bytes of code 0 to 32 after it go; the data ends at its end or at
// its first Ctrl-Z; an input that ends inside a blank run ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quill::testing {

// A disk file's data ends at its first Ctrl-Z; a stream's Ctrl-Z is data (`ctrlZEnds` false),
// and one written to a stream is dropped (`dropsCtrlZ`).
struct ByteRulesEnds {
  bool ctrlZEnds = true;
  bool dropsCtrlZ = false;
};

// What a whole run of the filter leaves.
struct ByteRulesOutcome {
  std::string output;
  uint64_t lineFeeds = 0;  // dropped outside blank runs
  uint64_t returns = 0;    // dropped outside blank runs
  uint64_t blanks = 0;     // dropped inside blank runs
  // currentChar: the byte last read; empty after a dropped line break, and where the input ends
  // inside a blank run.
  std::string lastChar;
  std::size_t read = 0;  // the bytes of data
  int error = 0;         // 62: there is no data at all
};

inline ByteRulesOutcome byTheByteRules(std::string_view input, ByteRulesEnds ends = {}) {
  ByteRulesOutcome r;
  const std::string_view data = ends.ctrlZEnds ? input.substr(0, input.find('\x1a')) : input;
  r.read = data.size();
  if (data.empty()) {
    r.error = 62;
    return r;
  }
  bool inBlankRun = false;
  for (char byte : data) {
    const auto code = static_cast<unsigned char>(byte);
    r.lastChar.assign(1, byte);
    if (inBlankRun && code <= 32) {
      ++r.blanks;
      continue;
    }
    inBlankRun = false;
    if (code == 10) {
      ++r.lineFeeds;
      r.lastChar.clear();
    } else if (code == 13) {
      ++r.returns;
      r.lastChar.clear();
    } else {
      r.output += byte;
      inBlankRun = code == 32;
    }
  }
  if (inBlankRun) r.lastChar.clear();
  if (ends.dropsCtrlZ) std::erase(r.output, '\x1a');
  return r;
}

inline std::string filteredByTheByteRules(std::string_view input) {
  return byTheByteRules(input).output;
}

}  // namespace quill::testing
