#include "filter/state.h"

#include "files/channels.h"

namespace quill {

uint64_t lineFeedCount = 0;
uint64_t returnCount = 0;
uint64_t blankCount = 0;
Text currentChar;
FilterRules stepRules = FilterRules::compact;
StepsMarkup stepsMarkup;

void useFilterRules(FilterRules rules) { stepRules = rules; }
FilterRules filterRulesInUse() { return stepRules; }

void enter(int16_t step) { enterStep(StepLabel{step, 0}); }

void setCurrentCharAnew(int last) {
  if (last < 0) {
    currentChar.clear();
  } else {
    currentChar.assign(1, static_cast<char>(last));
  }
}

void leaveState(FileChannel& input, const char* inAt, FileChannel& output, char* outAt,
                FilterCounts counts, int last) {
  input.bufferIndex = static_cast<uint16_t>(inAt - input.buffer.data());
  output.bufferIndex = static_cast<uint16_t>(outAt - output.buffer.data());
  lineFeedCount = counts.lineFeeds;
  returnCount = counts.returns;
  blankCount = counts.blanks + (counts.inBlankRun ? 1 : 0);
  setCurrentChar(last);
}

}  // namespace quill
