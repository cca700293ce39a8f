#include "main/program_state.h"

#include "main/filter.h"

namespace quill {

ProgramState program;

void resetProgramState() {
  program = ProgramState{};
  lineFeedCount = returnCount = blankCount = 0;
  currentChar.clear();
}

}  // namespace quill
