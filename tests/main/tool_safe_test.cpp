// The built tool with --safe and both standard streams redirected: the bytes of the render-safe
// rules and the summary of bytes read minus written; the same file however the input comes (a
// FIFO that pauses inside a quoted value and inside an end tag, a stop and continue inside a
// raw element); a full disk inside a raw element.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/run_process.h"
#include "support/safe_rules.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

struct SafeRun {
  int exitCode = -1;
  std::string standardOutput;
};

// Runs the tool in `dir` with `arguments`, the names typed from a file; `whileRunning` gets the
// child's pid and acts on it before the run is waited for.
SafeRun runTool(const TempDirectory& dir, const std::vector<std::string>& arguments,
                const std::string& typed, rlim_t fileSizeLimit = RLIM_INFINITY,
                const std::function<void(pid_t)>& whileRunning = {}) {
  dir.write("typed.txt", typed);
  ChildOptions options;
  options.command = {QUILLWAND_BINARY};
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  options.workingDirectory = dir.path();
  options.input = ChildStream::file(dir.path() / "typed.txt");
  options.output = ChildStream::file(dir.path() / "shown.txt");
  options.fileSizeLimit = fileSizeLimit;
  const pid_t pid = startChild(options).pid;
  if (whileRunning) whileRunning(pid);
  // A run that hangs is killed, and fails the test, rather than holding the suite.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "the run did not end";
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  return {childEndOf(status).exitCode, dir.read("shown.txt")};
}

const char* const typedNames = "page.htm\rsmall.htm\r";

std::string summaryOf(const std::string& shown) {
  const std::size_t at = shown.find("Finished.");
  return at == std::string::npos ? std::string()
                                 : shown.substr(at, shown.find("QUILLWAND", at) - at);
}

std::string expectedSummary(const std::string& removed, const std::string& percent) {
  return "Finished.     small.htm\r\n " + removed +
         " Redundant lines and spaces removed.\r\nYour file was reduced by " + percent + " %.\r\n";
}

TEST(ToolSafe, WritesTheSafeBytesAndTheBytesReadMinusWritten) {
  TempDirectory dir;
  const std::string page = "<p>a  b</p>\r\n<pre>x  \r\n y</pre>\r\n";
  dir.write("page.htm", page);
  SafeRun run = runTool(dir, {"--safe"}, typedNames);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(dir.read("small.htm"), "<p>a b</p> <pre>x  \r\n y</pre> ");
  // 33 bytes, 3 removed: 9.1 %.
  EXPECT_EQ(summaryOf(run.standardOutput), expectedSummary("3", "9"));

  // Without the flag, the tool's own rules, byte for byte.
  SafeRun compact = runTool(dir, {}, typedNames);
  EXPECT_EQ(compact.exitCode, 0);
  EXPECT_EQ(dir.read("small.htm"), "<p>a b</p><pre>x y</pre>");
  EXPECT_EQ(summaryOf(compact.standardOutput), expectedSummary("9", "27"));
  // Everything but the summary's figures is the same screen.
  EXPECT_EQ(run.standardOutput.substr(0, run.standardOutput.find("Finished.")),
            compact.standardOutput.substr(0, compact.standardOutput.find("Finished.")));
}

TEST(ToolSafe, TheScreenToolTakesTheSafeRulesForALargePage) {
  TempDirectory dir;
  std::string page;
  for (int i = 0; i < 3000; ++i)
    page += "<div class=\"a  b\">\r\n  <a href='x'>w  w</a>\r\n<pre>  p\r\n  q</pre>\r\n</div>\r\n";
  dir.write("page.htm", page);
  SafeRun run = runTool(dir, {"--safe"}, typedNames);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(dir.read("small.htm"), bySafeRules(page).output);
}

// A FIFO the test writes into in pieces, waiting each time until the tool has taken every byte
// and sleeps in its next read. No run inherits it, or the FIFO would never end for that run.
class PausingFifo {
 public:
  explicit PausingFifo(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) == 0)
      fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  ~PausingFifo() { close(); }
  PausingFifo(const PausingFifo&) = delete;
  PausingFifo& operator=(const PausingFifo&) = delete;

  // Writes `bytes` and waits until the tool `pid` has read them all and sleeps.
  bool sendAndWait(const std::string& bytes, pid_t pid) {
    if (fd_ < 0 || ::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      int unread = 0;
      if (::ioctl(fd_, FIONREAD, &unread) == 0 && unread == 0 && processState(pid) == 'S')
        return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Waits until the tool `pid` shows `state` ('T': stopped) or not (`is` false).
bool waitForState(pid_t pid, char state, bool is) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if ((processState(pid) == state) == is) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

std::string longPrefix() {
  std::string s;
  for (int i = 0; i < 60; ++i) s += "<p>text  \r\n  more</p>\r\n";
  return s;
}

struct PauseCase {
  const char* where;
  std::vector<std::string> pieces;  // the FIFO pauses after each but the last
  bool stopAndContinue;             // a SIGTSTP and SIGCONT in each pause
};

TEST(ToolSafe, AFifoThatPausesOrAStopAndContinueGiveTheSameFile) {
  const std::string prefix = longPrefix();
  const PauseCase cases[] = {
      {"inside a quoted value", {prefix + "<a title=\"x  \r\n", "  y\">  z\r\n"}, false},
      {"inside a quoted value in the first block", {"<a title='x  \n", " y'>  z\r\n"}, false},
      {"inside </scr", {prefix + "<script>a  \r\n</scr", "ipt>  b\r\n"}, false},
      {"inside </scr and after </script", {prefix + "<SCRIPT>a  \n</scr", "ipt", ">  \n b"}, false},
      {"inside a pre, stopped", {prefix + "<pre>a  \r\n", "  b  </pre>  \r\n c"}, true},
      {"inside a pre in the first block, stopped", {"<pre>  \r\n", "x  </pre>  y"}, true},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(c.where);
    std::string page;
    for (const std::string& piece : c.pieces) page += piece;
    TempDirectory dir;
    PausingFifo fifo(dir.path() / "page.htm");
    SafeRun run = runTool(dir, {"--safe"}, typedNames, RLIM_INFINITY, [&](pid_t pid) {
      struct CloseAtEnd {
        PausingFifo& fifo;
        ~CloseAtEnd() { fifo.close(); }
      } closeAtEnd{fifo};
      for (std::size_t k = 0; k + 1 < c.pieces.size(); ++k) {
        ASSERT_TRUE(fifo.sendAndWait(c.pieces[k], pid)) << "piece " << k;
        if (!c.stopAndContinue) continue;
        ::kill(pid, SIGTSTP);
        ASSERT_TRUE(waitForState(pid, 'T', true));
        ::kill(pid, SIGCONT);
        ASSERT_TRUE(waitForState(pid, 'T', false));
      }
      ASSERT_TRUE(fifo.sendAndWait(c.pieces.back(), pid));
    });
    EXPECT_EQ(run.exitCode, 0) << run.standardOutput;
    const std::string paused = dir.read("small.htm");
    EXPECT_EQ(paused, bySafeRules(page).output);

    TempDirectory plain;
    plain.write("page.htm", page);
    EXPECT_EQ(runTool(plain, {"--safe"}, typedNames).exitCode, 0);
    EXPECT_EQ(paused, plain.read("small.htm")) << "the same file as a run without the pauses";
  }
}

// The disk fills inside a raw element: what reached the file is a prefix of the safe result,
// and the run ends on the unrecoverable screen of 61.
TEST(ToolSafe, AFullDiskInsideAPreLeavesAPrefixOfTheSafeResultAnd61) {
  TempDirectory dir;
  std::string page = longPrefix() + "<pre>";
  for (int i = 0; i < 400; ++i) page += "line  " + std::to_string(i) + "\r\n";
  page += "</pre>\r\n";
  dir.write("page.htm", page);
  const std::string whole = bySafeRules(page).output;
  const std::size_t limit = longPrefix().size() + 1000;  // inside the pre's body
  ASSERT_LT(limit, whole.size());
  SafeRun run = runTool(dir, {"--safe"}, typedNames, limit);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.standardOutput.find("Unrecoverable error-- 61"), std::string::npos)
      << run.standardOutput;
  const std::string kept = dir.read("small.htm");
  EXPECT_GT(kept.size(), longPrefix().size() / 2);
  EXPECT_LE(kept.size(), limit);
  EXPECT_EQ(kept, whole.substr(0, kept.size()));
}

}  // namespace
}  // namespace quill::testing
