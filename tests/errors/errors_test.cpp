#include "errors/errors.h"

#include <gtest/gtest.h>

#include <utility>

namespace quill {
namespace {

TEST(ErrorMessage, GivesTheMessageOfEveryNumberInTheTable) {
  const std::pair<int, std::string_view> rows[] = {
      {2, "Syntax error"},
      {5, "Illegal function call"},
      {6, "Overflow"},
      {11, "Division by zero"},
      {19, "No RESUME"},
      {20, "RESUME without error"},
      {27, "Out of paper"},
      {53, "File not found"},
      {62, "Input past end of file"},
      {69, "Communication-buffer overflow"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {255, "Unprintable error"},
  };
  for (auto [number, message] : rows) EXPECT_EQ(errorMessage(number), message) << number;
}

TEST(ErrorMessage, NumbersWithoutAMessageAreUnprintable) {
  for (int number : {0, 1, 8, 12, 60, 77, 100, 254, 256, -1})
    EXPECT_EQ(errorMessage(number), "Unprintable error") << number;
}

TEST(ErrorMessage, EveryNumberHasAPlainAsciiMessage) {
  int withMessage = 0;
  for (int number = 1; number <= 255; ++number) {
    std::string_view message = errorMessage(number);
    ASSERT_FALSE(message.empty());
    for (char c : message) ASSERT_TRUE(c >= 32 && c < 127) << number;
    if (message != "Unprintable error") ++withMessage;
  }
  EXPECT_EQ(withMessage, 43);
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
