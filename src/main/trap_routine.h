// The trap routine: a missing input file (53) offers the retry menu; every other error ends the run
// on "Unrecoverable error--" and the credits.
#pragma once

#include "errors/steps.h"

namespace quill {

// The trap routine's steps by number: where the choice by error number and the menu's answer
// go on, and the screens whose lines are parts of one step.
struct TrapStep {
  enum : int16_t {
    chooseByError = 1,
    clearNotFoundScreen = 2,
    notFoundScreen = 3,
    askChoice = 4,
    followChoice = 5,
    clearReentryScreen = 6,
    reentryScreen = 7,
    resumeFailedStep = 8,
    clearQuitScreen = 9,
    quitCredits = 10,
    quitEndRun = 11,
    clearUnrecoverableScreen = 12,
    printUnrecoverable = 13,
    unrecoverableCredits = 14,
    unrecoverableEndRun = 15,
  };
};

StepList trapRoutineSteps();

}  // namespace quill
