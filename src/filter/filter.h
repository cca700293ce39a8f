// The blank and line-break filter: copies channel #1 to channel #2, dropping every carriage
// return and line feed and the bytes of code 0 to 32 that follow a blank; main line steps 14-31.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "errors/steps.h"
#include "filter/markup.h"
#include "host/processor_features.h"
#include "values/text.h"

namespace quill {

// The channels the main line opens for the filter: the input and the output.
inline constexpr int16_t inputChannel = 1;
inline constexpr int16_t outputChannel = 2;

struct FileChannel;

// The filter's steps of the main line, by name; the main line goes on at `next`.
struct FilterStep {
  enum Label : int16_t {
    clearLineFeeds = 14,
    clearBlanks = 15,
    clearReturns = 16,
    readByte = 17,
    testLineFeed = 18,
    countLineFeed = 19,
    dropLineFeed = 20,
    testReturn = 21,
    countReturn = 22,
    dropReturn = 23,
    testBlank = 24,
    writeBlank = 25,
    countRunByte = 26,
    readInBlankRun = 27,
    testRunByte = 28,
    uncountRunEnd = 29,
    writeByte = 30,
    testEnd = 31,
    next = 32,
  };
};

// The counters count exactly; the main line takes each as the nearest single.
extern uint64_t lineFeedCount;  // line feeds dropped outside blank runs
extern uint64_t returnCount;    // carriage returns dropped outside blank runs
extern uint64_t blankCount;     // bytes dropped inside blank runs
extern Text currentChar;        // the byte last read, or empty after a dropped line break

// The steps clearLineFeeds to testEnd. The first three clear the counters; the entry at each of
// readByte to testEnd runs the filter from that step until atEnd(1) reports the end and then
// continues with FilterStep::next.
StepList filterSteps();

// Runs the filter from step `step`, one of readByte to testEnd, and returns when atEnd(1) ends it
// at testEnd. Only a step's name enters: a bare number does not convert.
// Keeps currentStep on the step whose operation may fail; raises what the channels raise.
// Between the 512-byte blocks of either channel it acts on what the host recorded (the run's
// hooks: an ending signal or Ctrl-C ends the run there).
void runFilterFrom(FilterStep::Label step);

// Which rules the filter follows: the tool's own (every line break and the bytes of code 0 to 32
// after a blank go), or the render-safe rules asked for with --safe (blanks and line breaks change
// only where a browser treats them as one blank; a page with a NUL among its first 512 bytes is
// copied unchanged).
enum class FilterRules : uint8_t { compact, safe };

// The rules the steps follow from the next run of the filter on; the tool's own at first.
void useFilterRules(FilterRules rules);
FilterRules filterRulesInUse();

// The byte rules over memory, for the benchmarks and for comparing the kernels. `inBlankRun`
// carries a blank run from one call to the next; the counters are added to.
struct FilterCounts {
  uint64_t lineFeeds = 0;
  uint64_t returns = 0;
  uint64_t blanks = 0;  // bytes dropped inside blank runs
  bool inBlankRun = false;
};

// A kernel's entry points over memory and over the channels' blocks (`last`: the byte last
// read, -1 after a dropped line break).
using ChunkFilter = void (*)(const char*& in, const char* inEnd, char*& out, FilterCounts& counts,
                             int& last);
using BlockFilter = int16_t (*)(int16_t step, FileChannel& input, FileChannel& output);
// The safe rules over memory from `markup` on, stopping before a Ctrl-Z when `ctrlZEnds` (else
// a Ctrl-Z is a byte like any other) and once `out` reaches `outEnd`: the chunk that reaches it
// may put up to 63 kept bytes past it, and its stores up to outputSlack. The NUL rule is the
// caller's.
using MarkupFilter = void (*)(const char*& in, const char* inEnd, char*& out, const char* outEnd,
                              FilterCounts& counts, MarkupState& markup, bool ctrlZEnds);

// How the filter moves bytes: a row of the kernel table. The literal row runs every step for
// every byte (the reference, and the fast path switched off) and has no entry points; the others
// move whole blocks buffer to buffer, classifying the bytes 64 at a time with the instructions
// their entry points are compiled for (`needs` is read from their target attribute), and ask the
// host exactly what the steps ask.
struct FilterKernel {
  std::string_view name;
  ProcessorFeatures needs;
  ChunkFilter chunks = nullptr;
  BlockFilter blocks = nullptr;
  MarkupFilter markup = nullptr;
  BlockFilter markupBlocks = nullptr;  // the block path under the safe rules
};

// Every kernel built for this processor family, the literal steps first and the fastest last.
std::span<const FilterKernel> filterKernels();
bool runsOn(const FilterKernel& kernel, const ProcessorFeatures& offered);
const FilterKernel& fastestFilterKernel(const ProcessorFeatures& offered);
// Moves the bytes with `kernel` from now on and gives true when it runs on `offered`; otherwise
// changes nothing and gives false. The filter starts with the portable kernel.
bool useFilterKernel(const FilterKernel& kernel, const ProcessorFeatures& offered);
const FilterKernel& filterKernel();

// Filters `input` (no channel, no host) to `out`, which has room for input.size() +
// filterMemorySlack bytes, stopping before a Ctrl-Z; gives the bytes written. `kernel` must run
// on this processor. With the literal row the bytes go one at a time.
inline constexpr std::size_t filterMemorySlack = 80;
std::size_t filterMemory(const FilterKernel& kernel, std::string_view input, char* out,
                         FilterCounts& counts);

// The safe rules over memory from `markup` on (no NUL rule), with the kernel's chunks or with the
// literal row one byte at a time: gives the bytes written to `out` (room input.size() +
// filterMemorySlack) and in `taken` the bytes taken, all of them but from a Ctrl-Z on when
// `ctrlZEnds`.
std::size_t filterMarkupMemory(const FilterKernel& kernel, std::string_view input, char* out,
                               FilterCounts& counts, MarkupState& markup, bool ctrlZEnds,
                               std::size_t& taken);

}  // namespace quill
