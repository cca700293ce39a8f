// The fault-injecting file system over the POSIX host in a scratch folder: chosen calls fail with
// chosen causes and are not passed on, except a close, which frees the host's handle; calls are
// logged and counted; block calls go through the wrapper's own reads and writes.
#include "support/fault_injecting_file_system.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/posix_file_system.h"
#include "support/run_process.h"

namespace quill::testing {
namespace {

// Counts the entries Linux lists for this process. The descriptor that reads the folder is itself
// among them, so only the difference between two counts has a meaning.
std::size_t openDescriptors() {
  auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

class FaultInjectingOverPosix : public ::testing::Test {
 protected:
  std::string pathOf(const std::string& name) const { return (scratch.path() / name).string(); }

  TempDirectory scratch;
  // Declared before the wrapper that is built on it, since members are constructed in this order
  // and destroyed in reverse.
  PosixFileSystem posix;
  FaultInjectingFileSystem fs{posix};
};

TEST_F(FaultInjectingOverPosix, TheNthWriteFailsAndStoresNothing) {
  fs.failNth(HostOperation::write, 2, HostCause::ioError);
  OpenResult created = fs.createFile(pathOf("out.txt"));
  ASSERT_EQ(created.cause, HostCause::none);
  EXPECT_EQ(fs.write(created.handle, "first").cause, HostCause::none);
  TransferResult second = fs.write(created.handle, "second");
  EXPECT_EQ(second.cause, HostCause::ioError);
  EXPECT_EQ(second.count, 0u);
  EXPECT_EQ(fs.close(created.handle), HostCause::none);
  EXPECT_EQ(scratch.read("out.txt"), "first");
  // The failed write counts as a call like the one that succeeded.
  EXPECT_EQ(fs.callsOf(HostOperation::write), 2u);
  EXPECT_EQ(fs.writes, 2u);
  // Create, two writes and close make four entries, so index 2 is the failed write: 6 bytes asked
  // for, 0 stored, and no path because the call names a handle.
  ASSERT_EQ(fs.log.size(), 4u);
  EXPECT_EQ(fs.log[2],
            (HostCall{HostOperation::write, "", created.handle, 6, 0, HostCause::ioError}));
}

TEST_F(FaultInjectingOverPosix, AFailedCreateCreatesNothing) {
  fs.failAlways(HostOperation::createFile, HostCause::directoryFull);
  OpenResult created = fs.createFile(pathOf("none.txt"));
  EXPECT_EQ(created.cause, HostCause::directoryFull);
  EXPECT_EQ(created.handle, noHandle);
  EXPECT_FALSE(scratch.exists("none.txt"));
}

TEST_F(FaultInjectingOverPosix, AFailedCloseStillFreesTheHostHandle) {
  scratch.write("in.txt", "bytes");
  const std::size_t before = openDescriptors();
  OpenResult opened = fs.openExisting(pathOf("in.txt"), OpenAccess::readOnly);
  ASSERT_EQ(opened.cause, HostCause::none);
  EXPECT_EQ(openDescriptors(), before + 1);
  // Calls of every kind are numbered together from the first one: the open was call 1, so the
  // close is call 2. Setting the fault after the open does not restart the count.
  fs.failCall(2, HostCause::writeFault);
  EXPECT_EQ(fs.close(opened.handle), HostCause::writeFault);
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FaultInjectingOverPosix, BlockCallsFailWhereReadWouldAndGoThroughTheWrapper) {
  scratch.write("in.txt", "abcdef");
  OpenResult opened = fs.openExisting(pathOf("in.txt"), OpenAccess::readOnly);
  ASSERT_EQ(opened.cause, HostCause::none);
  BlockCalls block = fs.blockCalls(opened.handle);
  ASSERT_NE(block.read, nullptr);
  std::array<char, 3> into{};
  // No read has been made yet, so this picks the next one.
  fs.failNth(HostOperation::read, 1, HostCause::notReady);
  // A block call can only return -1 and has no way to give a cause. It leaves the fault in place,
  // so the ordinary read that follows meets it and reports notReady.
  EXPECT_EQ(block.read(opened.handle, into.data(), into.size()), -1);
  EXPECT_EQ(fs.reads, 0u) << "a block call that would fail is not made";
  EXPECT_EQ(fs.read(opened.handle, into).cause, HostCause::notReady);
  // The fault is used up and the file position has not moved, so this reads "abc" from the start.
  // The two reads counted below are the failed one and this one.
  EXPECT_EQ(block.read(opened.handle, into.data(), into.size()), 3);
  EXPECT_EQ(std::string(into.data(), into.size()), "abc");
  EXPECT_EQ(fs.reads, 2u);
  EXPECT_EQ(fs.close(opened.handle), HostCause::none);
}

}  // namespace
}  // namespace quill::testing
