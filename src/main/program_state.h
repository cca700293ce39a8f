// The main program's globals: what the main line and the trap routine share, as one record with
// one reset. The filter's counters and currentChar are the filter's own (filter/filter.h), kept
// beside its block path; resetProgramState clears them too.
#pragma once

#include "values/text.h"

namespace quill {

struct ProgramState {
  Text inputName;        // typed at the first prompt
  Text outputName;       // typed at the second prompt
  Text sourceName;       // what channel #1 opens: inputName, its "old" form, or a name typed again
  Single renamePos = 0;  // length of inputName - 2: where "old" goes into sourceName
  Single inputSize = 0;
  Single outputSize = 0;
  Single removedTotal = 0;
  Single reductionPercent = 0;
  Text menuAnswer;  // the line typed at the not-found menu
};

extern ProgramState program;

// Sets every global of the main program, the filter's included, back to its start value (empty
// texts, zero numbers).
void resetProgramState();

}  // namespace quill
