// The retry of a failed step, in-process on the file-system double: each step that can fail with
// "File not found" comes back through the menu, and the re-run does what that step does.
#include <gtest/gtest.h>

#include "support/fake_file_system.h"
#include "support/in_process_tool.h"

namespace quill::testing {
namespace {

bool shows(const InProcessRun& run, const std::string& text) {
  return run.printed.find(text) != std::string::npos;
}

// The open-for-writing step: the host reports the file missing while creating it. The re-run opens
// the output name again; the name typed at the menu plays no part in it.
TEST(Retry, OpenForWritingRunsAgainWithTheSameOutputName) {
  FakeFileSystem host;
  host.addFile("/web/page.htm", "a\r\nb");
  host.failNth(HostOperation::createFile, 1, HostCause::fileMissing);
  InProcessRun run = runToolInProcess(host, "page.htm\rsmall.htm\ra\rignored.htm\r");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(shows(run, "Input file not found!"));
  EXPECT_EQ(host.contents("/web/small.htm"), "ab");
  EXPECT_FALSE(host.exists("/web/ignored.htm"));
  EXPECT_TRUE(run.channelsClosed);
}

// The rename step: the file named by the first prompt gets the newly typed name, and the main
// line reads it from there.
TEST(Retry, RenameRunsAgainToTheNewlyTypedName) {
  FakeFileSystem host;
  host.addFile("/web/page.htm", "x y");
  host.failNth(HostOperation::renameNoReplace, 1, HostCause::fileMissing);
  InProcessRun run = runToolInProcess(host, "page.htm\rpage.htm\ra\rkept.htm\r");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(host.contents("/web/kept.htm"), "x y");
  EXPECT_FALSE(host.exists("/web/page.old"));
  EXPECT_EQ(host.contents("/web/page.htm"), "x y");
}

// A re-run that fails with another number ends on the unrecoverable screen: the new input name is
// the output's own file, which the open-for-writing step refuses.
TEST(Retry, ARerunThatMeetsTheOpenInputEndsUnrecoverable) {
  FakeFileSystem host;
  host.addFile("/web/out.htm", "precious");
  InProcessRun run = runToolInProcess(host, "gone.htm\rout.htm\ra\rOUT.HTM\r");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(shows(run, "Unrecoverable error-- 55 "));
  EXPECT_EQ(host.contents("/web/out.htm"), "precious");
  EXPECT_TRUE(run.channelsClosed);
}

}  // namespace
}  // namespace quill::testing
