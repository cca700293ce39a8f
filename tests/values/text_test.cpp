/*
 * Table-driven checks pin down a bytewise ordering and an in-place overwrite that counts positions
 * from 1. Rows are independent, and expectations are non-fatal, so one failing row does not hide
 * the rest.
 */
#include "values/text.h"

#include <gtest/gtest.h>

#include "errors/errors.h"

namespace quill {
namespace {

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not its
// magnitude.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(CompareTexts, OrdersBytesAsUnsignedThenByLength) {
  struct Case {
    std::string_view a, b;
    int order;
  };
  // The explicit length 3 keeps the bytes after the embedded NUL; built from a bare literal, both
  // views would end at "a" and compare equal.
  const Case cases[] = {
      {"", "", 0},         {"abc", "abc", 0},
      {"a", "", 1},        {"abc", "abd", -1},
      {"abc", "ab", 1},    {"ABC", "abc", -1},  // no case folding
      {"a ", "a", 1},                           // no trimming
      {"\x80", "\x7f", 1},                      // unsigned: 128 above 127
      {"\xff", "a", 1},    {std::string_view("a\0b", 3), std::string_view("a\0c", 3), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(compareTexts(c.a, c.b)), c.order) << c.a << " / " << c.b;
    // Swapping the arguments must flip the sign, and equal texts must still give 0.
    EXPECT_EQ(sign(compareTexts(c.b, c.a)), -c.order) << c.b << " / " << c.a;
  }
}

TEST(OverwriteText, ReplacesInPlaceWithoutChangingTheLength) {
  struct Case {
    std::string_view target;
    int16_t start, maxCount;
    std::string_view replacement, result;
  };
  // The count written is the smallest of maxCount, the replacement length and the bytes from start
  // to the end: start 7 of 8 leaves two, so only "ol" lands.
  const Case cases[] = {
      {"page.htm", 6, 32767, "old", "page.old"},
      {"page.htm", 7, 32767, "old", "page.hol"},  // cut by the end of the target
      {"page.htm", 8, 32767, "old", "page.hto"},
      {"page.htm", 1, 2, "old", "olge.htm"},  // cut by maxCount
      {"page.htm", 1, 0, "old", "page.htm"},
      {"page.htm", 2, 10, "", "page.htm"},  // cut by the replacement
      {"a", 1, 1, "xyz", "x"},
  };
  for (const Case& c : cases) {
    Text target(c.target);
    overwriteText(target, c.start, c.maxCount, c.replacement);
    EXPECT_EQ(target, c.result) << c.target << " " << c.start << " " << c.maxCount;
  }
}

TEST(OverwriteText, RaisesFiveForAnArgumentOutOfRange) {
  struct Case {
    std::string_view target;
    int16_t start, maxCount;
  };
  // Start 9 is just past the eight bytes, an empty target has no valid start, and a zero maxCount
  // does not excuse a bad start.
  const Case cases[] = {
      {"page.htm", 0, 3}, {"page.htm", -1, 3}, {"page.htm", 1, -1},
      {"page.htm", 9, 3}, {"", 1, 3},          {"ab", -32768, 0},
  };
  for (const Case& c : cases) {
    Text target(c.target);
    try {
      overwriteText(target, c.start, c.maxCount, "old");
      ADD_FAILURE() << "no error for " << c.target << " " << c.start << " " << c.maxCount;
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number, 5);
      // A rejected call must leave the target unchanged.
      EXPECT_EQ(target, c.target);
    }
  }
}

}  // namespace
}  // namespace quill
