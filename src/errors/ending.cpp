#include "errors/ending.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "errors/error_trap.h"
#include "errors/errors.h"

namespace quill {

namespace {

constexpr int exitFinished = 0;
constexpr int exitFailed = 1;
constexpr int exitBreak = 130;
constexpr int noResume = 19;
// A failing end-of-run action is run again after its report (what failed has been released);
// past this many failures in a row it is given up. 255 channels can each fail once.
constexpr int maxFailuresPerAction = 256;

constexpr std::string_view lineBreak = "\r\n";
constexpr std::string_view endPrompt = "Hit any key to return to system";
constexpr std::string_view breakText = "*Break*";

void writeToFd1(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(1, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}
bool neverConsole() { return false; }
void noKeyToWaitFor() {}
void noKeysToDiscard() {}

const EndingHost defaultHost{writeToFd1, neverConsole, noKeyToWaitFor, noKeysToDiscard};
EndingHost host = defaultHost;

std::vector<EndAction> endOfRunList;
std::vector<EndAction> handBackList;

// Thrown by an ending entered while the run is already ending (an ending signal during the end
// prompt, say): the common end goes on with its next stage and exits with `exitCode`.
struct EndingInterrupted {
  int exitCode;
};

void write(std::string_view bytes) { host.writeStandardOutput(bytes); }

// Reports an error raised while the run ends; the end goes on.
void reportDuringEnd(int number) {
  recordRaisedError(number);
  write(fatalReportText());
}

// Runs `list` in order; gives the exit code, changed by failures and nested endings.
int runEndList(const std::vector<EndAction>& list, uint16_t placeBase, int exitCode) {
  int failures = 0;
  for (std::size_t i = 0; i < list.size();) {
    enterEndingPlace(StepLabel{static_cast<int16_t>(placeBase + i + 1), 0});
    try {
      list[i]();
      ++i;
      failures = 0;
      continue;
    } catch (const RunTimeError& error) {
      reportDuringEnd(error.number);
    } catch (const std::bad_alloc&) {
      reportDuringEnd(7);
    } catch (const EndingInterrupted& interrupted) {
      exitCode = interrupted.exitCode;
      ++i;
      continue;
    }
    exitCode = exitFailed;
    if (++failures >= maxFailuresPerAction) {
      ++i;
      failures = 0;
    }
  }
  return exitCode;
}

[[noreturn]] void commonEnd(int exitCode, bool mayPrompt) {
  errorTrap.ending = true;
  errorTrap.inTrap = true;
  exitCode = runEndList(endOfRunList, 0, exitCode);
  if (mayPrompt && errorTrap.errorNumber != 0 && host.bothConsole()) {
    try {
      write(lineBreak);
      write(endPrompt);
      host.discardAndWaitForKey();
      write(lineBreak);
    } catch (const EndingInterrupted& interrupted) {
      exitCode = interrupted.exitCode;
    } catch (const RunTimeError& error) {
      reportDuringEnd(error.number);
      exitCode = exitFailed;
    }
  }
  exitCode = runEndList(handBackList, 100, exitCode);
  throw RunEnded{exitCode};
}

}  // namespace

void atEndOfRun(EndAction action) { endOfRunList.push_back(action); }
void atHandBack(EndAction action) { handBackList.push_back(action); }

void setEndingHost(const EndingHost& newHost) {
  host.writeStandardOutput =
      newHost.writeStandardOutput ? newHost.writeStandardOutput : defaultHost.writeStandardOutput;
  host.bothConsole = newHost.bothConsole ? newHost.bothConsole : defaultHost.bothConsole;
  host.discardAndWaitForKey = newHost.discardAndWaitForKey ? newHost.discardAndWaitForKey
                                                           : defaultHost.discardAndWaitForKey;
  host.discardTypedKeys =
      newHost.discardTypedKeys ? newHost.discardTypedKeys : defaultHost.discardTypedKeys;
}

void endRun() {
  if (errorTrap.ending) throw EndingInterrupted{exitFailed};
  int exitCode = errorTrap.inTrap ? exitFailed : exitFinished;
  errorTrap.errorNumber = 0;
  commonEnd(exitCode, true);
}

void endOfProgram() {
  if (errorTrap.inTrap && !errorTrap.ending) raiseError(noResume);
  endRun();
}

void breakRun() {
  if (errorTrap.ending) throw EndingInterrupted{exitBreak};
  host.discardTypedKeys();
  errorTrap.errorNumber = breakMarker;
  write(breakText);
  commonEnd(exitBreak, true);
}

void fatalReport() {
  write(fatalReportText());
  if (errorTrap.ending) throw EndingInterrupted{exitFailed};
  commonEnd(exitFailed, true);
}

void signalEnd(int signalNumber) {
  if (errorTrap.ending) throw EndingInterrupted{128 + signalNumber};
  errorTrap.errorNumber = breakMarker;
  commonEnd(128 + signalNumber, false);
}

std::string fatalReportText() {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", errorTrap.errorAddress.segment,
                errorTrap.errorAddress.offset);
  std::string report(lineBreak);
  report += errorMessage(errorTrap.errorNumber);
  report += " in line ";
  report += std::to_string(stepLine);
  report += " of module ";
  report += moduleName;
  report += " at address ";
  report += address;
  report += lineBreak;
  return report;
}

void resetRunState() {
  errorTrap = ErrorTrap{};
  endOfRunList.clear();
  handBackList.clear();
  host = defaultHost;
}

}  // namespace quill
