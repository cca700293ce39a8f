#include "filter/engine.h"

#include <algorithm>
#include <cstring>

#include "filter/state.h"

namespace quill {

FilterEngine makeFilterEngine(FilterRules rules, const FilterKernel& kernel, bool ctrlZEndsData) {
  FilterEngine engine;
  engine.rules = rules;
  engine.ctrlZEndsData = ctrlZEndsData;
  engine.kernel = &kernel;
  return engine;
}

namespace {

// The first bytes are all there (or all there are): a NUL among them has the page copied
// unchanged. Writes their result to `out` and gives its length.
std::size_t decideFirstBytes(FilterEngine& engine, char* out) {
  engine.firstBytesDecided = true;
  const std::string_view first(engine.firstBytes.data(), engine.firstBytesHeld);
  if (first.find('\0') != std::string_view::npos) engine.markup.where = Markup::copyAll;
  std::size_t taken = 0;
  return filterMarkupMemory(*engine.kernel, first, out, engine.counts, engine.markup,
                            engine.ctrlZEndsData, taken);
}

std::size_t filterSafeSpan(FilterEngine& engine, std::string_view input, char* out,
                           std::size_t& taken) {
  taken = 0;
  std::size_t written = 0;
  if (engine.ended) return 0;
  if (!engine.firstBytesDecided) {
    std::size_t take = std::min(input.size(), firstBytesLooked - engine.firstBytesHeld);
    if (engine.ctrlZEndsData) {
      const std::size_t end = input.substr(0, take).find(ctrlZ);
      if (end != std::string_view::npos) {
        take = end;
        engine.ended = true;
      }
    }
    std::memcpy(engine.firstBytes.data() + engine.firstBytesHeld, input.data(), take);
    engine.firstBytesHeld += take;
    taken = take;
    if (engine.firstBytesHeld < firstBytesLooked && !engine.ended) return 0;
    written = decideFirstBytes(engine, out);
    if (engine.ended) return written;
  }
  std::size_t rest = 0;
  written += filterMarkupMemory(*engine.kernel, input.substr(taken), out + written, engine.counts,
                                engine.markup, engine.ctrlZEndsData, rest);
  taken += rest;
  if (taken < input.size()) engine.ended = true;  // at a Ctrl-Z
  return written;
}

}  // namespace

std::size_t filterSpan(FilterEngine& engine, std::string_view input, char* out,
                       std::size_t& taken) {
  if (engine.rules == FilterRules::safe) return filterSafeSpan(engine, input, out, taken);
  taken = 0;
  char* const start = out;
  while (!engine.ended && taken < input.size()) {
    const std::string_view rest = input.substr(taken);
    // The memory entry stops before a Ctrl-Z: find how far it got (memchr: the library's own
    // vector search, several times the speed of a loop over the bytes).
    const void* const found = std::memchr(rest.data(), ctrlZ, rest.size());
    const std::size_t upTo =
        found == nullptr ? rest.size()
                         : static_cast<std::size_t>(static_cast<const char*>(found) - rest.data());
    out += filterMemory(*engine.kernel, rest.substr(0, upTo), out, engine.counts);
    taken += upTo;
    if (taken == input.size()) break;
    if (engine.ctrlZEndsData) {
      engine.ended = true;
      break;
    }
    // A Ctrl-Z as a plain byte: code 26, dropped inside a blank run, kept outside one.
    if (engine.counts.inBlankRun) {
      ++engine.counts.blanks;
    } else {
      *out++ = ctrlZ;
    }
    ++taken;
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t finishFilter(FilterEngine& engine, char* out) {
  std::size_t written = 0;
  if (engine.rules == FilterRules::safe && !engine.firstBytesDecided)
    written = decideFirstBytes(engine, out);
  // A blank run that reaches the end of the data: its blank is kept, and only the bytes after it
  // were dropped, as the counters already say.
  engine.counts.inBlankRun = false;
  return written;
}

}  // namespace quill
