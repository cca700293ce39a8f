// What each byte of a chunk is to the safe rules, one mask a kind, with each kernel's
// instructions: a word of eight bytes at a time without vectors, compares with SSE2, and with
// AVX2 and AVX-512 two tables looked up by a vector shuffle. Included by the kernel table alone.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "filter/kernels/chunks.h"
#include "filter/kernels/markup_masks.h"

namespace quill::kernels {

// The markup's classification without vectors, eight bytes at a time in a word: each test leaves
// the top bit of each byte that passes, and a multiplication gathers those eight bits.
constexpr uint64_t eachByte = 0x0101010101010101u;
constexpr uint64_t topBits = 0x8080808080808080u;

inline uint64_t bytesEqual(uint64_t word, uint8_t c) {
  const uint64_t x = word ^ (eachByte * c);
  return ~(((x & ~topBits) + ~topBits) | x) & topBits;
}
// Bytes below 128 of code `c` or less (`c` below 127): with each byte's top bit set first, no
// subtraction borrows from the byte above.
inline uint64_t bytesAtMost(uint64_t word, uint8_t c) {
  return ~((word | topBits) - eachByte * (c + 1u)) & ~word & topBits;
}
// The top bits of a word's eight bytes as the eight bits of a byte, in the bytes' order.
inline uint64_t bitsOfBytes(uint64_t tops) { return ((tops >> 7) * 0x0102040810204080u) >> 56; }

// The first three letters of each raw element's name, in lower case as the low three bytes of a
// little-endian word.
constexpr auto rawNameWords = [] {
  std::array<uint32_t, std::size(rawElementNames)> words{};
  for (std::size_t k = 0; k < words.size(); ++k)
    for (std::size_t i = 0; i < 3; ++i)
      words[k] |= uint32_t{static_cast<unsigned char>(rawElementNames[k][i])} << (8 * i);
  return words;
}();

// The first three letters of each raw element's name by the low two bits of its second letter,
// which tell the four names apart.
constexpr auto rawNameWordsBySecond = [] {
  std::array<uint32_t, 4> words{};
  for (uint32_t word : rawNameWords) words[(word >> 8) & 3] = word;
  return words;
}();
static_assert(
    [] {
      for (uint32_t word : rawNameWords)
        if (rawNameWordsBySecond[(word >> 8) & 3] != word) return false;
      return true;
    }(),
    "the raw elements' second letters tell their names apart");

// `start` (one bit, or none) where the three bytes there begin a raw element's name: the word of
// those bytes in lower case is the one its second letter picks. No branch: whether a name is raw
// follows no pattern a branch could learn. Reads four bytes at the start, which the chunk's
// padding allows.
inline uint64_t rawNameFrom(const char* in, uint64_t start) {
  uint32_t word = 0;
  std::memcpy(&word, in + std::countr_zero(start | (uint64_t{1} << (chunkSize - 1))), 4);
  word = (word | 0x20202020u) & 0xFFFFFFu;
  const uint64_t raw = rawNameWordsBySecond[(word >> 8) & 3] == word ? 1 : 0;
  return start & (0 - raw);
}

// Where a raw element's name may begin among `nameStarts` (the bytes after each `<`, and the
// chunk's first): its first three letters are one's, or the data ends before them. The first three
// are looked at with no branch, as most chunks have no more.
inline uint64_t rawNamesAmong(const char* in, std::ptrdiff_t available, uint64_t nameStarts) {
  uint64_t raw = 0;
  uint64_t rest = nameStarts;
  for (int k = 0; k < 3; ++k) {
    raw |= rawNameFrom(in, rest & (0 - rest));
    rest &= rest - 1;
  }
  for (; rest != 0; rest &= rest - 1) raw |= rawNameFrom(in, rest & (0 - rest));
  if (available < chunkSize + 2) raw |= rawNameCut(in, std::min(available, chunkSize)) & nameStarts;
  return raw;
}

inline MarkupMasks classifyMarkupScalar(const char* in, std::ptrdiff_t available) {
  MarkupMasks m;
  for (int part = 0; part < chunkSize / 8; ++part) {
    uint64_t w = 0;
    std::memcpy(&w, in + std::ptrdiff_t{8} * part, 8);
    const auto bits = [part](uint64_t tops) { return bitsOfBytes(tops) << (8 * part); };
    const uint64_t breaks = bytesEqual(w, carriageReturn) | bytesEqual(w, lineFeed);
    m.low |= bits(bytesAtMost(w, blank));
    m.starters |= bits(breaks | bytesEqual(w, blank));
    m.breaks |= bits(breaks);
    m.lessThan |= bits(bytesEqual(w, '<'));
    m.greaterThan |= bits(bytesEqual(w, '>'));
    m.doubleQuotes |= bits(bytesEqual(w, '"'));
    m.singleQuotes |= bits(bytesEqual(w, '\''));
    m.slashes |= bits(bytesEqual(w, '/'));
    m.ctrlZ |= bits(bytesEqual(w, ctrlZ));
    // A letter: with bit 5 set, from 'a' to 'z'.
    const uint64_t lower = (w | (eachByte * 0x20)) | topBits;
    const uint64_t fromA = (lower - eachByte * 'a') & topBits;
    const uint64_t belowZ = ~(lower - eachByte * ('z' + 1)) & topBits;
    m.letters |= bits(fromA & belowZ & ~w);
  }
  m.rawNames = rawNamesAmong(in, available, ((m.lessThan << 1) | 1) & m.letters);
  return m;
}

#if QUILL_FILTER_X86
inline uint64_t sse2Bits(__m128i equal, int part) {
  return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(equal))) << (16 * part);
}
#endif

// What a byte is to the safe rules, as bits, looked up in two tables of 16 by the byte's low and
// high four bits (the AND of the two entries), so that a vector shuffle finds every kind at once.
namespace kind {
constexpr uint8_t blank = 1, lineBreak = 2, lessThan = 4, greaterThan = 8, doubleQuote = 16,
                  singleQuote = 32, slash = 64, ctrlZ = 128;
}  // namespace kind

struct NibbleTables {
  std::array<uint8_t, 16> low{};
  std::array<uint8_t, 16> high{};
};

// The tables for `kindOf`; the build fails where the AND of the entries cannot tell every byte.
template <typename KindOf>
consteval NibbleTables nibbleTablesFor(KindOf kindOf) {
  NibbleTables t;
  for (int b = 0; b < 256; ++b) {
    t.low[b & 15] |= kindOf(b);
    t.high[b >> 4] |= kindOf(b);
  }
  for (int b = 0; b < 256; ++b)
    if ((t.low[b & 15] & t.high[b >> 4]) != kindOf(b)) throw "the kinds need other tables";
  return t;
}

constexpr NibbleTables byteKinds = nibbleTablesFor([](int b) -> uint8_t {
  switch (b) {
    case blank:
      return kind::blank;
    case carriageReturn:
    case lineFeed:
      return kind::lineBreak;
    case '<':
      return kind::lessThan;
    case '>':
      return kind::greaterThan;
    case '"':
      return kind::doubleQuote;
    case '\'':
      return kind::singleQuote;
    case '/':
      return kind::slash;
    case ctrlZ:
      return kind::ctrlZ;
    default:
      return 0;
  }
});

// A raw element's name by its first three letters, a bit each: the tables give, by a byte's low
// four bits, the names that have a letter with those bits as their first, second or third; a
// name may begin where the three lookups share a bit. The low four bits are those of either
// case, and the few other bytes they let through only send a chunk the slow way.
template <std::size_t letter>
consteval std::array<uint8_t, 16> rawNameNibbles() {
  std::array<uint8_t, 16> t{};
  for (std::size_t k = 0; k < std::size(rawElementNames); ++k)
    t[rawElementNames[k][letter] & 15] |= static_cast<uint8_t>(1u << k);
  return t;
}
constexpr auto rawNameFirst = rawNameNibbles<0>();
constexpr auto rawNameSecond = rawNameNibbles<1>();
constexpr auto rawNameThird = rawNameNibbles<2>();

#if QUILL_FILTER_X86
// The markup's classification with each kernel's instructions: a vector of bytes against each
// byte it looks for, and the letters as the bytes that, with bit 5 set, lie from 'a' to 'z'.
inline MarkupMasks classifyMarkupSse2(const char* in, std::ptrdiff_t available) {
  MarkupMasks m;
  auto equal = [](__m128i v, char c, int part) {
    return sse2Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)), part);
  };
  auto atMost = [](__m128i v, char c, int part) {
    return sse2Bits(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(c)), v), part);
  };
  for (int part = 0; part < 4; ++part) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + std::ptrdiff_t{16} * part));
    const uint64_t breaks = equal(v, lineFeed, part) | equal(v, carriageReturn, part);
    m.low |= atMost(v, blank, part);
    m.starters |= breaks | equal(v, blank, part);
    m.breaks |= breaks;
    m.lessThan |= equal(v, '<', part);
    m.greaterThan |= equal(v, '>', part);
    m.doubleQuotes |= equal(v, '"', part);
    m.singleQuotes |= equal(v, '\'', part);
    m.slashes |= equal(v, '/', part);
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    m.letters |= atMost(_mm_sub_epi8(lower, _mm_set1_epi8('a')), 25, part);
    m.ctrlZ |= equal(v, ctrlZ, part);
  }
  m.rawNames = rawNamesAmong(in, available, ((m.lessThan << 1) | 1) & m.letters);
  return m;
}

__attribute__((target("avx2"))) inline __m256i lookUp(__m256i bytes, const NibbleTables& t) {
  const __m256i low =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.low.data())));
  const __m256i high =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.high.data())));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  return _mm256_and_si256(
      _mm256_shuffle_epi8(low, _mm256_and_si256(bytes, nibble)),
      _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
}

// The bytes of a vector of kinds that have any of `bits`.
__attribute__((target("avx2"))) inline uint64_t avx2KindBits(__m256i kinds, uint8_t bits,
                                                             int part) {
  const __m256i none = _mm256_cmpeq_epi8(
      _mm256_and_si256(kinds, _mm256_set1_epi8(static_cast<char>(bits))), _mm256_setzero_si256());
  return static_cast<uint64_t>(static_cast<uint32_t>(~_mm256_movemask_epi8(none))) << (32 * part);
}

// The bytes of a vector of kinds that are of `kindBit`, a single bit: it is moved to the top of
// each byte, which the byte mask takes.
template <uint8_t kindBit>
__attribute__((target("avx2"))) inline uint64_t avx2KindBit(__m256i kinds, int part) {
  static_assert(std::has_single_bit(kindBit));
  return avx2Bits(_mm256_slli_epi16(kinds, 7 - std::countr_zero(kindBit)), part);
}

// A table of 16 looked up by each byte's low four bits.
__attribute__((target("avx2"))) inline __m256i avx2LookUpLow(__m256i bytes,
                                                             const std::array<uint8_t, 16>& t) {
  const __m256i table =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));
  return _mm256_shuffle_epi8(table, _mm256_and_si256(bytes, _mm256_set1_epi8(0x0F)));
}
__attribute__((target("avx2"))) inline __m256i avx2BytesAt(const char* in) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
}
// The raw elements whose first three letters' low four bits are those at `in` and after.
__attribute__((target("avx2"))) inline __m256i avx2RawNamesAt(const char* in) {
  return _mm256_and_si256(_mm256_and_si256(avx2LookUpLow(avx2BytesAt(in), rawNameFirst),
                                           avx2LookUpLow(avx2BytesAt(in + 1), rawNameSecond)),
                          avx2LookUpLow(avx2BytesAt(in + 2), rawNameThird));
}
__attribute__((target("avx2"))) inline __m256i avx2Equal(__m256i bytes, char c) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}

// Bytes that, with bit 5 set, lie from 'a' to 'z'.
__attribute__((target("avx2"))) inline __m256i avx2Letters(__m256i bytes) {
  const __m256i fromA =
      _mm256_sub_epi8(_mm256_or_si256(bytes, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(fromA, _mm256_set1_epi8(25)), fromA);
}

__attribute__((target("avx2"))) inline MarkupMasks classifyMarkupAvx2(const char* in,
                                                                      std::ptrdiff_t available) {
  MarkupMasks m;
  for (int part = 0; part < 2; ++part) {
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + std::ptrdiff_t{32} * part));
    const __m256i kinds = lookUp(v, byteKinds);
    m.low |= avx2Bits(_mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(blank)), v), part);
    m.starters |= avx2KindBits(kinds, kind::blank | kind::lineBreak, part);
    m.breaks |= avx2KindBit<kind::lineBreak>(kinds, part);
    m.lessThan |= avx2KindBit<kind::lessThan>(kinds, part);
    m.greaterThan |= avx2KindBit<kind::greaterThan>(kinds, part);
    m.doubleQuotes |= avx2KindBit<kind::doubleQuote>(kinds, part);
    m.singleQuotes |= avx2KindBit<kind::singleQuote>(kinds, part);
    m.slashes |= avx2KindBit<kind::slash>(kinds, part);
    m.ctrlZ |= avx2KindBit<kind::ctrlZ>(kinds, part);
    m.letters |= avx2Bits(avx2Letters(v), part);
    // A raw element's name: its three letters looked up at the byte and the two after it.
    const char* at = in + std::ptrdiff_t{32} * part;
    m.rawNames |= avx2KindBits(avx2RawNamesAt(at), 0xFF, part);
  }
  if (available < chunkSize + 2) m.rawNames |= rawNameCut(in, std::min(available, chunkSize));
  return m;
}

// The short way's masks of the chunk at `in` and the three bytes after it.
__attribute__((target("avx2"))) inline WholeChunkMasks classifyWholeAvx2(const char* in) {
  WholeChunkMasks m;
  __m256i stops = _mm256_setzero_si256();
  for (int part = 0; part < 2; ++part) {
    const char* at = in + std::ptrdiff_t{32} * part;
    const __m256i v = avx2BytesAt(at);
    const __m256i next = avx2BytesAt(at + 1);
    m.low |= avx2Bits(_mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(blank)), v), part);
    const __m256i breaks = _mm256_or_si256(avx2Equal(v, carriageReturn), avx2Equal(v, lineFeed));
    m.breaks |= avx2Bits(breaks, part);
    m.starters |= avx2Bits(_mm256_or_si256(breaks, avx2Equal(v, blank)), part);
    const __m256i lessThan = avx2Equal(v, '<');
    const __m256i endTagName =
        _mm256_and_si256(avx2Equal(next, '/'), avx2Letters(avx2BytesAt(at + 2)));
    m.tagStarts |=
        avx2Bits(_mm256_and_si256(lessThan, _mm256_or_si256(avx2Letters(next), endTagName)), part);
    m.greaterThan |= avx2Bits(avx2Equal(v, '>'), part);
    m.doubleQuotes |= avx2Bits(avx2Equal(v, '"'), part);
    m.singleQuotes |= avx2Bits(avx2Equal(v, '\''), part);
    const __m256i rawStarts = _mm256_and_si256(lessThan, avx2RawNamesAt(at + 1));
    stops = _mm256_or_si256(stops, _mm256_or_si256(rawStarts, avx2Equal(v, ctrlZ)));
  }
  m.stops = _mm256_testz_si256(stops, stops) == 0;
  return m;
}

// The tables once for each 16 bytes of a 64-byte vector, as its byte shuffle looks them up.
struct WideNibbleTables {
  std::array<uint8_t, 64> low{};
  std::array<uint8_t, 64> high{};
};
constexpr WideNibbleTables widened(const NibbleTables& t) {
  WideNibbleTables wide;
  for (std::size_t k = 0; k < 64; ++k) {
    wide.low[k] = t.low[k % 16];
    wide.high[k] = t.high[k % 16];
  }
  return wide;
}
constexpr WideNibbleTables wideByteKinds = widened(byteKinds);

__attribute__((target("avx512f,avx512bw"))) inline __m512i lookUp(__m512i bytes,
                                                                  const WideNibbleTables& t) {
  const __m512i low = _mm512_loadu_si512(t.low.data());
  const __m512i high = _mm512_loadu_si512(t.high.data());
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  return _mm512_and_si512(
      _mm512_shuffle_epi8(low, _mm512_and_si512(bytes, nibble)),
      _mm512_shuffle_epi8(high, _mm512_and_si512(_mm512_srli_epi16(bytes, 4), nibble)));
}

// A table of 16 looked up by the low four bits of each byte, once for each 16 bytes of a vector.
constexpr std::array<uint8_t, 64> widened(const std::array<uint8_t, 16>& t) {
  std::array<uint8_t, 64> wide{};
  for (std::size_t k = 0; k < 64; ++k) wide[k] = t[k % 16];
  return wide;
}
constexpr auto wideRawNameFirst = widened(rawNameFirst);
constexpr auto wideRawNameSecond = widened(rawNameSecond);
constexpr auto wideRawNameThird = widened(rawNameThird);

__attribute__((target("avx512f,avx512bw"))) inline __m512i lookUpLow(
    __m512i bytes, const std::array<uint8_t, 64>& t) {
  return _mm512_shuffle_epi8(_mm512_loadu_si512(t.data()),
                             _mm512_and_si512(bytes, _mm512_set1_epi8(0x0F)));
}

// Where a raw element's name may begin, from the bytes at it and the two after it.
__attribute__((target("avx512f,avx512bw"))) inline uint64_t avx512RawNames(__m512i first,
                                                                           __m512i second,
                                                                           __m512i third) {
  const __m512i names = _mm512_ternarylogic_epi32(lookUpLow(first, wideRawNameFirst),
                                                  lookUpLow(second, wideRawNameSecond),
                                                  lookUpLow(third, wideRawNameThird), 0x80);
  return _mm512_test_epi8_mask(names, names);
}

__attribute__((target("avx512f,avx512bw"))) inline uint64_t avx512Letters(__m512i bytes) {
  const __m512i fromA =
      _mm512_sub_epi8(_mm512_or_si512(bytes, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a'));
  return _mm512_cmple_epu8_mask(fromA, _mm512_set1_epi8(25));
}

// The chunk's bytes from `skip` on, as far as there is data, 0 past it.
__attribute__((target("avx512f,avx512bw"))) inline __m512i bytesFrom(const char* in,
                                                                     std::ptrdiff_t available,
                                                                     std::ptrdiff_t skip) {
  const std::ptrdiff_t from = std::min(skip, available);
  return loadChunk(in + from, std::min(available - from, chunkSize));
}

__attribute__((target("avx512f,avx512bw"))) inline uint64_t avx512Kind(__m512i kinds,
                                                                       uint8_t bits) {
  return _mm512_test_epi8_mask(kinds, _mm512_set1_epi8(static_cast<char>(bits)));
}

__attribute__((target("avx512f,avx512bw"))) inline MarkupMasks classifyMarkupAvx512(
    const char* in, std::ptrdiff_t available) {
  const __m512i v = loadChunk(in, std::min(available, chunkSize));
  const __m512i kinds = lookUp(v, wideByteKinds);
  MarkupMasks m;
  m.low = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(blank));
  m.starters = avx512Kind(kinds, kind::blank | kind::lineBreak);
  m.breaks = m.starters;  // a blank written as a blank changes nothing
  m.lessThan = avx512Kind(kinds, kind::lessThan);
  m.greaterThan = avx512Kind(kinds, kind::greaterThan);
  m.doubleQuotes = avx512Kind(kinds, kind::doubleQuote);
  m.singleQuotes = avx512Kind(kinds, kind::singleQuote);
  m.slashes = avx512Kind(kinds, kind::slash);
  m.ctrlZ = avx512Kind(kinds, kind::ctrlZ);
  m.letters = avx512Letters(v);
  m.rawNames = avx512RawNames(v, bytesFrom(in, available, 1), bytesFrom(in, available, 2));
  if (available < chunkSize + 2) m.rawNames |= rawNameCut(in, std::min(available, chunkSize));
  return m;
}

__attribute__((target("avx512f,avx512bw"))) inline uint64_t avx512Equal(__m512i bytes, char c) {
  return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(c));
}

// The short way's masks of the chunk at `in` and the three bytes after it.
__attribute__((target("avx512f,avx512bw"))) inline WholeChunkMasks classifyWholeAvx512(
    const char* in) {
  const __m512i v = _mm512_loadu_si512(in);
  const __m512i next = _mm512_loadu_si512(in + 1);
  const __m512i afterNext = _mm512_loadu_si512(in + 2);
  WholeChunkMasks m;
  m.low = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(blank));
  m.starters = avx512Equal(v, blank) | avx512Equal(v, carriageReturn) | avx512Equal(v, lineFeed);
  m.breaks = m.starters;  // a blank written as a blank changes nothing
  const uint64_t lessThan = avx512Equal(v, '<');
  const uint64_t endTagName = avx512Equal(next, '/') & avx512Letters(afterNext);
  m.tagStarts = lessThan & (avx512Letters(next) | endTagName);
  m.greaterThan = avx512Equal(v, '>');
  m.doubleQuotes = avx512Equal(v, '"');
  m.singleQuotes = avx512Equal(v, '\'');
  const uint64_t rawStarts = lessThan & avx512RawNames(next, afterNext, _mm512_loadu_si512(in + 3));
  m.stops = (rawStarts | avx512Equal(v, ctrlZ)) != 0;
  return m;
}
#endif

}  // namespace quill::kernels
