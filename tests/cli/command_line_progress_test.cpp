// The progress line of the command line on a real terminal standard error (a pseudo-terminal
// shown on a libvterm screen), and its absence when standard error is a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/terminal_session.h"
#include "support/child_process.h"
#include "support/fifo_writer.h"

namespace quill::testing {
namespace {

namespace fs = std::filesystem;

// Owns one fresh folder for a test. Each test declares it first, so it is destroyed last, after
// the session and the FIFO writer that use the folder.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "qprog-XXXXXX").string();
    // mkdtemp replaces the six X in the string's own buffer, so the pattern holds the real folder
    // name once the call has succeeded.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
  }
  ~Scratch() {
    // The error_code form keeps a failed removal from throwing out of the destructor, which would
    // end the whole test program.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& path() const { return root_; }

 private:
  fs::path root_;
};

bool showsProgress(const VtermScreen& screen) {
  // The tests that wait for this send 60 << 10 = 61440 bytes, about 0.059 MiB, which shows as 0.1
  // when rounded to one decimal. A different amount sent needs a different text here.
  return screen.text().find("quillwand: 0 of 1 files, 0.1 MiB") != std::string::npos;
}

TEST(CommandLineProgress, ASlowInputShowsTheLineOnTheTerminalAndLeavesNone) {
  Scratch scratch;
  IdleFifoWriter fifo(scratch.path() / "slow.html");
  ASSERT_TRUE(fifo.ready());
  ASSERT_TRUE(fifo.send(std::string(60 << 10, 'a')));
  SessionOptions options;
  options.workingDirectory = scratch.path();
  TerminalSession session({QUILLWAND_BINARY, "-o", "out.html", "slow.html"}, options);
  // Shown once the work has gone on for a second, while the input stays idle.
  ASSERT_TRUE(session.waitUntil(showsProgress)) << session.screenText();
  EXPECT_NE(session.row(1).find("MiB/s"), std::string::npos) << session.row(1);
  // One more byte and the end of the input let the tool finish, which is why the size checked
  // below is 61440 + 1.
  fifo.finish("b");
  const std::optional<ExitStatus> status = session.waitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  // The process can be gone before its last output has reached the screen, so the screen must
  // settle before a missing line proves anything.
  ASSERT_TRUE(session.waitUntilSettled());
  EXPECT_EQ(session.screenText().find("quillwand"), std::string::npos) << session.screenText();
  EXPECT_EQ(fs::file_size(scratch.path() / "out.html"), (60u << 10) + 1);
}

TEST(CommandLineProgress, AnEndingSignalErasesTheLine) {
  Scratch scratch;
  IdleFifoWriter fifo(scratch.path() / "slow.html");
  ASSERT_TRUE(fifo.ready());
  ASSERT_TRUE(fifo.send(std::string(60 << 10, 'a')));
  SessionOptions options;
  options.workingDirectory = scratch.path();
  TerminalSession session({QUILLWAND_BINARY, "-o", "out.html", "slow.html"}, options);
  ASSERT_TRUE(session.waitUntil(showsProgress)) << session.screenText();
  // The signal is sent with the line known to be visible, so an empty screen afterwards means it
  // was erased, not that it had yet to appear.
  session.sendSignal(SIGTERM);
  const std::optional<ExitStatus> status = session.waitForExit();
  ASSERT_TRUE(status);
  // SIGTERM is 15, so the expected code is 143: a normal exit with that code, not a death by the
  // signal.
  EXPECT_EQ(status->code, 128 + SIGTERM);
  ASSERT_TRUE(session.waitUntilSettled());
  EXPECT_EQ(session.screenText().find("quillwand"), std::string::npos) << session.screenText();
  EXPECT_FALSE(fs::exists(scratch.path() / "out.html"));
}

TEST(CommandLineProgress, AResultOnTheTerminalIsNotMixedWithTheLine) {
  Scratch scratch;
  IdleFifoWriter fifo(scratch.path() / "slow.html");
  ASSERT_TRUE(fifo.ready());
  ASSERT_TRUE(fifo.send("<p>  shown</p>\n"));
  SessionOptions options;
  options.workingDirectory = scratch.path();
  // Without -o the result goes to standard output, which is the same terminal as standard error
  // here. A progress line would land in the middle of it.
  TerminalSession session({QUILLWAND_BINARY, "slow.html"}, options);
  // Longer than the line waits before it is first drawn, with nothing more on the screen.
  ASSERT_TRUE(session.waitUntilSettled(std::chrono::milliseconds(1600)));
  EXPECT_EQ(session.screenText().find("quillwand"), std::string::npos) << session.screenText();
  // Ends the input without adding a byte; the result can then appear.
  fifo.finish("");
  const std::optional<ExitStatus> status = session.waitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(session.screenText().find("<p> shown</p>"), std::string::npos);
}

TEST(CommandLineProgress, ARedirectedStandardErrorNeverGetsIt) {
  Scratch scratch;
  // The input stays idle for longer than the line waits before it is first drawn.
  FifoWriter slow((scratch.path() / "slow.html").string(), std::string(60 << 10, 'a'),
                  /*waiting=*/false, std::chrono::milliseconds(1600));
  ASSERT_EQ(::mkfifo((scratch.path() / "slow.html").c_str(), 0600), 0);
  ChildOptions child;
  child.command = {QUILLWAND_BINARY, "-o", "out.html", "slow.html"};
  child.workingDirectory = scratch.path();
  child.error = ChildStream::file(scratch.path() / "errors.txt");
  const pid_t pid = startChild(child).pid;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // waitpid gives an encoded status, which has to be decoded before it can be compared with an
  // exit code.
  EXPECT_EQ(childEndOf(status).exitCode, 0);
  std::ifstream errors(scratch.path() / "errors.txt");
  std::ostringstream text;
  text << errors.rdbuf();
  EXPECT_EQ(text.str(), "");
  EXPECT_EQ(fs::file_size(scratch.path() / "out.html"), 60u << 10);
}

}  // namespace
}  // namespace quill::testing
