// Inputs past 2 GiB: the length steps of the main line and the summary after them, on sparse
// files of the real host. A whole run would read every byte (seconds per GiB), so the main line
// runs from its length steps on, with the channels open as the filter leaves them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/screen.h"
#include "errors/ending.h"
#include "errors/error_trap.h"
#include "errors/steps.h"
#include "files/channels.h"
#include "main/main_line.h"
#include "main/program_state.h"
#include "main/wiring.h"
#include "platform/posix_file_system.h"
#include "support/in_process_tool.h"
#include "support/scripted_terminal.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

class BigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quill-big-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    closeAllChannels();
    fs::remove_all(dir);
  }

  // Runs the main line from its first length step to its end; gives the exit code.
  static int runFromTheLengthSteps() {
    StepList steps = testing::mainLineFrom(StepLabel{MainStep::takeInputSize, 0});
    EXPECT_FALSE(steps.empty());
    return runProgram(steps);
  }

  fs::path dir;
  PosixFileSystem host;
};

TEST_F(BigFileTest, TheSummaryOfAnInputPast2GiBIsTheReductionOfItsWholeLength) {
  for (int64_t size : {int64_t{3} << 30, int64_t{9} << 29}) {
    SCOPED_TRACE(size);
    fs::path input = dir / "big.htm";
    std::ofstream(input, std::ios::binary) << ' ';
    if (::truncate(input.c_str(), size) != 0)
      GTEST_SKIP() << "this file system cannot hold a sparse file of " << size << " bytes";

    testing::ScriptedTerminal terminal;
    terminal.outputIsConsole = false;
    resetRunState();
    resetProgramState();
    wireTool(terminal, host);
    program.outputName = "small.htm";
    openChannel((dir / "big.htm").string(), 1, ChannelMode::Input);
    openChannel((dir / "small.htm").string(), 2, ChannelMode::Output);
    writeText(2, " ");  // what the filter keeps of a blank and the zero bytes after it

    EXPECT_EQ(runFromTheLengthSteps(), 0);
    EXPECT_EQ(program.inputSize, static_cast<float>(size));
    EXPECT_EQ(program.outputSize, 1.0f);
    EXPECT_NE(terminal.standardOutput.find("Your file was reduced by 100 %."), std::string::npos)
        << terminal.standardOutput;
    EXPECT_EQ(findChannel(1), nullptr);
    resetRunState();
  }
}

}  // namespace
}  // namespace quill
