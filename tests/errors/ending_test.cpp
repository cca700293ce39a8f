/*
 * Runs short step tables through runProgram and checks how a run ends: the exit code, the texts
 * written and the order in which the end-of-run and hand-back lists run. The list actions, the
 * captured writer and the scripted key wait all append to one string, CapturedEnding::output, so
 * comparing that string checks order as well as content. The fixture registers one marker action
 * on each list before a test starts. Run state, hooks and captured output are process-wide, so a
 * test that makes several runs must reset what it relies on in between.
 */
#include "errors/ending.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors/error_trap.h"
#include "errors/errors.h"
#include "errors/steps.h"
#include "platform/signals.h"
#include "run_fixture.h"

namespace quill {
namespace {

using testing::CapturedEnding;
using testing::reportFor;

// The markers go straight into the captured string and not through the output hook, so they show
// up even in runs without a host or with a writer that fails.
void closeChannels() { CapturedEnding::output += "[close]"; }
void restoreConsole() { CapturedEnding::output += "[restore]"; }

void endRunStep() { endRun(); }
void breakStep() { breakRun(); }
void raise62() { raiseError(62); }
void sigtermStep() { signalEnd(SIGTERM); }
void quitTrapBody() { endRun(); }
// A trap routine of one step that ends the run itself, so the error that led into it gets no
// report.
constexpr Step quittingTrap[] = {{{1, 0}, quitTrapBody}};
void armQuittingTrap() { armTrap(quittingTrap); }

class EndingTest : public testing::RunTest {
 protected:
  // The base class resets the run state, which empties both lists, so the markers have to be
  // registered after it. Each becomes action 1 of its list.
  void SetUp() override {
    RunTest::SetUp();
    atEndOfRun(closeChannels);
    atHandBack(restoreConsole);
  }
};

// The "<key>" in the middle is what the scripted key wait appends; the line break behind it is
// written only once that wait has returned normally.
constexpr std::string_view prompt = "\r\nHit any key to return to system<key>\r\n";

struct EndingCase {
  const char* name;
  std::vector<Step> mainLine;
  int exitCode;
  std::string beforeLists;  // what the ending writes before the end-of-run list runs
  // Whether the end prompt appears when the console flag is set; redirected runs show none in
  // either case.
  bool promptOnConsole;
};

std::vector<EndingCase> endingCases() {
  std::string report =
      reportFor("Input past end of file", addressOf(RunningList::mainLine, {1, 0}));
  // In the trap row step 1 arms the trap and step 2 raises 62: endRun then gives 1, where endRun
  // from the main line gives 0. A signal gives 128 plus its number, so 143 for SIGTERM (15).
  return {
      {"endRun from the main line", {{{1, 0}, endRunStep}}, 0, "", false},
      {"endRun inside the trap routine",
       {{{1, 0}, armQuittingTrap}, {{2, 0}, raise62}},
       1,
       "",
       false},
      {"the main line running past its end", {{{1, 0}, [] {}}}, 0, "", false},
      {"fatal report", {{{1, 0}, raise62}}, 1, report, true},
      {"break", {{{1, 0}, breakStep}}, 130, "*Break*", true},
      {"ending signal", {{{1, 0}, sigtermStep}}, 128 + SIGTERM, "", false},
  };
}

TEST_F(EndingTest, EveryWayInRunsTheEndListsInOrderWithItsExitCode) {
  for (const EndingCase& c : endingCases()) {
    for (bool console : {false, true}) {
      // Each run needs empty output and freshly registered lists. SetUp also puts the console flag
      // back to false, so the flag is set after it.
      SetUp();
      CapturedEnding::console = console;
      EXPECT_EQ(runProgram(c.mainLine), c.exitCode) << c.name;
      std::string expected = c.beforeLists + "[close]";
      // The prompt belongs between the lists: the channels are closed before the wait for a key,
      // and the console is restored after it.
      if (console && c.promptOnConsole) expected += prompt;
      expected += "[restore]";
      EXPECT_EQ(output(), expected) << c.name << (console ? " on the console" : " redirected");
    }
  }
}

// Redirected standard output that the host refused turns only a finished run's 0 into 1.
TEST_F(EndingTest, LostStandardOutputMakesOnlyTheExitCode0A1) {
  for (const EndingCase& c : endingCases()) {
    SetUp();
    RunHooks hooks = CapturedEnding::hooks();
    hooks.standardOutputLost = [] { return true; };
    setRunHooks(hooks);
    // The rows with 0 now expect 1, while 1, 130 and 143 stay as they are.
    EXPECT_EQ(runProgram(c.mainLine), c.exitCode == 0 ? 1 : c.exitCode) << c.name;
    EXPECT_EQ(output(), c.beforeLists + "[close][restore]") << c.name;
  }
}

TEST_F(EndingTest, ABreakDiscardsTheKeysTypedAhead) {
  constexpr Step mainLine[] = {{{1, 0}, breakStep}};
  runProgram(mainLine);
  // The discard happens although the console flag is false here and no prompt follows.
  EXPECT_EQ(CapturedEnding::discards, 1);
  EXPECT_NE(errorNumber(), 0);
}

TEST_F(EndingTest, EveryListActionRunsInTheOrderOfRegistration) {
  atEndOfRun([] { CapturedEnding::output += "[second close]"; });
  atHandBack([] { CapturedEnding::output += "[second restore]"; });
  constexpr Step mainLine[] = {{{1, 0}, endRunStep}};
  runProgram(mainLine);
  EXPECT_EQ(output(), "[close][second close][restore][second restore]");
}

// Fails as closing the channels does when one cannot write its last block (the others are
// closed by then).
int closeAttempts;
void closeWithFailingChannel() {
  ++closeAttempts;
  CapturedEnding::output += "[rest closed, one fails]";
  raiseError(61);
}

TEST_F(EndingTest, AFailureWhileClosingIsReportedAndTheEndGoesOn) {
  // Drops the markers that SetUp registered, so that the failing action can be number 1 on its
  // list and the marker after it shows that the list went on.
  resetRunState();
  useCapturingHost();
  closeAttempts = 0;
  atEndOfRun(closeWithFailingChannel);
  atEndOfRun(closeChannels);
  atHandBack(restoreConsole);
  CapturedEnding::console = true;
  constexpr Step mainLine[] = {{{47, 0}, endRunStep}};
  EXPECT_EQ(runProgram(mainLine), 1);
  // The report names the place in the ending list, action 1, and not step 47 of the main line that
  // started the ending.
  std::string report = reportFor("Disk full", addressOf(RunningList::ending, {1, 0}));
  EXPECT_EQ(output(),
            "[rest closed, one fails]" + report + "[close]" + std::string(prompt) + "[restore]");
  EXPECT_EQ(errorNumber(), 61);
  EXPECT_EQ(closeAttempts, 1);
}

void alwaysFails() { raiseError(57); }

TEST_F(EndingTest, AFailingActionRunsOnceIsReportedOnceAndTheNextRuns) {
  // The fixture's close marker is action 1, so this one is action 2 and the report below is
  // expected at {2, 0}.
  atEndOfRun(alwaysFails);
  atEndOfRun([] { CapturedEnding::output += "[after]"; });
  constexpr Step mainLine[] = {{{1, 0}, endRunStep}};
  EXPECT_EQ(runProgram(mainLine), 1);
  EXPECT_NE(output().find("[after][restore]"), std::string::npos);
  std::string report = reportFor("Device I/O error", addressOf(RunningList::ending, {2, 0}));
  std::size_t reports = 0;
  // Each search starts one character past the last hit, so a repeated report would be counted too.
  for (std::size_t at = output().find(report); at != std::string::npos;
       at = output().find(report, at + 1))
    ++reports;
  EXPECT_EQ(reports, 1u);
}

TEST_F(EndingTest, AnEndingSignalDuringTheEndPromptEndsTheWaitWithItsCode) {
  CapturedEnding::console = true;
  CapturedEnding::duringKeyWait = [] { signalEnd(SIGHUP); };
  constexpr Step mainLine[] = {{{1, 0}, raise62}};
  // The fatal report alone would give 1; the signal replaces that with 128 + 1 = 129.
  EXPECT_EQ(runProgram(mainLine), 128 + SIGHUP);
  // The last 14 characters are "<key>" (5) and "[restore]" (9): the line break that normally
  // follows the key is missing, yet the hand-back list still runs.
  EXPECT_EQ(output().substr(output().size() - 14), "<key>[restore]");
}

TEST_F(EndingTest, AnEndingSignalIsActedOnBetweenSteps) {
  installSignalHandlers();
  RunHooks hooks = CapturedEnding::hooks();
  // These hooks let the run notice a waiting signal between two steps and end on it. std::raise
  // returns after the handler has run, so the signal is already waiting when step 1 returns.
  hooks.hostEventsWaiting = &signalsWaiting;
  hooks.actOnHostEvents = actOnWaitingSignals;
  hooks.endOnSignal = signalEnd;
  setRunHooks(hooks);
  // Static, because a lambda without captures cannot use an ordinary local variable; it is cleared
  // separately since a static keeps its value if the test is repeated.
  static bool secondRan;
  secondRan = false;
  constexpr Step mainLine[] = {{{1, 0}, [] { std::raise(SIGTERM); }},
                               {{2, 0}, [] { secondRan = true; }}};
  EXPECT_EQ(runProgram(mainLine), 128 + SIGTERM);
  EXPECT_FALSE(secondRan);
  EXPECT_EQ(output(), "[close][restore]");
  // Zero shows that the signal was taken when it was acted on and is not left for a later run.
  EXPECT_EQ(takeEndingSignal(), 0);
}

// A keyboard whose terminal is gone ends the run as a hang-up would; a signal that came first
// decides the exit code.
TEST_F(EndingTest, AHostHangUpEndsTheRunLikeSIGHUPUnlessASignalCameFirst) {
  installSignalHandlers();
  RunHooks hooks = CapturedEnding::hooks();
  hooks.endOnSignal = signalEnd;
  setRunHooks(hooks);
  constexpr Step hangUp[] = {{{1, 0}, [] { endAsOnSignal(SIGHUP); }}};
  EXPECT_EQ(runProgram(hangUp), 128 + SIGHUP);
  EXPECT_EQ(output(), "[close][restore]");

  // The second run needs its hooks and lists set again after the reset. SIGTERM is waiting when
  // the hang-up is reported, so the code is 143 and not 129.
  resetRunState();
  setRunHooks(hooks);
  atEndOfRun(closeChannels);
  atHandBack(restoreConsole);
  constexpr Step termThenHangUp[] = {{{1, 0}, [] {
                                        std::raise(SIGTERM);
                                        endAsOnSignal(SIGHUP);
                                      }}};
  EXPECT_EQ(runProgram(termThenHangUp), 128 + SIGTERM);
  EXPECT_EQ(takeEndingSignal(), 0);
}

// Without runProgram around it the exception reaches the caller, and both lists have already run
// by the time it is thrown.
TEST_F(EndingTest, EndingCalledDirectlyThrowsRunEndedWithTheExitCode) {
  try {
    breakRun();
    FAIL();
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.exitCode, 130);
  }
  EXPECT_EQ(output(), "*Break*[close][restore]");
}

// The bytes this process writes to its standard output while `body` runs.
std::string standardOutputOf(const std::function<void()>& body) {
  // Text buffered earlier must reach the real output first, or it would land in the capture.
  std::fflush(stdout);
  std::FILE* capture = std::tmpfile();
  if (capture == nullptr) throw std::runtime_error("no temporary file");
  struct Redirection {
    // Initialised before the constructor body runs, so it holds the original output. The
    // destructor puts that back even if the body throws, after flushing what is still buffered
    // into the capture.
    int saved = ::dup(1);
    explicit Redirection(std::FILE* to) { ::dup2(::fileno(to), 1); }
    ~Redirection() {
      std::fflush(stdout);
      ::dup2(saved, 1);
      ::close(saved);
    }
  };
  {
    Redirection redirection(capture);
    body();
  }
  std::string bytes;
  // The duplicated descriptor shares its file position with the capture, which therefore stands
  // behind the last byte written.
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) bytes.push_back(static_cast<char>(c));
  std::fclose(capture);
  return bytes;
}

// Until the tool is wired the ending has no console: nothing reaches the process's standard
// output. With only a writer set, the texts go through it and, standard input and output never
// taken for the console, no end prompt is shown. The lists run and the exit code holds either way.
TEST_F(EndingTest, WithoutAHostTheEndingWritesNothingAndNeverPrompts) {
  struct Case {
    const char* name;
    void (*step)();
    int exitCode;
    std::string written;  // through the writer, when one is set
  };
  const Case cases[] = {
      {"fatal report", raise62, 1,
       reportFor("Input past end of file", addressOf(RunningList::mainLine, {1, 0}))},
      {"break", breakStep, 130, "*Break*"},
  };
  for (bool writerSet : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (writerSet ? ", writer set" : ", no host"));
      // Also removes the hooks that SetUp installed, which leaves the run without a host unless a
      // writer is set below.
      resetRunState();
      CapturedEnding::output.clear();
      if (writerSet) setRunHooks(CapturedEnding::hooks(CapturedEnding::write, true));
      atEndOfRun(closeChannels);
      atHandBack(restoreConsole);
      const std::vector<Step> mainLine = {{{1, 0}, c.step}};
      int exitCode = -1;
      // Only the run itself is redirected; the checks come afterwards, so their failure messages
      // reach the real output.
      std::string toStandardOutput = standardOutputOf([&] { exitCode = runProgram(mainLine); });
      EXPECT_EQ(exitCode, c.exitCode);
      EXPECT_EQ(toStandardOutput, "");
      EXPECT_EQ(output(), writerSet ? c.written + "[close][restore]" : "[close][restore]");
    }
  }
}

TEST_F(EndingTest, AnEndingSignalWhileClosingSetsTheExitCodeAndTheListGoesOn) {
  // Runs after the fixture's close marker. It ends neither the list nor the hand-back, but turns
  // the 0 of endRun into 143.
  atEndOfRun([] { signalEnd(SIGTERM); });
  atEndOfRun([] { CapturedEnding::output += "[after]"; });
  constexpr Step mainLine[] = {{{1, 0}, endRunStep}};
  EXPECT_EQ(runProgram(mainLine), 128 + SIGTERM);
  EXPECT_EQ(output(), "[close][after][restore]");
}

int failingWrites;
void writeFailingTwice(std::string_view bytes) {
  // Raises before anything is appended, so a failed write leaves no trace. With 2 at the start,
  // the break text and the error report fail and later writes succeed.
  if (failingWrites-- > 0) raiseError(57);
  CapturedEnding::output.append(bytes);
}

TEST_F(EndingTest, AWriteThatFailsDuringTheEndIsReportedOnceAndTheEndGoesOn) {
  // "*Break*" cannot be written, nor the report of that failure; the lists still run.
  failingWrites = 2;
  setRunHooks(CapturedEnding::hooks(writeFailingTwice, true));
  constexpr Step mainLine[] = {{{1, 0}, breakStep}};
  // The failed write replaces the 130 of the break with 1.
  EXPECT_EQ(runProgram(mainLine), 1);
  EXPECT_EQ(output(), "[close][restore]");
}

TEST_F(EndingTest, AHandBackActionThatFailsIsReportedAndTheOthersStillRun) {
  // Second on the hand-back list after the fixture's marker. Its place is reported as 102, where
  // the second end-of-run action has 2.
  atHandBack([] { raiseError(25); });
  atHandBack([] { CapturedEnding::output += "[last]"; });
  constexpr Step mainLine[] = {{{1, 0}, endRunStep}};
  EXPECT_EQ(runProgram(mainLine), 1);
  EXPECT_EQ(output(), "[close][restore]" +
                          reportFor("Device fault", addressOf(RunningList::ending, {102, 0})) +
                          "[last]");
}

// Zero must not be mistaken for "no error": the exit code becomes 1, and the text is "Internal
// error" and not the message errorMessage gives for 0.
TEST_F(EndingTest, AnErrorNumberZeroRaisedWhileClosingIsStillReported) {
  atEndOfRun([] {
    static bool failed = false;
    if (!failed) {
      failed = true;
      raiseError(0);
    }
  });
  constexpr Step mainLine[] = {{{1, 0}, endRunStep}};
  EXPECT_EQ(runProgram(mainLine), 1);
  EXPECT_EQ(output(), "[close]" +
                          reportFor("Internal error", addressOf(RunningList::ending, {2, 0})) +
                          "[restore]");
}

}  // namespace
}  // namespace quill
