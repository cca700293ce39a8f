// Every ending of a run in a real process: exit codes, the bytes on standard output, the end
// prompt shown only when both standard streams are the console, and the signals.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "driver_process.h"
#include "errors/error_trap.h"

namespace quill {
namespace {

using testing::DriverProcess;
using testing::DriverStreams;

// Takes the address from addressOf instead of a fixed text, so the expectation follows the
// numbering of the steps. Two four-digit hex fields and the colon make nine characters.
std::string reportFor(std::string_view message, RunningList list, StepLabel label) {
  ErrorAddress place = addressOf(list, label);
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", place.segment, place.offset);
  return "\r\n" + std::string(message) + " in line 0 of module QUIL2    at address " + address +
         "\r\n";
}

constexpr DriverStreams redirected{false, false};
constexpr DriverStreams console{true, true};
constexpr std::string_view endLists = "[end-of-run][hand-back]";

// What the driver scenario of the same name must produce. The output is split around the
// end-of-run list because the console test puts the end prompt between that list and the hand-back
// mark.
struct Scenario {
  const char* name;
  int exitCode;
  std::string beforeLists;  // standard output before the end-of-run list
  std::string endOfRun = "[end-of-run]";
  bool prompts = false;  // on the console, the end prompt comes after the end-of-run list
};

// "trap-quit" exits with 1 but writes no report and shows no prompt, since its trap routine ends
// the run itself. "close-fails" exits with 1 although its steps finish, and the failure is placed
// at ending {1, 0}, the first end-of-run action.
std::vector<Scenario> scenarios() {
  return {
      {"finish", 0, "run;"},
      {"run-off-end", 0, "run;"},
      {"trap-quit", 1, "trap;"},
      {"fatal-before-arm", 1, reportFor("Input past end of file", RunningList::mainLine, {1, 0}),
       "[end-of-run]", true},
      {"fail-in-trap", 1, "trap;" + reportFor("Disk full", RunningList::trapRoutine, {2, 0}),
       "[end-of-run]", true},
      {"no-resume", 1, "trap;" + reportFor("No RESUME", RunningList::trapRoutine, {1, 0}),
       "[end-of-run]", true},
      {"break", 130, "typed*Break*", "[end-of-run]", true},
      {"close-fails", 1, "run;",
       "[close fails]" + reportFor("Disk full", RunningList::ending, {1, 0}) +
           "[end-of-run][other closed]",
       true},
  };
}

TEST(EndingProcess, RedirectedStreamsGetTheBytesAndTheExitCodeOfEachEnding) {
  for (const Scenario& s : scenarios()) {
    DriverProcess driver(ENDING_DRIVER, {s.name}, redirected);
    DriverProcess::Ending ending = driver.waitForEnd();
    ASSERT_TRUE(ending.exited) << s.name;
    EXPECT_EQ(ending.exitCode, s.exitCode) << s.name;
    EXPECT_EQ(ending.standardOutput, s.beforeLists + s.endOfRun + "[hand-back]") << s.name;
  }
}

TEST(EndingProcess, OnTheConsoleAFailedRunWaitsForAKeyAtTheEndPrompt) {
  for (const Scenario& s : scenarios()) {
    DriverProcess driver(ENDING_DRIVER, {s.name}, console);
    if (s.prompts) {
      // The key may be typed only now: the driver discards earlier input before it writes this
      // line.
      ASSERT_TRUE(driver.waitForError("waiting-for-key")) << s.name;
      driver.typeOnConsole("x");
    }
    DriverProcess::Ending ending = driver.waitForEnd();
    ASSERT_TRUE(ending.exited) << s.name;
    EXPECT_EQ(ending.exitCode, s.exitCode) << s.name;
    std::string prompt = s.prompts ? "\r\nHit any key to return to system\r\n" : "";
    EXPECT_EQ(ending.standardOutput, s.beforeLists + s.endOfRun + prompt + "[hand-back]") << s.name;
  }
}

TEST(EndingProcess, NoEndPromptWhenEitherStreamIsRedirected) {
  // Both scenarios do show the prompt when both streams are the console, so its absence here comes
  // from the one redirected stream.
  for (DriverStreams streams : {DriverStreams{true, false}, DriverStreams{false, true}}) {
    for (const char* name : {"fatal-before-arm", "break"}) {
      DriverProcess driver(ENDING_DRIVER, {name}, streams);
      DriverProcess::Ending ending = driver.waitForEnd();
      ASSERT_TRUE(ending.exited) << name;
      EXPECT_EQ(ending.standardOutput.find("Hit any key"), std::string::npos) << name;
      EXPECT_NE(ending.standardOutput.find(endLists), std::string::npos) << name;
    }
  }
}

TEST(EndingProcess, EndingSignalsRunTheEndListsAndExitWith128PlusTheSignal) {
  // SIGINT is 2 and gives 130, the code a break gives too, so the output without *Break* is what
  // tells them apart. SIGTERM is 15 and gives 143.
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    for (DriverStreams streams : {redirected, console}) {
      DriverProcess driver(ENDING_DRIVER, {"wait-for-signal"}, streams);
      // The driver installs its handlers before its first step writes this line; a signal sent
      // earlier could kill it outright.
      ASSERT_TRUE(driver.waitForError("ready")) << signalNumber;
      driver.sendSignal(signalNumber);
      DriverProcess::Ending ending = driver.waitForEnd();
      ASSERT_TRUE(ending.exited) << signalNumber;
      EXPECT_EQ(ending.exitCode, 128 + signalNumber);
      EXPECT_EQ(ending.standardOutput, endLists) << "no *Break* and no end prompt";
    }
  }
}

// The driver raises the signal in its own step. The output is the restore mark alone: neither end
// list runs when a crash signal ends the process.
TEST(EndingProcess, CrashSignalsRestoreTheTerminalAndDieByTheSignal) {
  for (int signalNumber : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) {
    DriverProcess driver(ENDING_DRIVER, {"crash", std::to_string(signalNumber)}, redirected);
    DriverProcess::Ending ending = driver.waitForEnd();
    EXPECT_FALSE(ending.exited) << signalNumber;
    EXPECT_EQ(ending.signalNumber, signalNumber);
    EXPECT_EQ(ending.standardOutput, "[restored]") << signalNumber;
  }
}

}  // namespace
}  // namespace quill
