// The filter's steps as they are numbered, one byte at a time; where the kernel in use has a
// block path, the read of step 27 and the end test of step 31 hand the bytes to it.
#include "filter/filter.h"

#include "files/channels.h"
#include "filter/state.h"

namespace quill {
namespace {

constexpr int16_t filterDone = 0;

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
  if (inputBlockUsedUp()) signalHooks.actOnSignal();
  if (atEnd(inputChannel) != 0) {
    currentChar.clear();
    return 29;
  }
  currentChar = readBytes(inputChannel, 1);
  return 28;
}

// Step 31.
int16_t testTheEnd() {
  if (inputBlockUsedUp()) signalHooks.actOnSignal();
  return atEnd(inputChannel) != 0 ? filterDone : 17;
}

template <int16_t step>
void filterEntry() {
  runFilterFrom(step);
  continueWith(StepLabel{32, 0});
}

constexpr Step steps[] = {
    {{14, 0}, [] { lineFeedCount = 0; }}, {{15, 0}, [] { blankCount = 0; }},
    {{16, 0}, [] { returnCount = 0; }},   {{17, 0}, filterEntry<17>},
    {{18, 0}, filterEntry<18>},           {{19, 0}, filterEntry<19>},
    {{20, 0}, filterEntry<20>},           {{21, 0}, filterEntry<21>},
    {{22, 0}, filterEntry<22>},           {{23, 0}, filterEntry<23>},
    {{24, 0}, filterEntry<24>},           {{25, 0}, filterEntry<25>},
    {{26, 0}, filterEntry<26>},           {{27, 0}, filterEntry<27>},
    {{28, 0}, filterEntry<28>},           {{29, 0}, filterEntry<29>},
    {{30, 0}, filterEntry<30>},           {{31, 0}, filterEntry<31>},
};

}  // namespace

StepList filterSteps() { return steps; }

void runFilterFrom(int16_t step) {
  const Text lineFeedText(1, lineFeed);
  const Text returnText(1, carriageReturn);
  const Text blankText(1, blank);
  while (step != filterDone) {
    enter(step);
    if (step == 27 || step == 31) {
      const int16_t next = fastForward(step);
      if (next != step) {
        step = next;
        continue;
      }
    }
    switch (step) {
      case 17:
        currentChar = readBytes(inputChannel, 1);
        step = 18;
        break;
      case 18:
        step = currentChar == lineFeedText ? 19 : 21;
        break;
      case 19:
        lineFeedCount = lineFeedCount + 1;
        step = 20;
        break;
      case 20:
        currentChar.clear();
        step = 21;
        break;
      case 21:
        step = currentChar == returnText ? 22 : 24;
        break;
      case 22:
        returnCount = returnCount + 1;
        step = 23;
        break;
      case 23:
        currentChar.clear();
        step = 24;
        break;
      case 24:
        step = currentChar == blankText ? 25 : 30;
        break;
      case 25:
        writeText(outputChannel, currentChar);
        step = 26;
        break;
      case 26:
        blankCount = blankCount + 1;
        step = 27;
        break;
      case 27:
        step = readInBlankRun();
        break;
      case 28:
        step = compareTexts(blankText, currentChar) >= 0 ? 26 : 29;
        break;
      case 29:
        blankCount = blankCount - 1;
        step = 30;
        break;
      case 30:
        writeText(outputChannel, currentChar);
        step = 31;
        break;
      case 31:
        step = testTheEnd();
        break;
    }
  }
}

}  // namespace quill
