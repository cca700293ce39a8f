#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "errors/error_trap.h"
#include "errors/steps.h"
#include "filter/filter.h"
#include "main/main_line.h"
#include "main/program_state.h"
#include "main/wiring.h"
#include "support/fake_file_system.h"
#include "support/in_process_tool.h"
#include "support/scripted_terminal.h"

namespace quill {
namespace {

// The sum step as the main line lists it.
void runSumStep() {
  StepList fromSum = testing::mainLineFrom(StepLabel{MainStep::sumRemoved, 0});
  ASSERT_FALSE(fromSum.empty()) << "no sum step";
  fromSum.front().body();
}

// The filter counts exactly; the sum step takes each counter as its nearest single.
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
    resetProgramState();
    lineFeedCount = c.lineFeeds;
    blankCount = c.blanks;
    returnCount = c.returns;
    runSumStep();
    EXPECT_EQ(program.removedTotal, c.removed)
        << c.lineFeeds << " " << c.blanks << " " << c.returns;
  }
  resetProgramState();
}

// The removed bytes as the summary prints them: the sum in the number form, whose 7 digits round
// half up (10,000,005 is a tie of the 8th digit).
TEST(Summary, TheRemovedBytesArePrintedInTheNumberForm) {
  struct PrintedCase {
    uint64_t lineFeeds, blanks, returns;
    const char* line;
  };
  const PrintedCase cases[] = {
      {1, 2, 3, " 6 Redundant lines and spaces removed.\r\n"},
      {10000000, 4, 1, " 1.000001E+07 Redundant lines and spaces removed.\r\n"},
      {16777217, 16777217, 16777217, " 5.033165E+07 Redundant lines and spaces removed.\r\n"},
  };
  for (const PrintedCase& c : cases) {
    SCOPED_TRACE(c.line);
    testing::ScriptedTerminal terminal;
    terminal.outputIsConsole = false;
    testing::FakeFileSystem host;
    resetRunState();
    resetProgramState();
    wireTool(terminal, host);
    lineFeedCount = c.lineFeeds;
    blankCount = c.blanks;
    returnCount = c.returns;
    program.inputSize = 1e9f;
    program.outputSize = 1e8f;
    // From the sum step to the end of the run, which writes what was printed.
    StepList fromSum = testing::mainLineFrom(StepLabel{MainStep::sumRemoved, 0});
    ASSERT_FALSE(fromSum.empty());
    EXPECT_EQ(runProgram(fromSum), 0);
    EXPECT_NE(terminal.standardOutput.find(c.line), std::string::npos) << terminal.standardOutput;
    resetRunState();
  }
  resetProgramState();
}

}  // namespace
}  // namespace quill
