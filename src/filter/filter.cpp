// The filter's steps as they are numbered, one byte at a time; where the kernel in use has a
// block path, the read of step 27 and the end test of step 31 hand the bytes to it.
#include "filter/filter.h"

#include <cassert>

#include "files/channels.h"
#include "filter/state.h"

namespace quill {
namespace {

bool inputBlockUsedUp() {
  const FileChannel* input = findChannel(inputChannel);
  return input != nullptr && input->bufferIndex == input->bufferFill;
}

// The steps from `step` (27 or 31) in bulk, where the kernel in use has a block path and both
// channels are block channels: gives the step the steps go on with (filterDone: the filter is
// done), or `step` itself where they go on one byte at a time.
int16_t fastForward(int16_t step) {
  if (activeKernel->blocks == nullptr) return step;
  FileChannel* input = blockChannel(inputChannel, ChannelMode::Input);
  FileChannel* output = blockChannel(outputChannel, ChannelMode::Output);
  if (input == nullptr || output == nullptr) return step;
  return activeKernel->blocks(step, *input, *output);
}

// Step 27. The input may end inside a blank run: that ends the run like a byte above 32 would,
// with nothing more to write.
int16_t readInBlankRun() {
  if (inputBlockUsedUp()) actOnHostEvents();
  if (atEnd(inputChannel) != 0) {
    currentChar.clear();
    return FilterStep::uncountRunEnd;
  }
  currentChar = readBytes(inputChannel, 1);
  return FilterStep::testRunByte;
}

// Step testEnd.
int16_t testTheEnd() {
  if (inputBlockUsedUp()) actOnHostEvents();
  if (atEnd(inputChannel) != 0) return filterDone;
  return FilterStep::readByte;
}

template <FilterStep::Label step>
void filterEntry() {
  runFilterFrom(step);
  continueWith(StepLabel{FilterStep::next, 0});
}

constexpr Step steps[] = {
    {{FilterStep::clearLineFeeds, 0}, [] { lineFeedCount = 0; }},
    {{FilterStep::clearBlanks, 0}, [] { blankCount = 0; }},
    {{FilterStep::clearReturns, 0}, [] { returnCount = 0; }},
    {{FilterStep::readByte, 0}, filterEntry<FilterStep::readByte>},
    {{FilterStep::testLineFeed, 0}, filterEntry<FilterStep::testLineFeed>},
    {{FilterStep::countLineFeed, 0}, filterEntry<FilterStep::countLineFeed>},
    {{FilterStep::dropLineFeed, 0}, filterEntry<FilterStep::dropLineFeed>},
    {{FilterStep::testReturn, 0}, filterEntry<FilterStep::testReturn>},
    {{FilterStep::countReturn, 0}, filterEntry<FilterStep::countReturn>},
    {{FilterStep::dropReturn, 0}, filterEntry<FilterStep::dropReturn>},
    {{FilterStep::testBlank, 0}, filterEntry<FilterStep::testBlank>},
    {{FilterStep::writeBlank, 0}, filterEntry<FilterStep::writeBlank>},
    {{FilterStep::countRunByte, 0}, filterEntry<FilterStep::countRunByte>},
    {{FilterStep::readInBlankRun, 0}, filterEntry<FilterStep::readInBlankRun>},
    {{FilterStep::testRunByte, 0}, filterEntry<FilterStep::testRunByte>},
    {{FilterStep::uncountRunEnd, 0}, filterEntry<FilterStep::uncountRunEnd>},
    {{FilterStep::writeByte, 0}, filterEntry<FilterStep::writeByte>},
    {{FilterStep::testEnd, 0}, filterEntry<FilterStep::testEnd>},
};

}  // namespace

StepList filterSteps() { return steps; }

void runFilterFrom(FilterStep::Label entry) {
  // Each step below sets the next; any other number would never leave the loop.
  assert(entry >= FilterStep::readByte && entry <= FilterStep::testEnd);
  int16_t step = entry;
  const Text lineFeedText(1, lineFeed);
  const Text returnText(1, carriageReturn);
  const Text blankText(1, blank);
  while (step != filterDone) {
    enter(step);
    if (step == FilterStep::readInBlankRun || step == FilterStep::testEnd) {
      const int16_t next = fastForward(step);
      if (next != step) {
        step = next;
        continue;
      }
    }
    switch (step) {
      case FilterStep::readByte:
        currentChar = readBytes(inputChannel, 1);
        step = FilterStep::testLineFeed;
        break;
      case FilterStep::testLineFeed:
        step = currentChar == lineFeedText ? FilterStep::countLineFeed : FilterStep::testReturn;
        break;
      case FilterStep::countLineFeed:
        lineFeedCount = lineFeedCount + 1;
        step = FilterStep::dropLineFeed;
        break;
      case FilterStep::dropLineFeed:
        currentChar.clear();
        step = FilterStep::testReturn;
        break;
      case FilterStep::testReturn:
        step = currentChar == returnText ? FilterStep::countReturn : FilterStep::testBlank;
        break;
      case FilterStep::countReturn:
        returnCount = returnCount + 1;
        step = FilterStep::dropReturn;
        break;
      case FilterStep::dropReturn:
        currentChar.clear();
        step = FilterStep::testBlank;
        break;
      case FilterStep::testBlank:
        step = currentChar == blankText ? FilterStep::writeBlank : FilterStep::writeByte;
        break;
      case FilterStep::writeBlank:
        writeText(outputChannel, currentChar);
        step = FilterStep::countRunByte;
        break;
      case FilterStep::countRunByte:
        blankCount = blankCount + 1;
        step = FilterStep::readInBlankRun;
        break;
      case FilterStep::readInBlankRun:
        step = readInBlankRun();
        break;
      case FilterStep::testRunByte:
        step = compareTexts(blankText, currentChar) >= 0 ? FilterStep::countRunByte
                                                         : FilterStep::uncountRunEnd;
        break;
      case FilterStep::uncountRunEnd:
        blankCount = blankCount - 1;
        step = FilterStep::writeByte;
        break;
      case FilterStep::writeByte:
        writeText(outputChannel, currentChar);
        step = FilterStep::testEnd;
        break;
      case FilterStep::testEnd:
        step = testTheEnd();
        break;
    }
  }
}

}  // namespace quill
