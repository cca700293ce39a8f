// A chunk read whole from its masks alone: the tags found as spans between their starts and ends,
// the quoted values by prefix XORs, the reading checked against itself, and where the chunk
// leaves the markup carried to the next as masks. Included by the kernel table alone.
#pragma once

#include <cstdint>

#include "filter/kernels/chunks.h"
#include "filter/kernels/markup_masks.h"
#include "filter/markup.h"

namespace quill::kernels {

// Each bit the XOR of the bits of `x` up to it: 1 between an odd and the next even set bit. With
// carry-less multiplication it is one instruction: `x` times a word of ones.
inline uint64_t prefixXorByShifts(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

#if QUILL_FILTER_X86
__attribute__((target("pclmul"))) inline uint64_t prefixXorByMultiply(uint64_t x) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), _mm_set1_epi8(-1), 0);
  return static_cast<uint64_t>(_mm_cvtsi128_si64(product));
}
#endif

template <bool carrylessMultiply>
[[gnu::always_inline]] inline uint64_t prefixXor(uint64_t x) {
#if QUILL_FILTER_X86
  if constexpr (carrylessMultiply) return prefixXorByMultiply(x);
#endif
  return prefixXorByShifts(x);
}

// The bytes inside tags, from each tag's start up to its `>`, where starts and ends take turns
// (`inTag`: all bits set where the chunk begins in a tag): a tag's span is its end's bit less its
// start's, and spans that do not overlap add up with no carry between them. A span still open
// at the chunk's end wraps round to its top bit, one begun in the chunk before starts at bit 0.
// Where starts and ends do not take turns, a start falls outside the spans or an end inside
// them, which the readings below check.
inline uint64_t tagSpans(uint64_t tagStarts, uint64_t tagEnds, uint64_t inTag) {
  return tagEnds - tagStarts - (inTag & 1);
}

// Where the markup stands between whole chunks, each as all bits set or none: inside a tag
// (between its attributes or in a quoted value), in a value of each quote, after a `<` or a `</`
// in text. Carried as masks rather than as a MarkupState, so that what one chunk leaves reaches
// the next in a few instructions.
struct WholeChunkCarry {
  uint64_t inTag = 0;
  uint64_t inDouble = 0;
  uint64_t inSingle = 0;
  uint64_t afterLessThan = 0;
  uint64_t afterEndSlash = 0;
};

// All bits set where bit 0 of `bit` is.
inline uint64_t allIf(uint64_t bit) { return uint64_t{0} - (bit & 1); }

// Whether the markup's state is one whole chunks start from: text, a `<` or `</` in text, or
// inside a tag that opens no raw element.
inline bool takesWholeChunks(const MarkupState& s) {
  switch (s.where) {
    case Markup::text:
    case Markup::lessThan:
    case Markup::endSlash:
      return true;
    case Markup::tag:
    case Markup::quoted:
      return s.rawElement == 0;
    default:
      return false;
  }
}

inline WholeChunkCarry carryOf(const MarkupState& s) {
  const bool quoted = s.where == Markup::quoted;
  return {allIf(s.where == Markup::tag || quoted), allIf(quoted && s.quote == '"'),
          allIf(quoted && s.quote == '\''), allIf(s.where == Markup::lessThan),
          allIf(s.where == Markup::endSlash)};
}

inline void storeCarry(const WholeChunkCarry& c, MarkupState& s) {
  s.rawElement = 0;
  if ((c.inDouble | c.inSingle) != 0) {
    s.where = Markup::quoted;
    s.quote = c.inDouble != 0 ? '"' : '\'';
  } else {
    s.where = c.inTag != 0           ? Markup::tag
              : c.afterLessThan != 0 ? Markup::lessThan
              : c.afterEndSlash != 0 ? Markup::endSlash
                                     : Markup::text;
  }
}

// Where the chunk loop stands between calls, kept by a caller that calls it again and again
// (the block path), so that it is not worked out anew at each: while whole chunks are read the
// carry holds it and the markup's state is left behind; otherwise the markup's state holds it.
struct ChunkLoopState {
  bool wholeChunks = false;
  WholeChunkCarry carry;
};

inline ChunkLoopState chunkLoopStateOf(const MarkupState& s) {
  return {takesWholeChunks(s), carryOf(s)};
}

// Brings the markup's state up to where the loop stands.
inline void storeChunkLoopState(const ChunkLoopState& loop, MarkupState& s) {
  if (loop.wholeChunks) storeCarry(loop.carry, s);
}

// A chunk's tags and quoted values from the bytes that start and end tags and the quotes, where
// the chunk begins in a tag where `inTag` (all bits set or none): the tags are the bytes from
// each tag's start to the next `>`, the quoted values the bytes from a quote inside a tag to the
// next of its kind. That reading is the rules' own wherever it agrees with itself: tag starts and
// ends take turns, and no quoted value holds a tag start, a `>` or a quote of the other kind;
// `disagrees` marks where it does not. With `quotesBothWays` the quoted values are worked out
// both for a chunk begun in text and for one begun in a tag, and `inTag` picks one, so that the
// prefix XORs need nothing of the chunk before.
struct TagReading {
  uint64_t inTags = 0;
  uint64_t inDouble = 0;
  uint64_t inSingle = 0;
  uint64_t values = 0;
  uint64_t disagrees = 0;
};

template <bool carrylessMultiply, bool quotesBothWays>
[[gnu::always_inline]] inline TagReading readTags(uint64_t tagStarts, uint64_t tagEnds,
                                                  uint64_t doubleQuotes, uint64_t singleQuotes,
                                                  uint64_t inTag, const WholeChunkCarry& carry) {
  TagReading r;
  r.inTags = tagSpans(tagStarts, tagEnds, inTag);
  const uint64_t doubleInTags = doubleQuotes & r.inTags;
  const uint64_t singleInTags = singleQuotes & r.inTags;
  r.inDouble = carry.inDouble;
  r.inSingle = carry.inSingle;
  if constexpr (quotesBothWays) {
    const uint64_t fromText = tagSpans(tagStarts, tagEnds, 0);
    const uint64_t fromTag = tagSpans(tagStarts, tagEnds, ~uint64_t{0});
    r.inDouble ^= (prefixXor<carrylessMultiply>(doubleQuotes & fromText) & ~inTag) |
                  (prefixXor<carrylessMultiply>(doubleQuotes & fromTag) & inTag);
    r.inSingle ^= (prefixXor<carrylessMultiply>(singleQuotes & fromText) & ~inTag) |
                  (prefixXor<carrylessMultiply>(singleQuotes & fromTag) & inTag);
  } else {
    r.inDouble ^= prefixXor<carrylessMultiply>(doubleInTags);
    r.inSingle ^= prefixXor<carrylessMultiply>(singleInTags);
  }
  r.values = r.inDouble | r.inSingle;
  r.disagrees = (tagStarts & ~r.inTags) | (tagEnds & r.inTags) | (singleInTags & r.inDouble) |
                (doubleInTags & r.inSingle) | ((tagStarts | tagEnds) & r.values);
  return r;
}

// All bits set where bit `length` - 1 of `bits` is: the last bit moved to the top and spread over
// the word by an arithmetic shift.
inline uint64_t allAsBit(uint64_t bits, int length) {
  return static_cast<uint64_t>(static_cast<int64_t>(bits << (chunkSize - length)) >>
                               (chunkSize - 1));
}

// Where a chunk's first `length` bytes end, from their last: in a quoted value, in a tag (a name
// the next chunk goes on with begins like no raw element's), after a `<` or a `</` in text, or in
// text.
inline WholeChunkCarry carryAtEnd(const MarkupMasks& m, const TagReading& r, int length) {
  const uint64_t outsideAtEnd = ~allAsBit(r.inTags, length);
  return {.inTag = ~outsideAtEnd,
          .inDouble = allAsBit(r.inDouble, length),
          .inSingle = allAsBit(r.inSingle, length),
          .afterLessThan = outsideAtEnd & allAsBit(m.lessThan, length),
          .afterEndSlash = outsideAtEnd & allAsBit((m.lessThan << 1) & m.slashes, length)};
}

// A chunk's first `length` bytes (2 to 64) from where `carry` stands, at once, where the masks
// alone tell their markup (readTags) and no start tag may name a raw element. Gives false, with
// nothing changed, where the chunk holds more.
template <bool carrylessMultiply>
[[gnu::always_inline]] inline bool wholeChunkAtOnce(const MarkupMasks& chunkMasks,
                                                    WholeChunkCarry& carry, uint64_t& unchanged,
                                                    int length) {
  // The bytes past `length` are no data: none of their bits may count.
  MarkupMasks m = chunkMasks;
  if (length < chunkSize) {
    const uint64_t valid = (uint64_t{1} << length) - 1;
    m.lessThan &= valid;
    m.greaterThan &= valid;
    m.doubleQuotes &= valid;
    m.singleQuotes &= valid;
    m.slashes &= valid;
    m.letters &= valid;
  }
  // A letter first starts a start tag's name (`<` before), or an end tag's (`</` before); `/`
  // and a letter after a `<` start an end tag's.
  const uint64_t letterFirst = allIf(m.letters);
  const uint64_t entered = carry.inTag |
                           ((carry.afterLessThan | carry.afterEndSlash) & letterFirst) |
                           (carry.afterLessThan & allIf(m.slashes) & allIf(m.letters >> 1));
  const uint64_t startTags = m.lessThan & (m.letters >> 1);
  const uint64_t tagStarts = startTags | (m.lessThan & (m.slashes >> 1) & (m.letters >> 2));
  const TagReading r = readTags<carrylessMultiply, false>(tagStarts, m.greaterThan, m.doubleQuotes,
                                                          m.singleQuotes, entered, carry);
  const uint64_t rawStart =
      (startTags & (m.rawNames >> 1)) | (carry.afterLessThan & m.letters & m.rawNames & 1);
  if ((rawStart | r.disagrees) != 0) return false;
  unchanged = r.values;
  carry = carryAtEnd(m, r, length);
  return true;
}

// A whole chunk by the short way, from where `carry` stands with no `<` or `</` left by the chunk
// before: as wholeChunkAtOnce, from the masks that way makes. The bytes after the chunk told its
// tag starts, so the chunk leaves none to the next either.
template <bool carrylessMultiply, bool quotesBothWays>
[[gnu::always_inline]] inline bool wholeChunkFromMasks(const WholeChunkMasks& m,
                                                       WholeChunkCarry& carry,
                                                       uint64_t& unchanged) {
  const TagReading r = readTags<carrylessMultiply, quotesBothWays>(
      m.tagStarts, m.greaterThan, m.doubleQuotes, m.singleQuotes, carry.inTag, carry);
  if (m.stops || r.disagrees != 0) return false;
  unchanged = r.values;
  carry = {.inTag = allAsBit(r.inTags, chunkSize),
           .inDouble = allAsBit(r.inDouble, chunkSize),
           .inSingle = allAsBit(r.inSingle, chunkSize)};
  return true;
}

}  // namespace quill::kernels
