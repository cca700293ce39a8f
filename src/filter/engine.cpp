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

std::size_t filterSpan(FilterEngine& engine, std::string_view input, char* out,
                       std::size_t& taken) {
  taken = 0;
  char* const start = out;
  while (!engine.ended && taken < input.size()) {
    const std::string_view rest = input.substr(taken);
    // The memory entry stops before a Ctrl-Z: find how far it got.
    const std::size_t upTo = std::min(
        rest.size(),
        static_cast<std::size_t>(std::find(rest.begin(), rest.end(), ctrlZ) - rest.begin()));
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

std::size_t finishFilter(FilterEngine& engine, char* /*out*/) {
  // A blank run that reaches the end of the data: its blank is kept, and only the bytes after it
  // were dropped, as the counters already say.
  engine.counts.inBlankRun = false;
  return 0;
}

}  // namespace quill
