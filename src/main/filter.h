// The blank and line-break filter: copies channel #1 to channel #2, dropping every carriage
// return and line feed and the bytes of code 0 to 32 that follow a blank; main line steps 14-31.
#pragma once

#include <cstdint>

#include "errors/steps.h"
#include "errors/text.h"

namespace quill {

extern Single lineFeedCount;  // line feeds dropped outside blank runs
extern Single returnCount;    // carriage returns dropped outside blank runs
extern Single blankCount;     // bytes dropped inside blank runs
extern Text currentChar;      // the byte last read, or empty after a dropped line break

// Steps {14,0} to {31,0}. 14-16 clear the counters; entry k of 17-31 runs the filter from step k
// until atEnd(1) reports the end and then continues with {32,0}.
StepList filterSteps();

// Runs the filter from step `step` (17 to 31) and returns when atEnd(1) ends it at step 31.
// Keeps currentStep on the step whose operation may fail; raises what the channels raise.
void runFilterFrom(int16_t step);

}  // namespace quill
