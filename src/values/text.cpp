/*
 * Orders byte strings and overwrites bytes inside one without changing its length.
 */
#include "values/text.h"

#include <algorithm>
#include <cstring>

#include "errors/errors.h"

namespace quill {

int compareTexts(std::string_view a, std::string_view b) {
  std::size_t shorter = std::min(a.size(), b.size());
  // An empty view may hold a null pointer, which memcmp must not be given.
  if (shorter > 0) {
    int order = std::memcmp(a.data(), b.data(), shorter);  // memcmp compares unsigned bytes
    if (order != 0) return order < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void overwriteText(Text& target, int16_t start, int16_t maxCount, std::string_view replacement) {
  if (start < 1 || maxCount < 0 || static_cast<std::size_t>(start) > target.size())
    raiseError(illegalFunctionCall);
  std::size_t from = static_cast<std::size_t>(start) - 1;
  // "abcdef" from start 5 with maxCount 9 and "XYZ" takes min(2, 9, 3) = 2, giving "abcdXY".
  std::size_t count =
      std::min({target.size() - from, static_cast<std::size_t>(maxCount), replacement.size()});
  target.replace(from, count, replacement.substr(0, count));
}

}  // namespace quill
