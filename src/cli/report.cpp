/*
 * Turns byte counts and names into the finished lines of text the command line shows. The
 * percentage is computed in whole numbers, while the progress line works in doubles and cuts its
 * text to the width asked for. Nothing is kept between calls.
 */
#include "cli/report.h"

#include <cstdio>

namespace quill {

uint64_t reductionPercent(uint64_t bytesRead, uint64_t bytesRemoved) {
  if (bytesRead == 0) return 0;
  // Exact for every input below 2^57 bytes (128 PiB).
  const uint64_t scaled = bytesRemoved * 100;
  uint64_t quotient = scaled / bytesRead;
  // Twice the remainder is compared with the divisor, so a half is recognised without fractions.
  // With 8 bytes read, 1 removed gives 12 rest 4, a tie that stays at the even 12; 3 removed gives
  // 37 rest 4, a tie that goes up to 38.
  const uint64_t twiceRest = (scaled % bytesRead) * 2;
  if (twiceRest > bytesRead || (twiceRest == bytesRead && quotient % 2 == 1)) ++quotient;
  return quotient;
}

std::string resultLine(std::string_view name, uint64_t bytesRead, uint64_t bytesRemoved) {
  return std::string(name) + ": " + std::to_string(bytesRemoved) + " bytes removed, " +
         std::to_string(reductionPercent(bytesRead, bytesRemoved)) + " %\n";
}

std::string failureLine(std::string_view name, std::string_view reason) {
  return "quillwand: " + std::string(name) + ": " + std::string(reason) + "\n";
}

std::string progressLine(const ProgressFigures& figures, std::size_t width) {
  constexpr double mebibyte = 1024.0 * 1024.0;
  const double done = static_cast<double>(figures.bytesDone) / mebibyte;
  // The average since the work began, not the current speed; 0 while no time has passed, which
  // avoids a division by zero.
  const double rate = figures.seconds > 0 ? done / figures.seconds : 0;
  char line[160];
  if (figures.bytes) {
    std::snprintf(line, sizeof line, "quillwand: %llu of %llu files, %.1f of %.1f MiB, %.1f MiB/s",
                  static_cast<unsigned long long>(figures.filesDone),
                  static_cast<unsigned long long>(figures.files), done,
                  static_cast<double>(*figures.bytes) / mebibyte, rate);
  } else {
    std::snprintf(line, sizeof line, "quillwand: %llu of %llu files, %.1f MiB, %.1f MiB/s",
                  static_cast<unsigned long long>(figures.filesDone),
                  static_cast<unsigned long long>(figures.files), done, rate);
  }
  std::string text = line;
  // The text is plain ASCII, so one byte is one column. The cut takes the rate at the right end
  // first.
  if (text.size() > width) text.resize(width);
  return text;
}

}  // namespace quill
