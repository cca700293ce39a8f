// The filter's own state beside its public counters, shared by its steps, its block path and
// its kernel table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "files/channels.h"
#include "filter/engine.h"
#include "filter/filter.h"
#include "filter/markup.h"
#include "host/run_hooks.h"

namespace quill {

inline constexpr char lineFeed = 10;
inline constexpr char carriageReturn = 13;

// What the filter's loop and its block path give when the filter is done.
inline constexpr int16_t filterDone = 0;

// The kernel in use.
extern const FilterKernel* activeKernel;

// The rules the steps follow.
extern FilterRules stepRules;

// The safe rules' state of the steps: where they stand in the markup, and the first bytes read,
// kept until 512 are seen to find a NUL among them. Step 14 starts it afresh.
struct StepsMarkup {
  MarkupState markup;
  std::array<char, firstBytesLooked> firstBytes{};
  uint16_t firstBytesSeen = 0;
  bool firstBytesDecided = false;
};
extern StepsMarkup stepsMarkup;

// Makes `step` of the filter current.
void enter(int16_t step);

// currentChar after `last` (-1: empty, else the byte). One store when it holds a byte already:
// the block path sets it before every host request.
void setCurrentCharAnew(int last);
inline void setCurrentChar(int last) {
  if (last >= 0 && currentChar.size() == 1) {
    currentChar[0] = static_cast<char>(last);
  } else {
    setCurrentCharAnew(last);
  }
}

// The byte last read as currentChar holds it: -1 where it is empty.
inline int lastReadByte() {
  return currentChar.empty() ? -1 : static_cast<unsigned char>(currentChar[0]);
}

// The steps' counters as a bulk path takes them when it is entered at `step`: a blank run under
// way (entered at the read of step 27) has its blank counted by step 26, which step 29 takes off
// when the run ends, so the bulk path counts only the bytes after it.
inline FilterCounts countsOnEntry(int16_t step) {
  const bool inBlankRun = step == FilterStep::readInBlankRun;
  return {lineFeedCount, returnCount, blankCount - (inBlankRun ? 1 : 0), inBlankRun};
}

// The safe rules for one byte (not a Ctrl-Z that ends the data): the markup moves on by it, and
// under the blank rules a blank, a carriage return or a line feed outside a run is written as a
// blank and starts one. Gives the byte to write, or -1 where a blank run drops it.
inline int markupByteKept(unsigned char code, FilterCounts& counts, MarkupState& markup) {
  const bool collapses = markupCollapses(markup, code);
  if (collapses && counts.inBlankRun && code <= 32) {
    ++counts.blanks;
    return -1;
  }
  counts.inBlankRun = collapses && startsBlankRun(code);
  return counts.inBlankRun ? static_cast<unsigned char>(blank) : code;
}

inline void filterMarkupByte(char byte, FilterCounts& counts, MarkupState& markup, char*& out) {
  const int kept = markupByteKept(static_cast<unsigned char>(byte), counts, markup);
  if (kept >= 0) *out++ = static_cast<char>(kept);
}

// Where the safe rules' block path is in both buffers, and the engine that filters them: the
// steps' counters, markup and kernel, loaded where the bulk steps begin and stored where they
// end. A disk file's data ends at a Ctrl-Z, and a stream written to drops one: the steps take it.
struct MarkupRun {
  FileChannel& input;
  FileChannel& output;
  const char* const inStart;
  const char* in;
  const char* inEnd;
  char* out;
  char* const outStart;
  char* const outFull;
  FilterEngine engine;
  int last;            // the byte last read, -1 for none
  bool moved = false;  // a byte was taken
};

// Where a piece of #1's block began: a full block the host's block call does not take whole is
// found again from there.
struct PieceStart {
  const char* in;
  char* out;
  FilterCounts counts;
  MarkupState markup;
};

inline PieceStart pieceStart(const MarkupRun& r) {
  return {r.in, r.out, r.engine.counts, r.engine.markup};
}

// The safe rules' block path entered at `step` (27 or 31), with the steps' counters and markup.
MarkupRun startMarkupRun(int16_t step, FileChannel& input, FileChannel& output);

// #2's block is full: the next byte one at a time, and where it is kept the state left as at the
// step that writes it (25 or 30) before the block is written out, by the block call unless
// `written` says what one already stored. Gives false at a Ctrl-Z that stops the bulk steps.
bool markupByteAfterFullBlock(MarkupRun& r, const std::size_t* written = nullptr);

// The piece from `start` put kept bytes past #2's full block, and the block call stored only
// `written` of it: the steps make the request as at the step that writes the first kept byte
// past the block. The piece is taken again from `start` a byte at a time, to that byte.
void findFullBlockAgain(MarkupRun& r, const PieceStart& start, std::size_t written);

// The block path ends: the state left as the steps leave it. Gives the step they go on with,
// `step` itself when no byte was taken.
int16_t endMarkupRun(MarkupRun& r, int16_t step);

// Leaves the steps' state as the block path found it out: #1 read up to `inAt`, #2 holding up to
// `outAt` (both in their buffers), the counters and currentChar. A blank run under way has its
// blank still counted, as step 26 counts it.
void leaveState(FileChannel& input, const char* inAt, FileChannel& output, char* outAt,
                FilterCounts counts, int last);

}  // namespace quill
