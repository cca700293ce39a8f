// The command line in-process over the real POSIX host wrapped in one that fails chosen calls:
// a write-out, a rename, a close or a write that the host refuses fails that file alone, leaves
// its old output as it was and no stray file, and the other files go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_line.h"
#include "platform/posix_command_line_host.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

// Fails the calls its switches name; passes every other call to the POSIX host.
class FaultyHost final : public PosixCommandLineHost {
 public:
  int failSyncWith = 0;
  int failRenameWith = 0;
  int failCloseOfNewFileWith = 0;
  int failWriteWith = 0;           // of a new file's bytes
  std::string failOnlyFor;         // a part of the new file's final name; empty: every file
  bool sizesUnknown = false;       // regular files said to hold nothing, as the files of /proc
  std::size_t mostBytesARead = 0;  // 0: what the host delivers
  std::string errors;
  std::vector<std::string> calls;  // the inputs opened and the outputs renamed, in order

  HostFileStatus pathStatus(const std::string& path) override {
    HostFileStatus status = PosixCommandLineHost::pathStatus(path);
    if (sizesUnknown && status.kind == HostFileKind::regular) status.size = 0;
    return status;
  }
  HostOpened openInput(const std::string& path) override {
    calls.push_back("read " + fs::path(path).filename().string());
    return PosixCommandLineHost::openInput(path);
  }
  HostRead read(int handle, char* into, std::size_t size) override {
    return PosixCommandLineHost::read(handle, into,
                                      mostBytesARead != 0 ? std::min(size, mostBytesARead) : size);
  }

  int syncFile(int handle) override {
    return failSyncWith != 0 ? failSyncWith : PosixCommandLineHost::syncFile(handle);
  }
  int syncFileSystem(int handle) override {
    return failSyncWith != 0 ? failSyncWith : PosixCommandLineHost::syncFileSystem(handle);
  }
  int renameReplacing(const std::string& from, const std::string& to) override {
    calls.push_back("rename " + fs::path(to).filename().string());
    if (failRenameWith != 0 && to.find(failOnlyFor) != std::string::npos) return failRenameWith;
    return PosixCommandLineHost::renameReplacing(from, to);
  }
  int close(int handle) override {
    const int error = PosixCommandLineHost::close(handle);
    const bool newFile = newFiles_.erase(handle) != 0;
    return newFile && failCloseOfNewFileWith != 0 ? failCloseOfNewFileWith : error;
  }
  HostOpened createTemporary(const std::string& folder, std::size_t slot,
                             std::string& path) override {
    HostOpened opened = PosixCommandLineHost::createTemporary(folder, slot, path);
    if (opened.error == 0) newFiles_.insert(opened.handle);
    return opened;
  }
  int writeAll(int handle, const char* bytes, std::size_t size) override {
    if (failWriteWith != 0 && newFiles_.count(handle) != 0) return failWriteWith;
    return PosixCommandLineHost::writeAll(handle, bytes, size);
  }
  void writeStandardError(std::string_view text) override { errors += text; }
  bool isTerminal(int) override { return false; }

 private:
  std::set<int> newFiles_;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class CommandLineFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qfault-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::ofstream(root_ / "a.html") << "<p>  a\r\n</p>";
    std::ofstream(root_ / "b.html") << "<p>  b\r\n</p>";
    fs::create_directory(root_ / "out");
    std::ofstream(root_ / "out/a.html") << "old a";
  }
  void TearDown() override { fs::remove_all(root_); }

  int run(FaultyHost& host, const std::string& extra = "") {
    CommandLineOptions options;
    options.jobs = 1;
    options.output = (root_ / "out").string() + "/";
    options.inputs = {(root_ / "a.html").string(), (root_ / "b.html").string()};
    if (extra == "-i") {
      options.output.reset();
      options.inPlace = true;
    }
    return runFiles(options, host, fastestFilterKernel(ProcessorFeatures{}));
  }

  // The names in out/, which must hold no unfinished file.
  std::string outNames() const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(root_ / "out"))
      names += entry.path().filename().string() + " ";
    return names;
  }

  fs::path root_;
};

TEST_F(CommandLineFaults, AWriteOutThatFailsFailsEveryFileItCovers) {
  FaultyHost host;
  host.failSyncWith = EIO;
  EXPECT_EQ(run(host), 1);
  const std::string out = (root_ / "out").string();
  EXPECT_EQ(host.errors, "quillwand: " + out + "/a.html: Input/output error\n" +
                             "quillwand: " + out + "/b.html: Input/output error\n");
  EXPECT_EQ(readFile(root_ / "out/a.html"), "old a");
  EXPECT_EQ(outNames(), "a.html ");
}

TEST_F(CommandLineFaults, ARenameThatFailsFailsThatFileAlone) {
  FaultyHost host;
  host.failRenameWith = EXDEV;
  host.failOnlyFor = "a.html";
  EXPECT_EQ(run(host), 1);
  EXPECT_EQ(host.errors,
            "quillwand: " + (root_ / "out").string() + "/a.html: Invalid cross-device link\n");
  EXPECT_EQ(readFile(root_ / "out/a.html"), "old a");
  EXPECT_EQ(readFile(root_ / "out/b.html"), "<p> b</p>");
  EXPECT_EQ(outNames().size(), std::string("a.html b.html ").size());
}

TEST_F(CommandLineFaults, ACloseOrAWriteThatFailsLeavesTheOldFile) {
  for (int which = 0; which < 2; ++which) {
    FaultyHost host;
    (which == 0 ? host.failCloseOfNewFileWith : host.failWriteWith) = ENOSPC;
    EXPECT_EQ(run(host, "-i"), 1);
    EXPECT_EQ(host.errors, "quillwand: " + (root_ / "a.html").string() +
                               ": No space left on device\nquillwand: " +
                               (root_ / "b.html").string() + ": No space left on device\n");
    EXPECT_EQ(readFile(root_ / "a.html"), "<p>  a\r\n</p>");
    EXPECT_EQ(readFile(root_ / "b.html"), "<p>  b\r\n</p>");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(root_)) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u) << which;
  }
}

TEST_F(CommandLineFaults, AResultWrittenOutOnItsOwnIsRenamedBeforeTheNextFileIsRead) {
  // a.html's result is large enough to be written out by itself: it does not wait for b.html's,
  // which an ending signal while b.html is read would cost it.
  std::ofstream(root_ / "a.html") << std::string(std::size_t{2} << 20, 'x');
  FaultyHost host;
  EXPECT_EQ(run(host), 0) << host.errors;
  const std::vector<std::string> expected = {"read a.html", "rename a.html", "read b.html",
                                             "rename b.html"};
  EXPECT_EQ(host.calls, expected);
}

TEST_F(CommandLineFaults, AFileThatSaysItIsEmptyIsReadToItsEnd) {
  // The files of /proc say they hold nothing and deliver their bytes a page or so at a time.
  std::string page;
  std::string compacted;
  for (int i = 0; i < 500; ++i) {
    page += "<p>  a\r\n</p>";
    compacted += "<p> a</p>";
  }
  std::ofstream(root_ / "a.html") << page;
  FaultyHost host;
  host.sizesUnknown = true;
  host.mostBytesARead = 1000;
  EXPECT_EQ(run(host), 0) << host.errors;
  const std::string result = readFile(root_ / "out/a.html");
  EXPECT_EQ(result.size(), compacted.size());
  EXPECT_TRUE(result == compacted);
  EXPECT_EQ(readFile(root_ / "out/b.html"), "<p> b</p>");
}

}  // namespace
}  // namespace quill
