// The filter's steps as they are numbered, one byte at a time; where the kernel in use has a
// block path, the read of step 27 and the end test of step 31 hand the bytes to it.
#include "filter/filter.h"

#include <algorithm>
#include <cassert>

#include "files/channels.h"
#include "filter/engine.h"
#include "filter/state.h"

namespace quill {
namespace {

bool inputBlockUsedUp() {
  const FileChannel* input = findChannel(inputChannel);
  if (input == nullptr) return false;
  const ReadCursor read = readCursor(*input);
  return read.at == read.end;
}

int16_t markupFastForward(int16_t step, FileChannel& input, FileChannel& output);

// The steps from `step` (27 or 31) in bulk, where the kernel in use has a block path and both
// channels are block channels: gives the step the steps go on with (filterDone: the filter is
// done), or `step` itself where they go on one byte at a time.
int16_t fastForward(int16_t step) {
  if (activeKernel->blocks == nullptr) return step;
  FileChannel* input = blockChannel(inputChannel, ChannelMode::Input);
  FileChannel* output = blockChannel(outputChannel, ChannelMode::Output);
  if (input == nullptr || output == nullptr) return step;
  if (stepRules == FilterRules::safe) return markupFastForward(step, *input, *output);
  return activeKernel->blocks(step, *input, *output);
}

}  // namespace

bool markupByteAfterFullBlock(MarkupRun& r, const std::size_t* written) {
  const char byte = *r.in;
  const auto code = static_cast<unsigned char>(byte);
  if (r.engine.ctrlZEndsData && byte == ctrlZ) return false;
  ++r.in;
  r.moved = true;
  r.last = code;
  FilterCounts& counts = r.engine.counts;
  const int kept = markupByteKept(code, counts, r.engine.markup);
  if (kept < 0) return true;
  const bool startsRun = counts.inBlankRun;
  counts.inBlankRun = false;             // as at the write of the byte
  stepsMarkup.markup = r.engine.markup;  // the write may end the run: the steps hold it all
  leaveState(r.input, r.in, r.output, r.out, counts, code);
  enter(startsRun ? FilterStep::writeBlank : FilterStep::writeByte);
  const auto fullBlock = static_cast<std::size_t>(r.outFull - r.outStart);
  const std::size_t stored =
      written != nullptr ? *written : writeBlockDirectly(r.output, fullBlock);
  if (stored != fullBlock) flushBlockToHost(r.output, stored);
  r.outStart[0] = static_cast<char>(kept);
  r.out = r.outStart + 1;
  counts.inBlankRun = startsRun;
  return true;
}

void findFullBlockAgain(MarkupRun& r, const PieceStart& start, std::size_t written) {
  r.in = start.in;
  r.out = start.out;
  r.engine.counts = start.counts;
  r.engine.markup = start.markup;
  // The same bytes give the same kept bytes: the block fills again before the piece's end.
  while (r.out < r.outFull && r.in < r.inEnd) {
    r.last = static_cast<unsigned char>(*r.in);
    filterMarkupByte(*r.in++, r.engine.counts, r.engine.markup, r.out);
  }
  // The kept byte past the block comes before the Ctrl-Z the piece stopped at, if any.
  while (r.out == r.outFull && r.in < r.inEnd && markupByteAfterFullBlock(r, &written)) {
  }
}

MarkupRun startMarkupRun(int16_t step, FileChannel& input, FileChannel& output) {
  const ReadCursor read = readCursor(input);
  const WriteCursor write = writeCursor(output);
  MarkupRun r{
      .input = input,
      .output = output,
      .inStart = read.start,
      .in = read.at,
      .inEnd = read.end,
      .out = write.at,
      .outStart = write.start,
      .outFull = write.full,
      .engine =
          makeFilterEngine(FilterRules::safe, *activeKernel, !input.isStream || output.isStream),
      .last = lastReadByte(),
  };
  r.engine.counts = countsOnEntry(step);
  r.engine.markup = stepsMarkup.markup;
  r.engine.firstBytesDecided = true;
  return r;
}

int16_t endMarkupRun(MarkupRun& r, int16_t step) {
  if (!r.moved) return step;
  stepsMarkup.markup = r.engine.markup;
  leaveState(r.input, r.in, r.output, r.out, r.engine.counts, r.last);
  const int16_t next =
      r.engine.counts.inBlankRun ? FilterStep::readInBlankRun : FilterStep::testEnd;
  enter(next);  // where the steps go on, also when it is the step they came from
  return next;
}

namespace {

// The safe rules' steps from `step` (27 or 31) in bulk over #1's blocks, by the kernel's block
// path, once the first 512 bytes have gone one at a time, as the NUL rule looks at them. Gives
// the step the steps go on with, `step` itself when nothing could be done in bulk.
int16_t markupFastForward(int16_t step, FileChannel& input, FileChannel& output) {
  if (!stepsMarkup.firstBytesDecided || activeKernel->markupBlocks == nullptr || !input.mayHaveData)
    return step;
  return activeKernel->markupBlocks(step, input, output);
}

// The safe rules' look at the first 512 bytes, after a read of step 17 or 27 (`inBlankRun`): a NUL
// among them has the page copied unchanged. What #2 holds then becomes the bytes read before the
// NUL, unchanged: none of it has reached the host, as no more bytes were written than read and
// the channel's buffer holds 512. The counters then count nothing dropped (in a blank run, the
// run's blank as step 26 counts it).
void lookAtFirstByte(bool inBlankRun) {
  StepsMarkup& safe = stepsMarkup;
  if (stepRules != FilterRules::safe || safe.firstBytesDecided) return;
  const char byte = currentChar[0];
  if (byte != '\0') {
    safe.firstBytes[safe.firstBytesSeen++] = byte;
    safe.firstBytesDecided = safe.firstBytesSeen == firstBytesLooked;
    return;
  }
  safe.firstBytesDecided = true;
  safe.markup.where = Markup::copyAll;
  FileChannel* output = blockChannel(outputChannel, ChannelMode::Output);
  if (output == nullptr || output->bytesMoved != 0) return;  // a device has shown them already
  commitCursor(*output, writeCursor(*output).start);
  writeText(outputChannel, std::string_view(safe.firstBytes.data(), safe.firstBytesSeen));
  blankCount = inBlankRun ? 1 : 0;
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
  lookAtFirstByte(true);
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
    {{FilterStep::clearLineFeeds, 0},
     [] {
       lineFeedCount = 0;
       stepsMarkup = {};
     }},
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

namespace {

// What the literal steps compare the byte read with, and the rules they follow.
struct LiteralRun {
  Text lineFeedText;
  Text returnText;
  Text blankText;
  bool compact;
};

// Step 24: the tool's own rules start a run at a blank; the safe rules move the markup on by the
// byte and start one at a blank, a carriage return or a line feed under the blank rules.
bool startsARun(const LiteralRun& run) {
  if (run.compact) return currentChar == run.blankText;
  if (currentChar.empty()) return false;
  const auto code = static_cast<unsigned char>(currentChar[0]);
  return markupCollapses(stepsMarkup.markup, code) && startsBlankRun(code);
}

// Steps 17 to 24: a byte read, its line break counted and dropped, and the test for a run.
int16_t lineBreakStep(int16_t step, const LiteralRun& run) {
  switch (step) {
    case FilterStep::readByte:
      currentChar = readBytes(inputChannel, 1);
      lookAtFirstByte(false);
      return FilterStep::testLineFeed;
    case FilterStep::testLineFeed:
      return run.compact && currentChar == run.lineFeedText ? FilterStep::countLineFeed
                                                            : FilterStep::testReturn;
    case FilterStep::countLineFeed:
      lineFeedCount = lineFeedCount + 1;
      return FilterStep::dropLineFeed;
    case FilterStep::dropLineFeed:
      currentChar.clear();
      return FilterStep::testReturn;
    case FilterStep::testReturn:
      return run.compact && currentChar == run.returnText ? FilterStep::countReturn
                                                          : FilterStep::testBlank;
    case FilterStep::countReturn:
      returnCount = returnCount + 1;
      return FilterStep::dropReturn;
    case FilterStep::dropReturn:
      currentChar.clear();
      return FilterStep::testBlank;
    case FilterStep::testBlank:
      return startsARun(run) ? FilterStep::writeBlank : FilterStep::writeByte;
  }
  return step;
}

// Steps 25 to 31: a blank run's bytes read and counted, and the byte written.
int16_t blankRunStep(int16_t step, const LiteralRun& run) {
  switch (step) {
    case FilterStep::writeBlank:
      writeText(outputChannel, run.blankText);
      return FilterStep::countRunByte;
    case FilterStep::countRunByte:
      blankCount = blankCount + 1;
      return FilterStep::readInBlankRun;
    case FilterStep::readInBlankRun:
      return readInBlankRun();
    case FilterStep::testRunByte:
      return compareTexts(run.blankText, currentChar) >= 0 &&
                     (run.compact || stepsMarkup.markup.where != Markup::copyAll)
                 ? FilterStep::countRunByte
                 : FilterStep::uncountRunEnd;
    case FilterStep::uncountRunEnd:
      blankCount = blankCount - 1;
      // The byte after a run is under the blank rules: the markup moves on by it.
      if (!run.compact && !currentChar.empty())
        markupCollapses(stepsMarkup.markup, static_cast<unsigned char>(currentChar[0]));
      return FilterStep::writeByte;
    case FilterStep::writeByte:
      writeText(outputChannel, currentChar);
      return FilterStep::testEnd;
    case FilterStep::testEnd:
      return testTheEnd();
  }
  return step;
}

}  // namespace

void runFilterFrom(FilterStep::Label entry) {
  // Each step below sets the next; any other number would never leave the loop.
  assert(entry >= FilterStep::readByte && entry <= FilterStep::testEnd);
  int16_t step = entry;
  const LiteralRun run{Text(1, lineFeed), Text(1, carriageReturn), Text(1, blank),
                       stepRules == FilterRules::compact};
  while (step != filterDone) {
    enter(step);
    if (step == FilterStep::readInBlankRun || step == FilterStep::testEnd) {
      const int16_t next = fastForward(step);
      if (next != step) {
        step = next;
        continue;
      }
    }
    step = step <= FilterStep::testBlank ? lineBreakStep(step, run) : blankRunStep(step, run);
  }
}

}  // namespace quill
