// The blank and line-break filter: copies channel #1 to channel #2, dropping every carriage
// return and line feed and the bytes of code 0 to 32 that follow a blank; main line steps 14-31.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "errors/steps.h"
#include "values/text.h"

namespace quill {

// The counters count exactly; the main line takes each as the nearest single.
extern uint64_t lineFeedCount;  // line feeds dropped outside blank runs
extern uint64_t returnCount;    // carriage returns dropped outside blank runs
extern uint64_t blankCount;     // bytes dropped inside blank runs
extern Text currentChar;        // the byte last read, or empty after a dropped line break

// The filter's steps as the main line numbers them; `next` is the main line's step after them.
struct FilterStep {
  enum : int16_t {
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

// The steps clearLineFeeds to testEnd. The first three clear the counters; the entry at each of
// readByte to testEnd runs the filter from that step until atEnd(1) reports the end and then
// continues with FilterStep::next.
StepList filterSteps();

// Runs the filter from step `step` (readByte to testEnd) and returns when atEnd(1) ends it at
// testEnd.
// Keeps currentStep on the step whose operation may fail; raises what the channels raise.
// Between the 512-byte blocks of either channel it acts on a pending ending signal.
void runFilterFrom(int16_t step);

// How the filter moves bytes. `literal` runs every step for every byte (the reference, and the
// fast path switched off); the others move whole blocks buffer to buffer, classifying the bytes
// 64 at a time with the named instructions (avx512: AVX-512BW with VBMI2's byte compress), and ask
// the host exactly what the steps ask.
enum class FilterKernel : uint8_t { literal, scalar, sse2, avx2, avx512 };
inline constexpr FilterKernel everyFilterKernel[] = {FilterKernel::literal, FilterKernel::scalar,
                                                     FilterKernel::sse2, FilterKernel::avx2,
                                                     FilterKernel::avx512};
bool filterKernelAvailable(FilterKernel kernel) noexcept;
// The fastest kernel this processor runs; the filter starts with it.
FilterKernel bestFilterKernel() noexcept;
void useFilterKernel(FilterKernel kernel);  // must be available
FilterKernel filterKernel();

// The byte rules over memory, for the benchmarks and for comparing the kernels: filters `input`
// (no channel, no host) to `out`, which has room for input.size() + filterMemorySlack bytes,
// stopping before a Ctrl-Z. `inBlankRun` carries a blank run from one call to the next; the
// counters are added to. Gives the bytes written. With `literal` the bytes go one at a time.
struct FilterCounts {
  uint64_t lineFeeds = 0;
  uint64_t returns = 0;
  uint64_t blanks = 0;  // bytes dropped inside blank runs
  bool inBlankRun = false;
};
inline constexpr std::size_t filterMemorySlack = 80;
std::size_t filterMemory(FilterKernel kernel, std::string_view input, char* out,
                         FilterCounts& counts);

}  // namespace quill
