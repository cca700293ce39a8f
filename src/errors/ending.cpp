#include "errors/ending.h"

#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "errors/error_trap.h"
#include "errors/errors.h"
#include "host/run_hooks.h"

namespace quill {

namespace {

constexpr int exitFinished = 0;
constexpr int exitFailed = 1;
constexpr int exitBreak = 130;

constexpr std::string_view lineBreak = "\r\n";
constexpr std::string_view endPrompt = "Hit any key to return to system";
constexpr std::string_view breakText = "*Break*";

std::vector<EndAction> endOfRunList;
std::vector<EndAction> handBackList;

// Thrown by an ending entered while the run is already ending (an ending signal during the end
// prompt, say): the common end goes on with its next stage and exits with `exitCode`.
struct EndingInterrupted {
  int exitCode;
};

int endingExitCode = exitFinished;

void writeOutput(std::string_view bytes) { runHooks().writeStandardOutput(bytes); }

// Runs one stage of the ending. A nested ending only changes the exit code; a raised error is
// given back (its number, else 0) so that it can be reported and the end can go on.
template <typename Stage>
int runGuarded(Stage stage) {
  try {
    stage();
    return 0;
  } catch (const RunTimeError& error) {
    return error.number >= 1 && error.number <= 255 ? error.number : internalError;
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  } catch (const std::exception&) {
    return internalError;
  } catch (const EndingInterrupted& interrupted) {
    endingExitCode = interrupted.exitCode;
    return 0;
  }
}

// Reports an error raised while the run ends; an error raised by the report itself is dropped.
void reportDuringEnd(int number) {
  recordRaisedError(number);
  endingExitCode = exitFailed;
  runGuarded([] { writeOutput(fatalReportText()); });
}

void writeDuringEnd(std::string_view bytes) {
  if (int number = runGuarded([bytes] { writeOutput(bytes); })) reportDuringEnd(number);
}

// From here on nothing is trapped and nothing returns the run to its steps.
void beginEnding(int exitCode) {
  if (errorTrap.ending) throw EndingInterrupted{exitCode};
  errorTrap.ending = true;
  errorTrap.inTrap = true;
  endingExitCode = exitCode;
}

// Each action runs once; a failing one is reported and the list goes on. Closing the channels
// closes them all before it raises, so nothing needs a second run.
void runEndList(const std::vector<EndAction>& list, int placeBase) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    enterEndingPlace(StepLabel{static_cast<int16_t>(placeBase + static_cast<int>(i) + 1), 0});
    if (int number = runGuarded(list[i])) reportDuringEnd(number);
  }
}

void promptAndWait() {
  writeOutput(lineBreak);
  writeOutput(endPrompt);
  runHooks().discardAndWaitForKey();
  writeOutput(lineBreak);
}

[[noreturn]] void commonEnd(bool mayPrompt) {
  runEndList(endOfRunList, 0);
  if (mayPrompt && errorTrap.errorNumber != 0) {
    int number = runGuarded([] {
      if (runHooks().bothConsole()) promptAndWait();
    });
    if (number != 0) reportDuringEnd(number);
  }
  runEndList(handBackList, 100);
  // Asked only now: the hand-back writes what is still held of the transcript.
  if (endingExitCode == exitFinished && runHooks().standardOutputLost())
    endingExitCode = exitFailed;
  throw RunEnded{endingExitCode};
}

}  // namespace

void atEndOfRun(EndAction action) { endOfRunList.push_back(action); }
void atHandBack(EndAction action) { handBackList.push_back(action); }

void endRun() {
  beginEnding(errorTrap.inTrap ? exitFailed : exitFinished);
  errorTrap.errorNumber = 0;
  commonEnd(true);
}

void endOfProgram() {
  if (errorTrap.inTrap && !errorTrap.ending) raiseError(noResume);
  endRun();
}

void breakRun() {
  beginEnding(exitBreak);
  errorTrap.errorNumber = breakMarker;
  if (int number = runGuarded(runHooks().discardTypedKeys)) reportDuringEnd(number);
  writeDuringEnd(breakText);
  commonEnd(true);
}

void fatalReport() {
  bool nested = errorTrap.ending;
  if (nested) writeDuringEnd(fatalReportText());
  beginEnding(exitFailed);
  writeDuringEnd(fatalReportText());
  commonEnd(true);
}

void signalEnd(int signalNumber) {
  beginEnding(128 + signalNumber);
  errorTrap.errorNumber = breakMarker;
  commonEnd(false);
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
  setRunHooks({});
}

}  // namespace quill
