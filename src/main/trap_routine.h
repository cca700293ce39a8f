// The trap routine: a missing input file (53) offers the retry menu; every other error ends the run
// on "Unrecoverable error--" and the credits.
#pragma once

#include "errors/steps.h"
#include "values/text.h"

namespace quill {

extern Text menuAnswer;  // the line typed at the not-found menu

StepList trapRoutineSteps();

}  // namespace quill
