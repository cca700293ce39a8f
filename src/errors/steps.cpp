#include "errors/steps.h"

#include <exception>
#include <new>

#include "errors/ending.h"
#include "errors/error_trap.h"
#include "errors/errors.h"
#include "host/run_hooks.h"

namespace quill {

ErrorTrap errorTrap;

namespace {

// The fatal report prints a place as two numbers, segment:offset; any pair will do that names one
// place and always the same one. One segment stands for all of the code. Each list's offsets
// start at a base of its own and each step takes offsetsPerStep of them, 2 a screen-line part
// (no step has 64 parts), so that the main line's 47 steps end before the trap routine's base and
// the trap routine's 15 before the ending's. The main line's base is not 0 so that no place
// prints as offset 0000.
constexpr uint16_t codeSegment = 0x1E2A;
constexpr uint16_t mainLineBase = 0x0040;
constexpr uint16_t trapRoutineBase = 0x2000;
constexpr uint16_t endingBase = 0x3000;
constexpr uint16_t offsetsPerStep = 0x80;
static_assert(mainLineBase + 48 * offsetsPerStep <= trapRoutineBase);

struct Runner {
  StepList mainLine;
  StepList list;  // the running list
  RunningList kind = RunningList::mainLine;
  std::size_t next = 0;  // index in `list` of the step that runs after the current one
  StepLabel current;
};
Runner runner;

// Thrown by resumeFailedStep: leaves the trap routine for the failed step of the main line.
struct LeaveTrapRoutine {};

// The entry of `label`; a label with part 0 also stands for the first part of its step.
std::size_t indexOf(StepList list, StepLabel label) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].label == label) return i;
  if (label.part == 0)
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].label.number == label.number) return i;
  return list.size();
}

void startList(StepList list, RunningList kind, std::size_t index) {
  runner.list = list;
  runner.kind = kind;
  runner.next = index;
}

void runSteps() {
  while (runner.next < runner.list.size()) {
    const Step& step = runner.list[runner.next];
    runner.current = step.label;
    ++runner.next;
    step.body();
    actOnHostEvents();
  }
}

// An error left its step: trap entry, or the fatal report when it cannot be trapped.
void takeRaisedError(int number) {
  recordRaisedError(number);
  if (errorTrap.inTrap || !errorTrap.trapArmed) fatalReport();
  errorTrap.failedStep = runner.current;
  errorTrap.inTrap = true;
  startList(errorTrap.trapRoutine, RunningList::trapRoutine, 0);
}

void resumeMainLine() {
  std::size_t index = indexOf(runner.mainLine, errorTrap.failedStep);
  startList(runner.mainLine, RunningList::mainLine, index);
  runner.current = errorTrap.failedStep;
  // A failed step that is no entry of the main line cannot be run again: that is fatal.
  if (index == runner.mainLine.size()) {
    errorTrap.inTrap = true;
    takeRaisedError(internalError);
  }
}

}  // namespace

int runProgram(StepList mainLine) {
  errorTrap = ErrorTrap{};
  runHooks().loadFloatingPointSettings();
  runner = Runner{mainLine, mainLine, RunningList::mainLine, 0, StepLabel{}};
  try {
    for (;;) {
      try {
        runSteps();
        endOfProgram();
      } catch (const RunTimeError& error) {
        takeRaisedError(error.number);
      } catch (const LeaveTrapRoutine&) {
        resumeMainLine();
      } catch (const std::bad_alloc&) {
        takeRaisedError(outOfMemory);
      } catch (const std::exception&) {
        takeRaisedError(internalError);
      }
    }
  } catch (const RunEnded& ended) {
    return ended.exitCode;
  }
}

void continueWith(StepLabel label) {
  std::size_t index = indexOf(runner.list, label);
  if (index == runner.list.size()) raiseError(internalError);
  runner.next = index;
}

StepLabel currentStep() { return runner.current; }

void enterStep(StepLabel label) { runner.current = label; }

void armTrap(StepList trapRoutine) {
  errorTrap.trapRoutine = trapRoutine;
  errorTrap.trapArmed = true;
}

int errorNumber() { return errorTrap.errorNumber; }

void resumeFailedStep() {
  errorTrap.errorNumber = 0;
  if (!errorTrap.inTrap || errorTrap.ending) raiseError(resumeWithoutError);
  errorTrap.inTrap = false;
  throw LeaveTrapRoutine{};
}

ErrorAddress addressOf(RunningList list, StepLabel label) {
  uint16_t base = list == RunningList::mainLine      ? mainLineBase
                  : list == RunningList::trapRoutine ? trapRoutineBase
                                                     : endingBase;
  auto offset = static_cast<uint16_t>(base + static_cast<uint16_t>(label.number) * offsetsPerStep +
                                      static_cast<uint16_t>(label.part) * 2u);
  return ErrorAddress{codeSegment, offset};
}

void enterEndingPlace(StepLabel label) {
  runner.kind = RunningList::ending;
  runner.current = label;
}

void recordRaisedError(int number) {
  if (number < 1 || number > 255) number = internalError;
  errorTrap.errorNumber = static_cast<uint16_t>(number);
  errorTrap.errorAddress = addressOf(runner.kind, runner.current);
}

}  // namespace quill
