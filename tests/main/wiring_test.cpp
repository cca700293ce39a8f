// The tool wired as the program wires it, in-process: what only the whole wiring gives a run.
#include <gtest/gtest.h>

#include "support/fake_file_system.h"
#include "support/in_process_tool.h"

namespace quill::testing {
namespace {

// CONS: as the output name takes the reserved device, so the kept bytes go to standard output
// unchanged and the summary follows them.
TEST(Wiring, TheConsoleDeviceAsOutputWritesTheKeptBytesToStandardOutput) {
  FakeFileSystem host;
  host.addFile("/web/page.htm", "<p>\r\n  kept  text</p>");
  InProcessRun run = runToolInProcess(host, "page.htm\rCONS:\r");
  EXPECT_EQ(run.exitCode, 0) << run.printed;
  EXPECT_NE(run.printed.find("<p> kept text</p>"), std::string::npos) << run.printed;
  EXPECT_NE(run.printed.find("Finished."), std::string::npos) << run.printed;
  EXPECT_TRUE(run.channelsClosed);
}

}  // namespace
}  // namespace quill::testing
