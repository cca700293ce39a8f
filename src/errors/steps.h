// The step machinery: the main line and the trap routine are lists of numbered steps.
// A raised error abandons its step; with a trap armed the trap routine runs, and
// resumeFailedStep runs the failed step again from its beginning.
#pragma once

#include <cstdint>
#include <span>

namespace quill {

// Names a step: the main line's step number (1 to 47), with `part` numbering the screen-line
// steps inside one step (0 for a plain step). Trap routine steps carry their own numbers.
struct StepLabel {
  int16_t number = 0;
  int16_t part = 0;
  friend bool operator==(StepLabel, StepLabel) = default;
};

using StepBody = void (*)();
struct Step {
  StepLabel label;
  StepBody body;
};
using StepList = std::span<const Step>;

// Runs `mainLine` from its first step until the run ends; gives the process exit code. Starts
// unarmed with no error; between steps it acts on a pending ending signal. Any other exception
// a step lets out is error 7 (out of memory) or 51.
int runProgram(StepList mainLine);

// Inside a step body: the step of the running list that comes next (default: the following one).
// A label with part 0 names the first part of its step; a label not in the list raises 51.
void continueWith(StepLabel label);

// The step being executed; a step that runs several steps inline (the filter's loop) keeps it
// current with enterStep so that a failure belongs to the right step.
StepLabel currentStep();
void enterStep(StepLabel label);

// Installs the trap routine; it stays installed until the run ends.
void armTrap(StepList trapRoutine);

// The number of the error being handled, 0 when none is.
int errorNumber();

// Clears the error and runs the failed step again; the main line goes on after it.
// Outside the trap routine it raises 20.
[[noreturn]] void resumeFailedStep();

}  // namespace quill
