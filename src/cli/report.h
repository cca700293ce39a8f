// What the command line writes to standard error, as text: the -v lines, a failure, and the
// progress line. Pure: no clock, no stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

// The reduction in percent, rounded to the nearest whole number (an exact half to the even one);
// 0 for an empty input.
uint64_t reductionPercent(uint64_t bytesRead, uint64_t bytesRemoved);

// "NAME: N bytes removed, P %\n"
std::string resultLine(std::string_view name, uint64_t bytesRead, uint64_t bytesRemoved);

// "quillwand: NAME: reason\n"
std::string failureLine(std::string_view name, std::string_view reason);

struct ProgressFigures {
  uint64_t filesDone = 0;
  uint64_t files = 0;
  uint64_t bytesDone = 0;
  std::optional<uint64_t> bytes;  // none when an input is a stream
  double seconds = 0;             // since the work began
};

// The progress line without its line end, at most `width` columns:
// "quillwand: 3 of 10 files, 12.0 of 50.0 MiB, 45.6 MiB/s".
std::string progressLine(const ProgressFigures& figures, std::size_t width = 79);

}  // namespace quill
