// The main line: the tool from its intro screen to the credits, as a list of numbered steps over
// the main program's globals (shared with the trap routine).
#pragma once

#include "errors/steps.h"
#include "values/text.h"

namespace quill {

extern Text inputName;    // typed at the first prompt
extern Text outputName;   // typed at the second prompt
extern Text sourceName;   // what channel #1 opens: inputName, its "old" form, or a name typed again
extern Single renamePos;  // length of inputName - 2: where "old" goes into sourceName
extern Single inputSize;
extern Single outputSize;
extern Single removedTotal;
extern Single reductionPercent;

// The main line's 47 steps, with the screen-line steps of 3 to 6 and 46 as parts.
StepList mainLineSteps();

// Sets every global of the main program back to its start value (empty texts, zero numbers).
void resetMainProgram();

}  // namespace quill
