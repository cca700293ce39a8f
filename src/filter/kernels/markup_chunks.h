// The safe rules a chunk of 64 bytes at a time. The chunk is classified once into bit masks.
// Most chunks are then read whole from the masks alone, the tags and quoted values found by prefix
// XORs. A chunk that holds more (a raw element, a quote or `>` where the masks cannot place it) is
// walked in segments of one kind: under the blank rules (text, a tag between its
// attributes) or copied unchanged (a quoted value, a raw body, a page copied whole), each found
// with the masks of the bytes that end it (text: `<`; a tag: a quote or `>`; a quoted value: its
// quote; a raw body: `<` before `/`). The few bytes of a tag's start and name and of a raw
// element's end tag go one at a time through the markup's own rule. The blank runs of all the
// segments under the blank rules come out of one carry, the chunk's kept bytes are packed once,
// and each kept line break becomes a blank. Included by the kernel table alone.
#pragma once

#include "filter/kernels/chunks.h"
#include "filter/markup.h"

namespace quill::kernels {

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
  // Where a raw element's name may begin: its first three letters in either case are one's, or
  // the data ends before them.
  uint64_t rawNames = 0;
  uint64_t ctrlZ = 0;
};

// Classifies the chunk at `chunk`, of which `available` bytes are data (more than a chunk where
// more follows: rawNames looks two bytes on); kernels that read past the data read from a copy
// padded to paddedChunkSize.
using MarkupClassifier = MarkupMasks (*)(const char* chunk, std::ptrdiff_t available);

// The bits from `from` up (none from 64 on).
inline uint64_t bitsFrom(int from) { return from >= chunkSize ? 0 : ~uint64_t{0} << from; }
// The bits from `from` to before `to` (from <= to <= 64).
inline uint64_t bitsBetween(int from, int to) {
  return (to == chunkSize ? ~uint64_t{0} : (uint64_t{1} << to) - 1) & bitsFrom(from);
}
// The first set bit of `bits` at or after `from`, or `limit`.
inline int firstFrom(uint64_t bits, int from, int limit) {
  const uint64_t after = bits & bitsFrom(from);
  return after == 0 ? limit : std::min(std::countr_zero(after), limit);
}

// The bits of rawNames where the data ends before a name's third letter: the last two of the
// chunk's `length` bytes where they begin like a raw element's name.
inline uint64_t rawNameCut(const char* chunk, std::ptrdiff_t length) {
  uint64_t cut = 0;
  for (auto k = std::max<std::ptrdiff_t>(length - 2, 0); k < length; ++k) {
    const auto lower = static_cast<char>(chunk[k] | 0x20);
    for (std::string_view name : rawElementNames)
      if (lower == name[0]) cut |= uint64_t{1} << k;
  }
  return cut;
}

// The raw element a tag's name of `length` letters at `name` names (0: none): its letters in
// lower case as one word, against each raw element's. `readable` bytes may be read at `name`.
inline constexpr auto rawElementWords = [] {
  std::array<uint64_t, std::size(rawElementNames)> words{};
  for (std::size_t k = 0; k < words.size(); ++k)
    for (std::size_t i = 0; i < rawElementNames[k].size(); ++i)
      words[k] |= uint64_t{static_cast<unsigned char>(rawElementNames[k][i])} << (8 * i);
  return words;
}();

inline uint8_t rawElementAt(const char* name, int length, int readable) {
  static_assert(longestRawName == 8, "a name is looked at as one word");
  if (length > longestRawName) return 0;
  uint64_t word = 0;
  if (readable >= 8) {
    std::memcpy(&word, name, 8);
  } else {
    std::memcpy(&word, name, static_cast<std::size_t>(length));
  }
  const uint64_t letters = length == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * length)) - 1;
  word = (word | 0x2020202020202020u) & letters;
  uint8_t raw = 0;
  for (std::size_t k = 0; k < std::size(rawElementNames); ++k)
    raw = word == rawElementWords[k] ? static_cast<uint8_t>(k + 1) : raw;
  return raw;
}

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

// Where a chunk's first `length` bytes end, from their last: in a quoted value, in a tag (a name
// the next chunk goes on with begins like no raw element's), after a `<` or a `</` in text, or in
// text. Each mask's last bit is moved to the top and spread over the word by an arithmetic shift.
inline WholeChunkCarry carryAtEnd(const MarkupMasks& m, uint64_t inTags, uint64_t inDouble,
                                  uint64_t inSingle, int length) {
  const int toTop = chunkSize - length;
  const auto atEnd = [toTop](uint64_t bits) {
    return static_cast<uint64_t>(static_cast<int64_t>(bits << toTop) >> (chunkSize - 1));
  };
  const uint64_t outsideAtEnd = ~atEnd(inTags);
  return {.inTag = ~outsideAtEnd,
          .inDouble = atEnd(inDouble),
          .inSingle = atEnd(inSingle),
          .afterLessThan = outsideAtEnd & atEnd(m.lessThan),
          .afterEndSlash = outsideAtEnd & atEnd((m.lessThan << 1) & m.slashes)};
}

// A chunk's first `length` bytes (2 to 64) from where `carry` stands, at once, where the masks
// alone tell their markup: the tags are the bytes from each tag's start to the next `>`, the
// quoted values the bytes from a quote inside a tag to the next of its kind. That reading is the
// rules' own wherever it agrees with itself: tag starts and ends take turns, no quoted value holds
// a tag start, a `>` or a quote of the other kind, and no start tag may name a raw element. Gives
// false, with nothing changed, where the chunk holds more.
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
  const uint64_t turns = tagStarts | m.greaterThan;
  const uint64_t outsideFirst = prefixXor<carrylessMultiply>(turns);
  const uint64_t inTags = outsideFirst ^ entered;
  const uint64_t doubleQuotes = m.doubleQuotes & inTags;
  const uint64_t singleQuotes = m.singleQuotes & inTags;
  const uint64_t inDouble = prefixXor<carrylessMultiply>(doubleQuotes) ^ carry.inDouble;
  const uint64_t inSingle = prefixXor<carrylessMultiply>(singleQuotes) ^ carry.inSingle;
  const uint64_t values = inDouble | inSingle;
  const uint64_t rawStart =
      (startTags & (m.rawNames >> 1)) | (carry.afterLessThan & m.letters & m.rawNames & 1);
  const uint64_t disagrees = (tagStarts & ~inTags) | (m.greaterThan & inTags) |
                             (singleQuotes & inDouble) | (doubleQuotes & inSingle) |
                             (turns & values);
  if ((rawStart | disagrees) != 0) return false;
  unchanged = values;
  carry = carryAtEnd(m, inTags, inDouble, inSingle, length);
  return true;
}

// Text from `at` to the next tag's start whose name ends in the chunk: gives true with the markup
// in the tag and `at` past its name, or false where the chunk ends first (`at` at its end, or
// past a `<` whose tag the bytes after it decide one at a time).
[[gnu::always_inline]] inline bool textToTag(const MarkupMasks& m, const char* chunk, int length,
                                             MarkupState& s, int& at) {
  for (;;) {
    const int lessThan = firstFrom(m.lessThan, at, length);
    if (lessThan == length) {
      at = length;
      return false;
    }
    at = lessThan + 1;
    if (lessThan + 2 >= length) {
      s.where = Markup::lessThan;  // the bytes after it go one at a time
      return false;
    }
    const bool endTag = chunk[at] == '/';
    const int nameStart = endTag ? at + 1 : at;
    if (((m.letters >> nameStart) & 1) == 0) continue;  // text goes on after the <
    const int nameEnd = firstFrom(~m.letters, nameStart, length);
    if (nameEnd == length) {
      s.where = Markup::lessThan;
      return false;
    }
    s.endTag = endTag;
    s.rawElement =
        endTag ? 0 : rawElementAt(chunk + nameStart, nameEnd - nameStart, length - nameStart);
    s.where = Markup::tag;
    at = nameEnd;
    return true;
  }
}

// Text and tags one after another from `at`, as long as no quoted value or raw body runs on past
// the chunk and each tag's start shows where its name ends; the quoted values are marked
// unchanged.
[[gnu::always_inline]] inline void textAndTags(const MarkupMasks& m, const char* chunk, int length,
                                               MarkupState& s, int& at, uint64_t& unchanged) {
  for (;;) {
    if (s.where == Markup::text && !textToTag(m, chunk, length, s, at)) return;
    const int end = firstFrom(m.doubleQuotes | m.singleQuotes | m.greaterThan, at, length);
    if (end == length) {
      at = length;
      return;
    }
    if (chunk[end] == '>') {
      closeTag(s);
      at = end + 1;
      if (s.where == Markup::raw) return;
      continue;
    }
    const uint64_t quotes = chunk[end] == '"' ? m.doubleQuotes : m.singleQuotes;
    const int close = firstFrom(quotes, end + 1, length);
    at = std::min(close + 1, length);
    unchanged |= bitsBetween(end, at);
    if (close == length) {
      s.where = Markup::quoted;
      s.quote = chunk[end];
      return;
    }
  }
}

// A quoted value from `at` through its closing quote, or to the end of the bytes: unchanged.
[[gnu::always_inline]] inline void quotedValue(const MarkupMasks& m, int length, MarkupState& s,
                                               int& at, uint64_t& unchanged) {
  const uint64_t quotes = s.quote == '"' ? m.doubleQuotes : m.singleQuotes;
  const int end = firstFrom(quotes, at, length);
  if (end < length) s.where = Markup::tag;
  const int next = std::min(end + 1, length);
  unchanged |= bitsBetween(at, next);
  at = next;
}

// A name from the chunk before: its letters here, only its first nine looked at. Gives true
// where the name goes on past the bytes; else the byte after it is the markup's rule's.
[[gnu::always_inline]] inline bool nameLetters(const MarkupMasks& m, const char* chunk, int length,
                                               MarkupState& s, int& at) {
  const int end = firstFrom(~m.letters, at, length);
  for (int k = at; k < end && s.nameLength <= longestRawName; ++k)
    addNameLetter(s, static_cast<unsigned char>(chunk[k]));
  at = end;
  return end == length;
}

// A raw body with no end tag begun: unchanged up to a `<` before `/`, or one at the end of the
// bytes, where the next may be a `/`. Gives true where none is met before the end of the bytes.
[[gnu::always_inline]] inline bool rawBody(const MarkupMasks& m, int length, int& at,
                                           uint64_t& unchanged) {
  const uint64_t starts = m.lessThan & ((m.slashes >> 1) | (uint64_t{1} << (length - 1)));
  const int next = firstFrom(starts, at, length);
  unchanged |= bitsBetween(at, next);
  at = next;
  return at == length;
}

// Walks the chunk's first `length` bytes from the markup's state on: gives the bits of the bytes
// under the blank rules (the others are copied unchanged) and leaves the markup's state after
// them. Only bytes of code 32 or less are told apart: text and a tag's inside are under the blank
// rules alike, so only the quoted values, the raw bodies and a page copied whole are marked.
[[gnu::noinline]] inline uint64_t markupCollapseBits(const MarkupMasks& m, const char* chunk,
                                                     int length, MarkupState& s) {
  uint64_t unchanged = 0;
  const bool textOrPlainTag =
      s.where == Markup::text || (s.where == Markup::tag && s.rawElement == 0);
  // Text or a tag goes on through a chunk with none of the bytes that end them.
  if (textOrPlainTag && (m.lessThan | m.greaterThan | m.doubleQuotes | m.singleQuotes) == 0)
    return ~uint64_t{0};
  int at = 0;
  while (at < length) {
    switch (s.where) {
      case Markup::text:
      case Markup::tag:
        textAndTags(m, chunk, length, s, at, unchanged);
        continue;
      case Markup::quoted:
        quotedValue(m, length, s, at, unchanged);
        continue;
      case Markup::name:
        if (nameLetters(m, chunk, length, s, at)) continue;
        break;
      case Markup::raw:
        if (s.matched == 0 && rawBody(m, length, at, unchanged)) continue;
        break;
      case Markup::copyAll:
        unchanged |= bitsBetween(at, length);
        at = length;
        continue;
      case Markup::lessThan:
      case Markup::endSlash:
        break;
    }
    if (!markupCollapses(s, static_cast<unsigned char>(chunk[at]))) unchanged |= uint64_t{1} << at;
    ++at;
  }
  return ~unchanged;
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

#if QUILL_FILTER_X86
// Packs the kept bytes of a chunk with one compress, each of `breaks` written as a blank.
__attribute__((target("avx512f,avx512bw,avx512vbmi2"))) inline void compressKeptAsBlanks(
    uint64_t keep, uint64_t breaks, const char* chunk, std::ptrdiff_t length, char* out) {
  const __m512i bytes =
      _mm512_mask_mov_epi8(loadChunk(chunk, length), breaks, _mm512_set1_epi8(blank));
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, bytes));
}
#endif

// The bits of a chunk's first `length` bytes under the blank rules: the whole chunk at once where
// it can be, else walked, with the markup's state in `markup` while it is walked.
template <bool carrylessMultiply>
[[gnu::always_inline]] inline uint64_t collapseOf(const MarkupMasks& m, const char* chunk,
                                                  int length, MarkupState& markup,
                                                  bool& wholeChunks, WholeChunkCarry& carry) {
  uint64_t unchanged = 0;
  if (length >= 2 && wholeChunks &&
      wholeChunkAtOnce<carrylessMultiply>(m, carry, unchanged, length))
    return ~unchanged;
  if (wholeChunks) storeCarry(carry, markup);
  const uint64_t collapse = markupCollapseBits(m, chunk, length, markup);
  wholeChunks = takesWholeChunks(markup);
  carry = carryOf(markup);
  return collapse;
}

// Stores the kept bytes of a chunk at `out`, each of `breaks` written as a blank.
template <bool hardwareCount, Packing packing>
[[gnu::always_inline]] inline void packKeptAsBlanks(uint64_t keep, uint64_t breaks,
                                                    const char* chunk, std::ptrdiff_t length,
                                                    char* out) {
#if QUILL_FILTER_X86
  if constexpr (packing == Packing::compress) {
    compressKeptAsBlanks(keep, breaks, chunk, length, out);
    return;
  }
#endif
  packKept<packing>(keep, chunk, length, out);
  breaksToBlanks<hardwareCount>(breaks, keep, out);
}

// The chunk loop for data that ends at a Ctrl-Z or takes it as a byte, each compiled apart: where
// no Ctrl-Z ends the data, its mask is never made.
template <MarkupClassifier classify, bool hardwareCount, bool carrylessMultiply, Packing packing,
          bool ctrlZEnds>
[[gnu::always_inline]] inline void markupChunkLoop(const char*& inAt, const char* inEnd,
                                                   char*& outAt, FilterCounts& countsSoFar,
                                                   MarkupState& markupSoFar) {
  // Worked on in locals, each field by itself: a copy of a whole struct just written byte by byte
  // would wait for those stores at every call, and the block path calls for each few chunks.
  const char* in = inAt;
  char* out = outAt;
  uint64_t blanks = countsSoFar.blanks;
  bool inBlankRun = countsSoFar.inBlankRun;
  MarkupState& markup = markupSoFar;
  // The state whole chunks need, kept apart from `markup`, whose address the walk takes, so that
  // chunk after chunk it stays in registers.
  bool wholeChunks = takesWholeChunks(markup);
  WholeChunkCarry carry = carryOf(markup);
  while (in < inEnd) {
    // A chunk's work is long enough that the processor's own read-ahead falls behind on a page
    // that is not in the cache: ask for the bytes sixteen chunks on.
    __builtin_prefetch(in + 1024);
    std::ptrdiff_t length = std::min(inEnd - in, chunkSize);
    char padded[paddedChunkSize];
    const char* chunk = chunkToClassify<packing>(in, inEnd, padded);
    const MarkupMasks m = classify(chunk, inEnd - in);
    const uint64_t ends = ctrlZEnds ? m.ctrlZ & firstBits(length) : 0;
    if (ends != 0) {
      length = std::countr_zero(ends);
      if (length == 0) break;
    }
    const uint64_t valid = firstBits(length);
    const uint64_t collapse = collapseOf<carrylessMultiply>(m, chunk, static_cast<int>(length),
                                                            markup, wholeChunks, carry) &
                              valid;
    const MarkupRules rules = markupRulesOf(m, collapse, inBlankRun, valid);
    const uint64_t keptCount = bitCount<hardwareCount>(rules.keep);
    packKeptAsBlanks<hardwareCount, packing>(rules.keep, m.breaks & collapse & rules.keep, chunk,
                                             length, out);
    out += keptCount;
    blanks += static_cast<uint64_t>(length) - keptCount;
    inBlankRun = ((rules.fromStarter >> (length - 1)) & 1) != 0;
    in += length;
    if (ends != 0) break;
  }
  inAt = in;
  outAt = out;
  countsSoFar.blanks = blanks;
  countsSoFar.inBlankRun = inBlankRun;
  if (wholeChunks) storeCarry(carry, markup);
}

template <MarkupClassifier classify, bool hardwareCount, bool carrylessMultiply, Packing packing>
[[gnu::always_inline]] inline void filterMarkupChunks(const char*& in, const char* inEnd,
                                                      char*& out, FilterCounts& counts,
                                                      MarkupState& markup, bool ctrlZEnds) {
  if (ctrlZEnds) {
    markupChunkLoop<classify, hardwareCount, carrylessMultiply, packing, true>(in, inEnd, out,
                                                                               counts, markup);
  } else {
    markupChunkLoop<classify, hardwareCount, carrylessMultiply, packing, false>(in, inEnd, out,
                                                                                counts, markup);
  }
}

}  // namespace quill::kernels
