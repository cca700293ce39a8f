/*
 * Holds the state the filter's steps share, and stores a bulk path's positions and counts back
 * into it when that path stops.
 */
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
  // Zero is a byte like the others: a NUL gives a text of length one.
  if (last < 0) {
    currentChar.clear();
  } else {
    currentChar.assign(1, static_cast<char>(last));
  }
}

void leaveState(FileChannel& input, const char* inAt, FileChannel& output, char* outAt,
                FilterCounts counts, int last) {
  commitCursor(input, inAt);
  commitCursor(output, outAt);
  lineFeedCount = counts.lineFeeds;
  returnCount = counts.returns;
  // Mirrors countsOnEntry: blankCount 5 inside a run enters as 4, and 3 more dropped bytes leave 7
  // + 1 = 8.
  blankCount = counts.blanks + (counts.inBlankRun ? 1 : 0);
  setCurrentChar(last);
}

}  // namespace quill
