// The safe rules a chunk of 64 bytes at a time. The chunk is classified once into bit masks;
// then it is walked in segments of one kind: under the blank rules (text, a tag between its
// attributes) or copied unchanged (a quoted value, a raw body, a page copied whole), each found
// with the masks of the bytes that end it (text: `<`; a tag: a quote or `>`; a quoted value: its
// quote; a raw body: `<` before `/`). The few bytes of a tag's start and name and of a raw
// element's end tag go one at a time through the markup's own rule. The blank runs of all the
// segments under the blank rules come out of one carry, the chunk's kept bytes are packed once,
// and each kept line break becomes a blank. Included by the kernel table alone.
#pragma once

#include "filter/chunks.h"
#include "filter/markup.h"

namespace quill {
namespace {

struct MarkupMasks {
  uint64_t low = 0;       // code 32 or less
  uint64_t starters = 0;  // blank, carriage return, line feed
  uint64_t breaks = 0;    // carriage return, line feed
  uint64_t lessThan = 0;
  uint64_t greaterThan = 0;
  uint64_t doubleQuotes = 0;
  uint64_t singleQuotes = 0;
  uint64_t slashes = 0;
  uint64_t letters = 0;  // ASCII letters
  uint64_t ctrlZ = 0;
};

using MarkupClassifier = MarkupMasks (*)(const char*, std::ptrdiff_t);

// The bits from `from` up (from < 64).
inline uint64_t bitsFrom(int from) { return ~uint64_t{0} << from; }
// The bits from `from` to before `to` (from <= to <= 64).
inline uint64_t bitsBetween(int from, int to) {
  return (to == chunkSize ? ~uint64_t{0} : (uint64_t{1} << to) - 1) & bitsFrom(from);
}
// The first set bit of `bits` at or after `from`, or `limit`.
inline int firstFrom(uint64_t bits, int from, int limit) {
  const uint64_t after = bits & bitsFrom(from);
  return after == 0 ? limit : std::min(std::countr_zero(after), limit);
}

// Walks the chunk's first `length` bytes from the markup's state on: gives the bits of the bytes
// under the blank rules (the others are copied unchanged) and leaves the markup's state after
// them.
[[gnu::always_inline]] inline uint64_t markupCollapseBits(const MarkupMasks& m, const char* chunk,
                                                          int length, MarkupState& s) {
  uint64_t collapse = 0;
  int at = 0;
  while (at < length) {
    switch (s.where) {
      case Markup::text: {
        const int end = firstFrom(m.lessThan, at, length);
        if (end < length) s.where = Markup::lessThan;
        const int next = std::min(end + 1, length);
        collapse |= bitsBetween(at, next);
        at = next;
        continue;
      }
      case Markup::tag: {
        const int end = firstFrom(m.doubleQuotes | m.singleQuotes | m.greaterThan, at, length);
        collapse |= bitsBetween(at, end);
        at = end;
        if (end == length) continue;
        // The quote or the `>` goes by the markup's rule.
        break;
      }
      case Markup::quoted: {
        const uint64_t quotes = s.quote == '"' ? m.doubleQuotes : m.singleQuotes;
        const int end = firstFrom(quotes, at, length);
        if (end < length) s.where = Markup::tag;
        at = std::min(end + 1, length);
        continue;
      }
      case Markup::name: {
        // The letters of the name at once, only its first nine looked at.
        const int end = firstFrom(~m.letters, at, length);
        for (int k = at; k < end && s.nameLength <= longestRawName; ++k)
          addNameLetter(s, static_cast<unsigned char>(chunk[k]));
        collapse |= bitsBetween(at, end);
        at = end;
        if (end == length) continue;
        break;
      }
      case Markup::raw: {
        if (s.matched != 0) break;
        // A `<` before `/`, or at the end of the bytes, where the next may be a `/`.
        const uint64_t starts = m.lessThan & ((m.slashes >> 1) | (uint64_t{1} << (length - 1)));
        at = firstFrom(starts, at, length);
        if (at == length) continue;
        break;
      }
      case Markup::copyAll:
        at = length;
        continue;
      case Markup::lessThan:
      case Markup::endSlash:
        break;
    }
    if (markupCollapses(s, static_cast<unsigned char>(chunk[at]))) collapse |= uint64_t{1} << at;
    ++at;
  }
  return collapse;
}

// The rules of the blank runs over the bytes under the blank rules, as rulesOf has them for the
// tool's own rules: a run starts at a blank, a carriage return or a line feed and goes on through
// the bytes of code 32 or less after it; a byte copied unchanged ends it.
struct MarkupRules {
  uint64_t keep = 0;
  uint64_t fromStarter = 0;  // a run's first byte and the bytes after it
};

inline MarkupRules markupRulesOf(const MarkupMasks& m, uint64_t collapse, bool inBlankRun,
                                 uint64_t valid) {
  const uint64_t low = m.low & collapse;
  const uint64_t starters = m.starters & collapse;
  const uint64_t carries = (low + starters + (inBlankRun ? 1 : 0)) ^ low ^ starters;
  const uint64_t inRun = low & carries;
  return {~inRun & valid, (starters | inRun) & valid};
}

// Each kept line break under the blank rules (`breaks`) is written as a blank: the kept bytes
// before it give its place among those packed at `out`.
template <bool hardwareCount>
inline void breaksToBlanks(uint64_t breaks, uint64_t keep, char* out) {
  while (breaks != 0) {
    const uint64_t below = (breaks - 1) & ~breaks;
    out[bitCount<hardwareCount>(keep & below)] = blank;
    breaks &= breaks - 1;
  }
}

template <MarkupClassifier classify, bool hardwareCount, Packing packing>
[[gnu::always_inline]] inline void filterMarkupChunks(const char*& inAt, const char* inEnd,
                                                      char*& outAt, FilterCounts& countsSoFar,
                                                      MarkupState& markupSoFar, bool ctrlZEnds) {
  const char* in = inAt;
  char* out = outAt;
  FilterCounts counts = countsSoFar;
  MarkupState markup = markupSoFar;
  const uint64_t ctrlZStops = ctrlZEnds ? ~uint64_t{0} : 0;
  while (in < inEnd) {
    std::ptrdiff_t length = std::min(inEnd - in, chunkSize);
    const char* chunk = in;
    char padded[chunkSize + copySlack];
    if (packing != Packing::compress && inEnd - in < chunkSize + copySlack) {
      std::memset(padded, 'x', sizeof padded);
      std::memcpy(padded, in, static_cast<std::size_t>(length));
      chunk = padded;
    }
    const MarkupMasks m = classify(chunk, length);
    const uint64_t ends = m.ctrlZ & ctrlZStops & firstBits(length);
    if (ends != 0) {
      length = std::countr_zero(ends);
      if (length == 0) break;
    }
    const uint64_t valid = firstBits(length);
    const uint64_t collapse = markupCollapseBits(m, chunk, static_cast<int>(length), markup);
    const MarkupRules rules = markupRulesOf(m, collapse, counts.inBlankRun, valid);
    const uint64_t keptCount = bitCount<hardwareCount>(rules.keep);
    packKept<packing>(rules.keep, chunk, length, out);
    breaksToBlanks<hardwareCount>(m.breaks & collapse & rules.keep, rules.keep, out);
    out += keptCount;
    counts.blanks += static_cast<uint64_t>(length) - keptCount;
    counts.inBlankRun = ((rules.fromStarter >> (length - 1)) & 1) != 0;
    in += length;
    if (ends != 0) break;
  }
  inAt = in;
  outAt = out;
  countsSoFar = counts;
  markupSoFar = markup;
}

}  // namespace
}  // namespace quill
