// A chunk of 64 bytes under the byte rules: what its bytes are, one bit each, with the AVX2 and
// AVX-512 instructions (the baseline kernels' classifications are beside the table); which it
// keeps and drops; how its kept bytes are packed; and the chunk loop over memory. Included by the
// kernel table alone, which compiles these for each kernel's instructions.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define QUILL_FILTER_X86 1
#endif

#include "files/channels.h"
#include "filter/state.h"

namespace quill::kernels {

// What the bytes of a 64-byte chunk are, one bit per byte (bit k for byte k).
struct ChunkMasks {
  uint64_t low = 0;      // code 32 or less
  uint64_t blanks = 0;   // code 32
  uint64_t returns = 0;  // code 13
  uint64_t feeds = 0;    // code 10
  uint64_t ctrlZ = 0;    // code 26: the end of the data
};

inline constexpr std::ptrdiff_t chunkSize = 64;
// A kept run is copied 16 bytes at a time: a chunk may read and store up to 15 bytes past the
// bytes it takes and gives.
inline constexpr std::ptrdiff_t copySlack = 16;
inline constexpr std::ptrdiff_t outputSlack = chunkSize + copySlack;
static_assert(filterMemorySlack >= outputSlack);
static_assert(blockSlack >= outputSlack,
              "the block path reads and stores chunks in the channel buffers");

#if QUILL_FILTER_X86
__attribute__((target("avx2"))) inline uint64_t avx2Bits(__m256i equal, int part) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(equal))) << (32 * part);
}

__attribute__((target("avx2"))) inline ChunkMasks classifyAvx2(const char* in,
                                                               std::ptrdiff_t /*length*/) {
  const __m256i blanks = _mm256_set1_epi8(blank);
  ChunkMasks m;
  for (int part = 0; part < 2; ++part) {
    __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + std::ptrdiff_t{32} * part));
    m.low |= avx2Bits(_mm256_cmpeq_epi8(_mm256_min_epu8(v, blanks), v), part);
    m.blanks |= avx2Bits(_mm256_cmpeq_epi8(v, blanks), part);
    m.returns |= avx2Bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(carriageReturn)), part);
    m.feeds |= avx2Bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(lineFeed)), part);
    m.ctrlZ |= avx2Bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(ctrlZ)), part);
  }
  return m;
}

// A chunk's first `length` bytes (1 to 64), the rest read as 0: a masked load touches no byte
// past them, so the last part of a block needs no padded copy. What the rest holds cannot change
// the masks of the bytes before it: their bits carry only upwards.
__attribute__((target("avx512f,avx512bw"))) inline __m512i loadChunk(const char* in,
                                                                     std::ptrdiff_t length) {
  if (length >= chunkSize) return _mm512_loadu_si512(in);
  return _mm512_maskz_loadu_epi8((__mmask64{1} << length) - 1, in);
}

__attribute__((target("avx512f,avx512bw"))) inline ChunkMasks classifyAvx512(
    const char* in, std::ptrdiff_t length) {
  const __m512i v = loadChunk(in, length);
  ChunkMasks m;
  m.low = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(blank));
  m.blanks = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(blank));
  m.returns = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(carriageReturn));
  m.feeds = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(lineFeed));
  m.ctrlZ = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(ctrlZ));
  return m;
}

// Packs the kept bytes of a chunk with one compress; the store of 64 may pass the kept bytes.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) inline void compressKept(
    uint64_t keep, const char* chunk, std::ptrdiff_t length, char*& out) {
  const __m512i packed = _mm512_maskz_compress_epi8(keep, loadChunk(chunk, length));
  _mm512_storeu_si512(out, packed);
  out += __builtin_popcountll(keep);
}

// The set bit of `bits` that has `count` set bits below it (one instruction where BMI2 is).
__attribute__((target("bmi2"))) inline uint64_t setBitAt(uint64_t bits, uint64_t count) {
  return _pdep_u64(uint64_t{1} << count, bits);
}

// For each set of kept bytes among eight, their positions in order: a byte shuffle packs them.
inline constexpr std::array<std::array<uint8_t, 8>, 256> keptOrders = [] {
  std::array<std::array<uint8_t, 8>, 256> orders{};
  for (unsigned kept = 0; kept < 256; ++kept) {
    unsigned next = 0;
    for (uint8_t i = 0; i < 8; ++i)
      if ((kept >> i) & 1) orders[kept][next++] = i;
  }
  return orders;
}();

// Packs the kept bytes of a chunk eight at a time with no branch; each store of eight may pass
// the bytes kept by up to eight.
__attribute__((target("avx2,popcnt"))) inline void shuffleKept(uint64_t keep, const char* chunk,
                                                               char*& out) {
  for (int group = 0; group < 8; ++group) {
    auto kept = static_cast<unsigned>(keep >> (8 * group)) & 0xFF;
    __m128i bytes =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chunk + std::ptrdiff_t{8} * group));
    __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(keptOrders[kept].data()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, order));
    out += __builtin_popcount(kept);
  }
}
#endif

// Without the processor's own instruction the count is added up in the word (no library call).
template <bool hardwareCount>
inline uint64_t bitCount(uint64_t x) {
  if constexpr (hardwareCount) {
    return static_cast<uint64_t>(__builtin_popcountll(x));
  } else {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (x * 0x0101010101010101u) >> 56;
  }
}

// Stores the kept bytes of a chunk at `out`; `source` has copySlack readable bytes past the
// chunk and `out` room for outputSlack.
inline void copyKept(uint64_t keep, const char* source, char*& out) {
  if (keep == ~uint64_t{0}) {
    std::memcpy(out, source, chunkSize);
    out += chunkSize;
    return;
  }
  while (keep != 0) {
    int from = std::countr_zero(keep);
    int length = std::countr_zero(~(keep >> from));  // from > 0 here, or a byte is dropped
    for (int done = 0; done < length; done += copySlack)
      std::memcpy(out + done, source + from + done, copySlack);
    out += length;
    keep &= ~(((uint64_t{1} << length) - 1) << from);
  }
}

using ChunkClassifier = ChunkMasks (*)(const char*, std::ptrdiff_t);

// How a chunk's kept bytes are packed: run by run, by byte shuffles of eight, by one compress.
enum class Packing { runs, shuffle, compress };

inline uint64_t firstBits(std::ptrdiff_t length) {
  return length == chunkSize ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
}

// What the byte rules make of a chunk's first bytes (`valid`; the other bits are clear). A byte
// of code 32 or less is in a blank run when a blank comes before it with only such bytes between
// (or the run goes on from the chunk before). A byte's bits depend only on the bytes before it,
// so whatever follows the valid bytes changes none of theirs.
struct ChunkRules {
  uint64_t keep = 0;       // written out
  uint64_t feeds = 0;      // line feeds dropped outside blank runs
  uint64_t returns = 0;    // carriage returns dropped outside blank runs
  uint64_t fromBlank = 0;  // a run's blank and the bytes after it
};

// The bytes of 32 or less (`low`) inside blank runs begun at `starters`. A run goes on from byte
// to byte like a carry: each starter starts one, and each byte of 32 or less passes it on. Adding
// the starters to the bytes of 32 or less carries from every starter through the bytes of 32 or
// less after it; the carry into a byte is whether the byte before it is in a run (or starts one).
// The run carried in from the chunk before is a carry into its first byte.
inline uint64_t inBlankRuns(uint64_t low, uint64_t starters, bool inBlankRun) {
  return low & ((low + starters + (inBlankRun ? 1 : 0)) ^ low ^ starters);
}

inline ChunkRules rulesOf(const ChunkMasks& m, bool inBlankRun, uint64_t valid) {
  const uint64_t inRun = inBlankRuns(m.low, m.blanks, inBlankRun);
  const uint64_t fromBlank = m.blanks | inRun;  // a run's blank and the bytes after it
  return {~(inRun | m.feeds | m.returns) & valid, m.feeds & ~inRun & valid,
          m.returns & ~inRun & valid, fromBlank & valid};
}

// Adds the bytes a chunk of `length` bytes drops to the counters and carries its last byte on.
template <bool hardwareCount>
inline void countChunk(const ChunkRules& rules, std::ptrdiff_t length, uint64_t keptCount,
                       const char* chunk, FilterCounts& counts, int& last) {
  const uint64_t feedCount = bitCount<hardwareCount>(rules.feeds);
  const uint64_t returnCount = bitCount<hardwareCount>(rules.returns);
  counts.lineFeeds += feedCount;
  counts.returns += returnCount;
  counts.blanks += static_cast<uint64_t>(length) - keptCount - feedCount - returnCount;
  const int lastBit = static_cast<int>(length) - 1;
  counts.inBlankRun = ((rules.fromBlank >> lastBit) & 1) != 0;
  last = (((rules.feeds | rules.returns) >> lastBit) & 1) != 0
             ? -1
             : static_cast<unsigned char>(chunk[lastBit]);
}

// Stores the kept bytes of a chunk at `out`, which has room for outputSlack; `chunk` has
// copySlack readable bytes past it unless the packing is a compress.
template <Packing packing>
[[gnu::always_inline]] inline void packKept(uint64_t keep, const char* chunk,
                                            [[maybe_unused]] std::ptrdiff_t length, char* out) {
#if QUILL_FILTER_X86
  if constexpr (packing == Packing::shuffle) shuffleKept(keep, chunk, out);
  if constexpr (packing == Packing::compress) compressKept(keep, chunk, length, out);
#endif
  if constexpr (packing == Packing::runs) copyKept(keep, chunk, out);
}

// Where the set bit of `bits` lies that has `count` set bits below it.
template <Packing packing>
[[gnu::always_inline]] inline int positionOfSetBit(uint64_t bits, uint64_t count) {
#if QUILL_FILTER_X86
  if constexpr (packing == Packing::compress) return std::countr_zero(setBitAt(bits, count));
#endif
  for (uint64_t k = 0; k < count; ++k) bits &= bits - 1;
  return std::countr_zero(bits);
}

// The chunk at `in` as the kernel may read it: in place, or, where the kernel would read past the
// input's end, a copy in `padded` with bytes above 32 after the input's last byte.
inline constexpr std::ptrdiff_t paddedChunkSize = chunkSize + copySlack;
template <Packing packing>
[[gnu::always_inline]] inline const char* chunkToClassify(const char* in, const char* inEnd,
                                                          char (&padded)[paddedChunkSize]) {
  if (packing == Packing::compress || inEnd - in >= paddedChunkSize) return in;
  // Every byte of the input there is, also past the chunk: the markup looks two bytes on.
  std::memset(padded, 'x', sizeof padded);
  std::memcpy(padded, in, static_cast<std::size_t>(std::min(inEnd - in, paddedChunkSize)));
  return padded;
}

// The byte rules over memory, a chunk at a time, from `in` to `inEnd` or to a Ctrl-Z; `out` has
// room for the bytes and outputSlack. Where the kernel reads past a chunk, the last part of the
// input is classified from a copy padded with bytes above 32.
template <ChunkClassifier classify, bool hardwareCount, Packing packing>
[[gnu::always_inline]] inline void filterChunks(const char*& inAt, const char* inEnd, char*& outAt,
                                                FilterCounts& countsSoFar, int& lastSoFar) {
  // Worked on in locals: the stores of kept bytes could otherwise alias them.
  const char* in = inAt;
  char* out = outAt;
  FilterCounts counts = countsSoFar;
  int last = lastSoFar;
  while (in < inEnd) {
    std::ptrdiff_t length = std::min(inEnd - in, chunkSize);
    char padded[paddedChunkSize];
    const char* chunk = chunkToClassify<packing>(in, inEnd, padded);
    // The chunk ends before a Ctrl-Z (the block path's partial block cuts the same way).
    const ChunkMasks m = classify(chunk, length);
    const uint64_t ends = m.ctrlZ & firstBits(length);
    if (ends != 0) {
      length = std::countr_zero(ends);
      if (length == 0) break;
    }
    const ChunkRules rules = rulesOf(m, counts.inBlankRun, firstBits(length));
    const uint64_t keptCount = bitCount<hardwareCount>(rules.keep);
    packKept<packing>(rules.keep, chunk, length, out);
    out += keptCount;
    countChunk<hardwareCount>(rules, length, keptCount, chunk, counts, last);
    in += length;
    if (ends != 0) break;
  }
  inAt = in;
  outAt = out;
  countsSoFar = counts;
  lastSoFar = last;
}

}  // namespace quill::kernels
