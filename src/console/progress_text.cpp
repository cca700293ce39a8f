/*
 * Builds the progress message from two byte counts, leaving out the percent when the length cannot
 * give one.
 */
#include "console/progress_text.h"

#include <limits>

namespace quill {

namespace {

// 12345678 as "12,345,678".
std::string groupedDigits(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma falls where the digits left are a multiple of 3: 12345 at i = 2.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

uint64_t percentOf(uint64_t part, uint64_t whole) {
  // part <= whole; a whole past 2^64 / 100 bytes is divided first, so that nothing overflows.
  if (whole <= std::numeric_limits<uint64_t>::max() / 100) return part * 100 / whole;
  return part / (whole / 100);
}

}  // namespace

std::string progressText(uint64_t bytesRead, uint64_t length) {
  std::string text = "Compressing: " + groupedDigits(bytesRead);
  // This test also keeps percentOf from a zero divisor.
  if (length == 0 || bytesRead > length) return text + " bytes";
  return text + " of " + groupedDigits(length) + " bytes  " +
         std::to_string(percentOf(bytesRead, length)) + " %";
}

}  // namespace quill
