// The words of the progress row: digits grouped by three, the percent rounded down, and the
// bytes alone where no length is known or the input has passed it.
#include "console/progress_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quill {
namespace {

TEST(ProgressText, BytesOfTheLengthWithThePercentOrTheBytesAlone) {
  const struct {
    uint64_t bytesRead;
    uint64_t length;
    const char* text;
  } cases[] = {
      {0, 50000000, "Compressing: 0 of 50,000,000 bytes  0 %"},
      {12345678, 50000000, "Compressing: 12,345,678 of 50,000,000 bytes  24 %"},
      {999, 1000, "Compressing: 999 of 1,000 bytes  99 %"},  // rounded down, never up
      {1000, 1000, "Compressing: 1,000 of 1,000 bytes  100 %"},
      {123, 999, "Compressing: 123 of 999 bytes  12 %"},
      {1, 100000, "Compressing: 1 of 100,000 bytes  0 %"},
      // Past 2 GiB, and past what a percent times the length holds in 64 bits.
      {3000000000, 6000000000, "Compressing: 3,000,000,000 of 6,000,000,000 bytes  50 %"},
      {UINT64_MAX / 2, UINT64_MAX,
       "Compressing: 9,223,372,036,854,775,807 of 18,446,744,073,709,551,615 bytes  50 %"},
      // No length: a stream or a device.
      {0, 0, "Compressing: 0 bytes"},
      {1234567, 0, "Compressing: 1,234,567 bytes"},
      // A file that grew while it was read: its length is no longer the whole.
      {1001, 1000, "Compressing: 1,001 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(progressText(c.bytesRead, c.length), c.text);
}

}  // namespace
}  // namespace quill
