#include <gtest/gtest.h>

#include <cstdint>

#include "filter/filter.h"
#include "main/main_line.h"

namespace quill {
namespace {

// Step 40 as the main line lists it.
void runStep40() {
  for (const Step& step : mainLineSteps())
    if (step.label == StepLabel{40, 0}) return step.body();
  FAIL() << "no step 40";
}

// The filter counts exactly; the sum of step 40 takes each counter as its nearest single.
// Three counters of 16,777,217 are each 16,777,216 as singles: the sum is 50,331,648, where
// the exact count (50,331,651) would round to 50,331,652.
TEST(Summary, TheRemovedBytesAddTheCountersEachAsItsNearestSingle) {
  struct SumCase {
    uint64_t lineFeeds, blanks, returns;
    Single removed;
  };
  const SumCase cases[] = {
      {1, 2, 3, 6.0f},
      {16777216, 0, 1, 16777216.0f},
      {16777217, 16777217, 16777217, 50331648.0f},
      {uint64_t{1} << 40, 0, 0, 1099511627776.0f},
  };
  for (const SumCase& c : cases) {
    resetMainProgram();
    lineFeedCount = c.lineFeeds;
    blankCount = c.blanks;
    returnCount = c.returns;
    runStep40();
    EXPECT_EQ(removedTotal, c.removed) << c.lineFeeds << " " << c.blanks << " " << c.returns;
  }
  resetMainProgram();
}

}  // namespace
}  // namespace quill
