// The filter as an engine over memory: every piece of its state in one object, so that the
// screen tool's block path and the command line share one set of byte rules and several files
// can be filtered at once in one process. Nothing here reads or writes a global.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filter/filter.h"

namespace quill {

// The whole state of one filtered stream. Make one with makeFilterEngine, hand it every piece of
// the data in order with filterSpan, then finishFilter once at the end of the data.
struct FilterEngine {
  FilterRules rules = FilterRules::compact;
  // The screen tool's data ends at its first Ctrl-Z; on the command line a Ctrl-Z is a byte like
  // any other.
  bool ctrlZEndsData = true;
  const FilterKernel* kernel = nullptr;
  FilterCounts counts;
  bool ended = false;  // a Ctrl-Z ended the data: filterSpan takes no more
  // The safe rules: where they stand in the markup, and the first bytes of the data, held until
  // 512 are seen or the data ends, which decide whether the page is copied unchanged.
  MarkupState markup;
  std::array<char, firstBytesLooked> firstBytes{};
  std::size_t firstBytesHeld = 0;
  bool firstBytesDecided = false;
};

FilterEngine makeFilterEngine(FilterRules rules, const FilterKernel& kernel, bool ctrlZEndsData);

// The room past input.size() that `out` must have at each call: the engine may hold back bytes
// it cannot yet decide on and write them with a later call.
inline constexpr std::size_t filterEngineSlack = 1024;

// Filters the next piece of the data to `out` and gives the bytes written there. Stops before a
// Ctrl-Z (and sets `ended`) when ctrlZEndsData; gives how much of `input` it took in `taken`.
std::size_t filterSpan(FilterEngine& engine, std::string_view input, char* out, std::size_t& taken);

// The data has ended: writes what the engine still holds to `out` (room filterEngineSlack) and
// gives its length. The counters are then final.
std::size_t finishFilter(FilterEngine& engine, char* out);

}  // namespace quill
