// The tool as a real process, attacked as a user would: endless and idle inputs, signals from
// outside and from the keyboard, a file-size limit, closed standard streams, pasted names and old
// mouse reports. Every run must end when asked (well within the bounds here; how fast is measured
// by bench/tool/stop_bench) and give the terminal back as it found it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e/terminal_session.h"
#include "support/child_process.h"
#include "support/run_process.h"
#include "support/tool_session.h"

namespace quill::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto generousBound = 3s;  // "within 100 ms" is measured by the benchmark, not here

// Where the tool reads from: an endless device, a FIFO whose writer stays idle, or a disk file of
// 1 GiB (sparse: its bytes are 0).
enum class Source { zero, idleFifo, hugeFile };
const char* sourceName(Source s) {
  return s == Source::zero ? "/dev/zero" : s == Source::idleFifo ? "idle FIFO" : "1 GiB file";
}

class ToolStop : public ToolSessionTest {
 public:
  int fifoWriter = -1;

  void TearDown() override {
    session.reset();
    if (fifoWriter >= 0) close(fifoWriter);
    fifoWriter = -1;
  }
  // Ends the session and empties the directory for the next case of a table.
  void restart() {
    TearDown();
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::remove_all(entry.path());
  }

  // The input name to type; for the FIFO a writer is held open that never writes.
  std::string prepare(Source source) {
    if (source == Source::zero) return "/dev/zero";
    if (source == Source::hugeFile) {
      std::filesystem::path path = dir.path() / "huge.htm";
      std::ofstream{path};
      std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
      return "huge.htm";
    }
    std::string path = (dir.path() / "idle.fif").string();
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    fifoWriter = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return "idle.fif";
  }
  // Types both names and waits until the filter is under way: for /dev/zero the output grows,
  // for the FIFO the tool sleeps in its read.
  // With standard output redirected the prompts go there, and typing starts at their column.
  void startFilter(Source source, SessionOptions options = {}) {
    std::string input = prepare(source);
    bool promptsOnScreen = options.standardOutput.empty();
    start(options);
    ASSERT_TRUE(waitForPrompt(14, promptsOnScreen ? 27 : 10)) << session->screenText();
    session->send(input + "\r");
    ASSERT_TRUE(waitForPrompt(19, promptsOnScreen ? 34 : 10)) << session->screenText();
    session->send("out.htm\r");
    bool running = session->waitUntil([&](const VtermScreen&) {
      if (source != Source::idleFifo) return outputSize() > 100000;
      return std::filesystem::exists(dir.path() / "out.htm") && processState(session->pid()) == 'S';
    });
    ASSERT_TRUE(running) << session->screenText();
  }
  void expectOutputKeptSoFar(Source source) {
    std::string kept = dir.read("out.htm");
    if (source == Source::idleFifo) {
      EXPECT_TRUE(kept.empty());
      return;
    }
    EXPECT_GT(kept.size(), 100000u);
    EXPECT_LT(kept.size(), std::size_t{1} << 30);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\0'), static_cast<long>(kept.size()));
  }
  void expectTerminalGivenBack() {
    EXPECT_TRUE(sameSettings(session->settings(), session->startSettings()));
    EXPECT_TRUE(session->cursor().visible);
  }
};

TEST_F(ToolStop, EndingSignalsEndAFilterOnAnEndlessIdleOrHugeInput) {
  for (Source source : {Source::zero, Source::idleFifo, Source::hugeFile}) {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
      SCOPED_TRACE(std::string(sourceName(source)) + ", signal " + std::to_string(signalNumber));
      restart();
      startFilter(source);
      session->sendSignal(signalNumber);
      auto status = session->waitForExit(generousBound);
      ASSERT_TRUE(status) << "still running after the signal";
      EXPECT_EQ(status->code, 128 + signalNumber);
      EXPECT_FALSE(session->screen().contains("*Break*"));
      expectTerminalGivenBack();
      expectOutputKeptSoFar(source);
    }
  }
}

TEST_F(ToolStop, CtrlCAtTheKeyboardBreaksARunningFilter) {
  for (Source source : {Source::zero, Source::idleFifo}) {
    SCOPED_TRACE(sourceName(source));
    restart();
    startFilter(source);
    session->send("\x03");
    ASSERT_TRUE(session->waitForText("Hit any key to return to system", generousBound))
        << session->screenText();
    // "*Break*" where the cursor stood: column 1 below the output name's row.
    EXPECT_EQ(session->row(20).substr(0, 7), "*Break*");
    pressAKeyUntilExit();
    auto status = session->waitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 130);
    expectTerminalGivenBack();
    expectOutputKeptSoFar(source);
  }
}

TEST_F(ToolStop, AStopInTheFilterHandsBackTheTerminalAndContinueRetakesIt) {
  startFilter(Source::zero);
  session->sendSignal(SIGTSTP);
  ASSERT_TRUE(session->waitForStop(generousBound)) << "the filter did not stop";
  EXPECT_TRUE(sameSettings(session->settings(), session->startSettings()));
  session->scribble("\x1b[2J\x1b[1;1Hshell output");
  session->sendSignal(SIGCONT);
  ASSERT_TRUE(session->waitForTextAt(19, 34, "out.htm")) << session->screenText();
  EXPECT_TRUE(session->waitUntil([](const VtermScreen& s) { return !s.contains("shell"); }));
  EXPECT_TRUE(isRaw(session->settings()));
  session->sendSignal(SIGTERM);
  auto status = session->waitForExit(generousBound);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 128 + SIGTERM);
  expectTerminalGivenBack();
}

TEST_F(ToolStop, AResizeDuringTheFilterRepaintsTheGrid) {
  startFilter(Source::zero);
  session->scribble("\x1b[2J");
  session->resize(30, 90);
  EXPECT_TRUE(session->waitForTextAt(19, 10, "do you want to call it? out.htm"))
      << session->screenText();
  session->sendSignal(SIGTERM);
  ASSERT_TRUE(session->waitForExit(generousBound));
}

TEST_F(ToolStop, ContinueAfterAnUncaughtStopSetsRawModeAgain) {
  dir.write("page.htm", "<p>x</p>");
  start();
  ASSERT_TRUE(waitForPrompt(14, 27));
  session->sendSignal(SIGSTOP);
  ASSERT_TRUE(session->waitForStop());
  // The shell puts back its own cooked settings while the job is stopped.
  session->changeSettings(session->startSettings());
  session->sendSignal(SIGCONT);
  ASSERT_TRUE(session->waitUntil([&](const VtermScreen&) { return isRaw(session->settings()); }))
      << "the terminal stayed cooked";
  session->send("page.htm\r");
  ASSERT_TRUE(waitForPrompt(19, 34)) << session->screenText();
  EXPECT_EQ(session->row(14).substr(26, 8), "page.htm");
  session->sendSignal(SIGTERM);
  ASSERT_TRUE(session->waitForExit());
  expectTerminalGivenBack();
}

TEST_F(ToolStop, SignalsTheToolDoesNotActOnRestoreTheTerminalBeforeTheyEndIt) {
  for (int signalNumber :
       {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGTRAP, SIGSYS, SIGIO}) {
    SCOPED_TRACE(signalNumber);
    start();
    ASSERT_TRUE(waitForPrompt(14, 27));
    session->send("abc");
    ASSERT_TRUE(session->waitForTextAt(14, 27, "abc"));
    session->sendSignal(signalNumber);
    auto status = session->waitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, signalNumber);  // the default action, after the restore
    expectTerminalGivenBack();
    // The shell's prompt comes on the row below the intro's last text (row 23).
    EXPECT_EQ(session->cursor().row, 24);
    EXPECT_EQ(session->cursor().column, 1);
  }
}

TEST_F(ToolStop, TheCursorIsHandedBackOnALineOfItsOwnBelowTheLastScreen) {
  struct Ending {
    const char* name;
    std::function<void(ToolStop&)> end;
    int exitCode;
  };
  const Ending endings[] = {
      {"SIGTERM at a prompt", [](ToolStop& t) { t.session->sendSignal(SIGTERM); }, 143},
      {"Ctrl-C at a prompt",
       [](ToolStop& t) {
         t.session->send("\x03");
         ASSERT_TRUE(t.session->waitForText("Hit any key"));
         t.pressAKeyUntilExit();
       },
       130},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    start();
    ASSERT_TRUE(waitForPrompt(14, 27));
    e.end(*this);
    auto status = session->waitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, e.exitCode);
    // The intro's note is the last text, on row 23: the shell starts on row 24.
    EXPECT_EQ(session->cursor().row, 24) << session->screenText();
    EXPECT_EQ(session->cursor().column, 1);
  }
}

TEST_F(ToolStop, APastedNameShowsWhileTheFilterRuns) {
  start();
  ASSERT_TRUE(waitForPrompt(14, 27));
  session->send("/dev/zero\rout.htm\r");  // one burst, Enter last
  EXPECT_TRUE(session->waitForTextAt(19, 10, "do you want to call it? out.htm"))
      << session->screenText();
  session->sendSignal(SIGTERM);
  ASSERT_TRUE(session->waitForExit(generousBound));
}

TEST_F(ToolStop, AnOldMouseReportIsNotTypedIntoTheName) {
  dir.write("page.htm", "<p>x</p>");
  start();
  ASSERT_TRUE(waitForPrompt(14, 27));
  session->send("pa\x1b[M !!ge.htm\r");
  ASSERT_TRUE(waitForPrompt(19, 34)) << session->screenText();
  EXPECT_EQ(session->row(14).substr(26, 9), "page.htm ");
  session->sendSignal(SIGTERM);
  ASSERT_TRUE(session->waitForExit());
}

TEST_F(ToolStop, AClosedStandardOutputKeepsThePlainLinesOffTheScreen) {
  SessionOptions options;
  options.closeStandardOutput = true;
  start(options);
  // The screen is drawn on the controlling terminal; the typed name is echoed there, from the
  // prompt's column (the prompt itself goes to standard output).
  ASSERT_TRUE(waitForPrompt(14, 10)) << session->screenText();
  session->send("abc\r");
  ASSERT_TRUE(waitForPrompt(19, 10)) << session->screenText();
  EXPECT_TRUE(session->waitForTextAt(14, 10, "abc"));
  // The entered line and the next prompt went to standard output, not over the grid.
  EXPECT_FALSE(session->screen().contains("do you want")) << session->screenText();
  session->sendSignal(SIGTERM);
  auto status = session->waitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 128 + SIGTERM);
  expectTerminalGivenBack();
}

TEST_F(ToolStop, CtrlCWhileKybdIsReadBreaksTheRunAndKeepsWhatWasTyped) {
  start();
  ASSERT_TRUE(waitForPrompt(14, 27));
  session->send("KYBD:\r");
  ASSERT_TRUE(waitForPrompt(19, 34)) << session->screenText();
  session->send("k.htm\r");
  ASSERT_TRUE(session->waitUntil([&](const VtermScreen&) { return dir.exists("k.htm"); }));
  session->send("ab  c");
  session->send("\x03");
  ASSERT_TRUE(session->waitForText("Hit any key to return to system", generousBound))
      << session->screenText();
  pressAKeyUntilExit();
  auto status = session->waitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 130);
  EXPECT_EQ(dir.read("k.htm"), "ab c");
  expectTerminalGivenBack();
}

// The keyboard's own terminal named as a file is read as KYBD: is: the keys typed before Ctrl-C
// are the data, also those typed in one burst with it, and Ctrl-C breaks the run and is never
// written, also when it comes alone while the run waits for a key. With standard output
// redirected the prompts and "*Break*" go there and no end prompt waits.
TEST_F(ToolStop, TheKeyboardsTerminalNamedAsTheInputIsReadAsTheKeyboard) {
  struct TerminalInput {
    const char* name;
    bool outputRedirected;
    bool ctrlCAlone;  // typed once the run waits for a key after the other keys
  };
  const TerminalInput inputs[] = {
      {"/dev/tty", false, false},
      {"/dev/stdin", false, false},
      {"/dev/tty", true, false},
      {"/dev/tty", false, true},
  };
  for (const TerminalInput& input : inputs) {
    SCOPED_TRACE(std::string(input.name) + (input.outputRedirected ? ", output redirected" : "") +
                 (input.ctrlCAlone ? ", Ctrl-C alone" : ", one burst"));
    restart();
    SessionOptions options;
    if (input.outputRedirected) options.standardOutput = dir.path() / "run.log";
    start(options);
    ASSERT_TRUE(waitForPrompt(14, input.outputRedirected ? 10 : 27)) << session->screenText();
    session->send(std::string(input.name) + "\r");
    ASSERT_TRUE(waitForPrompt(19, input.outputRedirected ? 10 : 34)) << session->screenText();
    session->send("out.htm\r");
    // The filter waits on the keyboard once the output exists and nothing else is read.
    ASSERT_TRUE(session->waitUntil([&](const VtermScreen&) {
      return dir.exists("out.htm") && processState(session->pid()) == 'S';
    }));
    if (input.ctrlCAlone) {
      long long readBefore = processBytesRead(session->pid());
      ASSERT_GE(readBefore, 0) << "the host does not tell the bytes a process read";
      session->send("abc  def");
      ASSERT_TRUE(session->waitUntil(
          [&](const VtermScreen&) { return processBytesRead(session->pid()) >= readBefore + 8; }));
      session->send("\x03");
    } else {
      session->send("abc  def\x03x\x03\x03");
    }
    if (!input.outputRedirected) {
      ASSERT_TRUE(session->waitForText("Hit any key to return to system", generousBound))
          << session->screenText();
      EXPECT_TRUE(session->screen().contains("*Break*")) << session->screenText();
      pressAKeyUntilExit();
    }
    auto status = session->waitForExit(generousBound);
    ASSERT_TRUE(status) << "Ctrl-C did not end the run";
    EXPECT_EQ(status->code, 130);
    EXPECT_EQ(dir.read("out.htm"), "abc def");
    expectTerminalGivenBack();
    if (input.outputRedirected) {
      std::string written = dir.read("run.log");
      EXPECT_NE(written.find("*Break*"), std::string::npos) << written;
    }
  }
}

// With standard input redirected the terminal is the screen alone and keeps Ctrl-C as the
// interrupt; named as the input it is read with those settings, so Ctrl-C typed there ends the
// run as SIGINT does instead of being written.
TEST_F(ToolStop, TheScreensTerminalNamedAsTheInputKeepsCtrlCAsTheInterrupt) {
  dir.write("names.txt", "/dev/tty\rout.htm\r");
  SessionOptions options;
  options.standardInput = dir.path() / "names.txt";
  start(options);
  // The filter waits on the terminal once the output exists and nothing else is read.
  ASSERT_TRUE(session->waitUntil([&](const VtermScreen&) {
    return dir.exists("out.htm") && processState(session->pid()) == 'S';
  }));
  long long readBefore = processBytesRead(session->pid());
  ASSERT_GE(readBefore, 0) << "the host does not tell the bytes a process read";
  session->send("abc  def");
  // The interrupt empties what the terminal holds unread: Ctrl-C comes once the keys are read.
  ASSERT_TRUE(session->waitUntil(
      [&](const VtermScreen&) { return processBytesRead(session->pid()) >= readBefore + 8; }));
  session->send("\x03");
  auto status = session->waitForExit(generousBound);
  ASSERT_TRUE(status) << "Ctrl-C did not end the run";
  EXPECT_EQ(status->code, 128 + SIGINT);
  EXPECT_EQ(dir.read("out.htm"), "abc def");
  expectTerminalGivenBack();
}

// --- redirected runs, with a file-size limit and a deadline ---

// Runs the tool with standard input from `input` and standard output into a file, with the
// file-size limit `limit` (bytes), killed when it has not ended after `deadline`.
ProcessResult runLimited(const TempDirectory& dir, const std::string& input, rlim_t limit,
                         std::chrono::milliseconds deadline) {
  return runProcess(QUILLWAND_BINARY, dir.path(), {input, -1, limit, deadline});
}

TEST(ToolStopRedirected, KybdAfterTheEndOfRedirectedInputIsInputPastEndOfFile) {
  TempDirectory dir;
  // The limit stops a run that would write byte 26 for ever.
  ProcessResult run = runLimited(dir, "KYBD:\rk.htm\rabc  def\r", 1 << 20, 10s);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.standardOutput.find("Unrecoverable error-- 62"), std::string::npos)
      << run.standardOutput;
  EXPECT_EQ(dir.read("k.htm"), "abc def");
}

TEST(ToolStopRedirected, AWritePastTheFileSizeLimitIsDiskFull) {
  TempDirectory dir;
  std::string page;
  for (int i = 0; page.size() < 100000; ++i) page += "<p>line " + std::to_string(i) + "</p>\r\n";
  dir.write("page.htm", page);
  ProcessResult run = runLimited(dir, "page.htm\rsmall.htm\r", 10240, 10s);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.termSignal, 0) << "killed by a signal";
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.standardOutput.find("Unrecoverable error-- 61"), std::string::npos)
      << run.standardOutput;
  // What fitted under the limit is kept.
  EXPECT_EQ(dir.read("small.htm").size(), 10240u);
}

// --- every way of stopping a running filter (how fast each is: bench/tool/stop_bench) ---

// Ctrl-C runs with standard output redirected (the screen on the controlling terminal) so that
// the run exits without the end prompt.
TEST_F(ToolStop, SigtermCtrlCAndSigtstpEachStopAFilterOnAnEndlessOrIdleInput) {
  enum class Way { sigterm, ctrlC, sigtstp };
  for (Source source : {Source::zero, Source::idleFifo}) {
    for (Way way : {Way::sigterm, Way::ctrlC, Way::sigtstp}) {
      const char* name = way == Way::sigterm ? "SIGTERM" : way == Way::ctrlC ? "Ctrl-C" : "SIGTSTP";
      SCOPED_TRACE(std::string(name) + " on " + sourceName(source));
      restart();
      SessionOptions options;
      if (way == Way::ctrlC) options.standardOutput = dir.path().string() + ".log";
      startFilter(source, options);
      if (way == Way::sigtstp) {
        session->sendSignal(SIGTSTP);
        ASSERT_TRUE(session->waitForStop(generousBound)) << "the run did not stop";
        session->sendSignal(SIGCONT);
        continue;
      }
      if (way == Way::ctrlC) {
        session->send("\x03");
      } else {
        session->sendSignal(SIGTERM);
      }
      auto status = session->waitForExit(generousBound);
      ASSERT_TRUE(status) << "the run did not end";
      EXPECT_EQ(status->code, way == Way::ctrlC ? 130 : 128 + SIGTERM);
      std::filesystem::remove(dir.path().string() + ".log");
    }
  }
}

}  // namespace
}  // namespace quill::testing
