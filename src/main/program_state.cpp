/*
 * Defines the shared program record and resets it with the filter's globals.
 */
#include "main/program_state.h"

#include "filter/filter.h"

namespace quill {

ProgramState program;

void resetProgramState() {
  program = ProgramState{};
  lineFeedCount = returnCount = blankCount = 0;
  currentChar.clear();
}

}  // namespace quill
