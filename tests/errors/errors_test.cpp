#include "errors/errors.h"

#include <gtest/gtest.h>

#include <utility>

namespace quill {
namespace {

// The message a fatal report shows for every number the tool raises, and for a few numbers that
// are only in the table.
TEST(ErrorMessage, GivesTheMessageOfEveryNumberTheToolRaises) {
  const std::pair<int, std::string_view> rows[] = {
      {illegalFunctionCall, "Illegal function call"},
      {overflow, "Overflow"},
      {outOfMemory, "Out of memory"},
      {divisionByZero, "Division by zero"},
      {noResume, "No RESUME"},
      {resumeWithoutError, "RESUME without error"},
      {deviceTimeout, "Device timeout"},
      {deviceFault, "Device fault"},
      {outOfPaper, "Out of paper"},
      {internalError, "Internal error"},
      {badFileNameOrNumber, "Bad file name or number"},
      {fileNotFound, "File not found"},
      {badFileMode, "Bad file mode"},
      {fileAlreadyOpen, "File already open"},
      {deviceIoError, "Device I/O error"},
      {fileAlreadyExists, "File already exists"},
      {diskFull, "Disk full"},
      {inputPastEnd, "Input past end of file"},
      {badRecordNumber, "Bad record number"},
      {badFileName, "Bad file name"},
      {tooManyFiles, "Too many files"},
      {deviceUnavailable, "Device unavailable"},
      {permissionDenied, "Permission denied"},
      {diskNotReady, "Disk not ready"},
      {diskMediaError, "Disk-media error"},
      {renameAcrossDisks, "Rename across disks"},
      {pathFileAccessError, "Path/File access error"},
      {pathNotFound, "Path not found"},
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
