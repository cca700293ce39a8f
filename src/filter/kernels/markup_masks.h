// What a chunk's bytes are to the safe rules, one bit a byte in a mask a kind, and the small
// helpers over those masks and over a raw element's name that the readings of a chunk share.
// Included by the kernel table alone.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "filter/kernels/chunks.h"
#include "filter/markup.h"

namespace quill::kernels {

struct MarkupMasks {
  uint64_t low = 0;       // code 32 or less
  uint64_t starters = 0;  // blank, carriage return, line feed
  // Carriage return, line feed: the bytes written as a blank where kept. A kernel may mark the
  // blanks too, which are written as themselves.
  uint64_t breaks = 0;
  uint64_t lessThan = 0;
  uint64_t greaterThan = 0;
  uint64_t doubleQuotes = 0;
  uint64_t singleQuotes = 0;
  uint64_t slashes = 0;
  uint64_t letters = 0;  // ASCII letters
  // Where a raw element's name may begin: its first three letters in either case are one's (with
  // vectors: their low four bits are), or the data ends before them.
  uint64_t rawNames = 0;
  uint64_t ctrlZ = 0;
};

// Classifies the chunk at `chunk`, of which `available` bytes are data (more than a chunk where
// more follows: rawNames looks two bytes on); kernels that read past the data read from a copy
// padded to paddedChunkSize.
using MarkupClassifier = MarkupMasks (*)(const char* chunk, std::ptrdiff_t available);

// What the short way for whole chunks needs of a chunk, fewer masks than MarkupMasks: it reads
// the bytes after the chunk as well, so a tag's start is known where its `<` is, and no chunk
// leaves a `<` or `</` whose tag the next one decides.
struct WholeChunkMasks {
  uint64_t low = 0;
  uint64_t starters = 0;
  uint64_t breaks = 0;
  uint64_t tagStarts = 0;  // a `<` before a letter, or before `/` and a letter
  uint64_t greaterThan = 0;
  uint64_t doubleQuotes = 0;
  uint64_t singleQuotes = 0;
  // A Ctrl-Z, or a `<` before three bytes that may begin a raw element's name: the chunk is not
  // one the short way reads.
  bool stops = false;
};

// Classifies the 64 bytes at `chunk`, reading the wholeChunkLookahead bytes after them.
using WholeChunkClassifier = WholeChunkMasks (*)(const char* chunk);
inline constexpr std::ptrdiff_t wholeChunkLookahead = 3;

// What a kernel's safe rules are built from, as a type of static members that derives from this
// one and sets what differs: its classifications (with no short one whole chunks are read from
// the full masks), whether it has the processor's bit count and carry-less multiplication, how it
// packs kept bytes, and whether its quoted values are worked out both ways (from text and from a
// tag) so that no chunk waits on the one before, which pays where the work of a chunk is short.
struct MarkupKernelDefaults {
  // A function's address is no constant to every build (not with the address sanitizer), so a
  // flag says whether there is a short classification.
  static constexpr bool hasWholeChunkMasks = false;
  static constexpr WholeChunkClassifier classifyWhole = nullptr;
  static constexpr bool hardwareCount = false;
  static constexpr bool carrylessMultiply = false;
  static constexpr Packing packing = Packing::runs;
  static constexpr bool quotesBothWays = false;
};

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

}  // namespace quill::kernels
