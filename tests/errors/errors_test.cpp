#include "errors/errors.h"

#include <gtest/gtest.h>

#include <utility>

namespace quill {
namespace {

// The messages of the numbers the tool raises are held against the error tables of the README and
// the manual page (docs_test). These numbers are in the table only: nothing raises them, and no
// document lists them.
TEST(ErrorMessage, GivesTheMessageOfNumbersOnlyInTheTable) {
  const std::pair<int, std::string_view> rows[] = {
      {2, "Syntax error"},
      {3, "RETURN without GOSUB"},
      {69, "Communication-buffer overflow"},
      {73, "Advanced feature unavailable"},
      {255, "Unprintable error"},
  };
  for (auto [number, message] : rows) EXPECT_EQ(errorMessage(number), message) << number;
}

TEST(ErrorMessage, NumbersWithoutAMessageAreUnprintable) {
  for (int number : {0, 1, 8, 12, 60, 77, 100, 254, 256, -1})
    EXPECT_EQ(errorMessage(number), "Unprintable error") << number;
}

// The fatal report writes the message as plain characters.
TEST(ErrorMessage, EveryNumberHasAPlainAsciiMessage) {
  for (int number = 1; number <= 255; ++number) {
    std::string_view message = errorMessage(number);
    ASSERT_FALSE(message.empty());
    for (char c : message) ASSERT_TRUE(c >= 32 && c < 127) << number;
  }
}

TEST(RaiseError, ThrowsTheNumber) {
  try {
    raiseError(53);
    FAIL();
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number, 53);
  }
}

}  // namespace
}  // namespace quill
