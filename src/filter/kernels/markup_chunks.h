// The safe rules a chunk of 64 bytes at a time. The chunk is classified once into bit masks
// (markup_classify.h). Most chunks are then read whole from the masks alone (markup_whole.h),
// with the vector kernels from fewer masks of their own; a chunk that holds more (a raw element,
// a quote or `>` where the masks cannot place it) is classified in full and walked
// (markup_walk.h). The blank runs of all that is under the blank rules come out of one carry, the
// chunk's kept bytes are packed once, and each kept line break becomes a blank. Included by the
// kernel table alone.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "filter/kernels/chunks.h"
#include "filter/kernels/markup_masks.h"
#include "filter/kernels/markup_walk.h"
#include "filter/kernels/markup_whole.h"
#include "filter/markup.h"

namespace quill::kernels {

// The rules of the blank runs over the bytes under the blank rules: a run starts at a blank, a
// carriage return or a line feed and goes on through the bytes of code 32 or less after it; a
// byte copied unchanged ends it.
struct MarkupRules {
  uint64_t keep = 0;
  uint64_t fromStarter = 0;  // a run's first byte and the bytes after it
};

template <typename Masks>
inline MarkupRules markupRulesOf(const Masks& m, uint64_t collapse, bool inBlankRun,
                                 uint64_t valid) {
  const uint64_t low = m.low & collapse;
  const uint64_t starters = m.starters & collapse;
  const uint64_t inRun = inBlankRuns(low, starters, inBlankRun);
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
template <typename Kernel, bool ctrlZEnds>
[[gnu::always_inline]] inline void markupChunkLoop(const char*& inAt, const char* inEnd,
                                                   char*& outAt, const char* outEnd,
                                                   FilterCounts& countsSoFar,
                                                   MarkupState& markupSoFar,
                                                   ChunkLoopState& loopSoFar) {
  constexpr bool hardwareCount = Kernel::hardwareCount;
  constexpr bool carrylessMultiply = Kernel::carrylessMultiply;
  constexpr Packing packing = Kernel::packing;
  // Worked on in locals, each field by itself: a copy of a whole struct just written byte by byte
  // would wait for those stores at every call, and the block path calls for each few chunks.
  const char* in = inAt;
  char* out = outAt;
  uint64_t blanks = countsSoFar.blanks;
  bool inBlankRun = countsSoFar.inBlankRun;
  MarkupState& markup = markupSoFar;
  constexpr std::ptrdiff_t prefetchDistance = 16 * chunkSize;
  // Whole chunks read in place need the bytes the classification and the packing read past them.
  constexpr std::ptrdiff_t wholeChunkInput =
      std::max(Kernel::hasWholeChunkMasks ? chunkSize + wholeChunkLookahead : chunkSize,
               packing == Packing::compress ? chunkSize : paddedChunkSize);
  // The state whole chunks need, kept apart from `markup`, whose address the walk takes, so that
  // chunk after chunk it stays in registers.
  bool wholeChunks = loopSoFar.wholeChunks;
  WholeChunkCarry carry = loopSoFar.carry;
  // Writes a chunk's first `length` bytes with those of `collapse` under the blank rules.
  const auto writeChunk = [&](const auto& m, const char* chunk, std::ptrdiff_t length,
                              uint64_t collapse) {
    const uint64_t valid = firstBits(length);
    const MarkupRules rules = markupRulesOf(m, collapse & valid, inBlankRun, valid);
    const uint64_t keptCount = bitCount<hardwareCount>(rules.keep);
    packKeptAsBlanks<hardwareCount, packing>(rules.keep, m.breaks & collapse & rules.keep, chunk,
                                             length, out);
    out += keptCount;
    blanks += static_cast<uint64_t>(length) - keptCount;
    inBlankRun = ((rules.fromStarter >> (length - 1)) & 1) != 0;
    in += length;
  };
  // The chunks go on until `out` reaches `outEnd`: the one that reaches it may put its kept
  // bytes past it, where the caller has room for them.
  while (in < inEnd && out < outEnd) {
    // Whole chunks go by the short way while the input has the bytes the kernel reads past one:
    // read in place, all 64 bytes, from the masks alone.
    // A kernel with masks of its own for them needs no `<` or `</` left by the chunk before.
    while (wholeChunks && inEnd - in >= wholeChunkInput && out < outEnd &&
           (!Kernel::hasWholeChunkMasks || (carry.afterLessThan | carry.afterEndSlash) == 0)) {
      // A chunk's work is long enough that the processor's own read-ahead falls behind on a page
      // that is not in the cache: ask for the bytes sixteen chunks on, where the data goes on
      // that far (past a block of the channels lies other memory, not the next block).
      if (inEnd - in > prefetchDistance) __builtin_prefetch(in + prefetchDistance);
      uint64_t unchanged = 0;
      if constexpr (Kernel::hasWholeChunkMasks) {
        const WholeChunkMasks m = Kernel::classifyWhole(in);
        if (!wholeChunkFromMasks<carrylessMultiply, Kernel::quotesBothWays>(m, carry, unchanged))
          break;
        writeChunk(m, in, chunkSize, ~unchanged);
      } else {
        const MarkupMasks m = Kernel::classify(in, inEnd - in);
        if ((ctrlZEnds && m.ctrlZ != 0) ||
            !wholeChunkAtOnce<carrylessMultiply>(m, carry, unchanged, chunkSize))
          break;
        writeChunk(m, in, chunkSize, ~unchanged);
      }
    }
    if (in >= inEnd || out >= outEnd) break;
    std::ptrdiff_t length = std::min(inEnd - in, chunkSize);
    char padded[paddedChunkSize];
    const char* chunk = chunkToClassify<packing>(in, inEnd, padded);
    const MarkupMasks m = Kernel::classify(chunk, inEnd - in);
    const uint64_t ends = ctrlZEnds ? m.ctrlZ & firstBits(length) : 0;
    if (ends != 0) {
      length = std::countr_zero(ends);
      if (length == 0) break;
    }
    const uint64_t collapse = collapseOf<carrylessMultiply>(m, chunk, static_cast<int>(length),
                                                            markup, wholeChunks, carry);
    writeChunk(m, chunk, length, collapse);
    if (ends != 0) break;
  }
  inAt = in;
  outAt = out;
  countsSoFar.blanks = blanks;
  countsSoFar.inBlankRun = inBlankRun;
  loopSoFar = {wholeChunks, carry};
}

// The chunks from where `loop` and `markup` stand, for a caller that keeps the loop's state.
template <typename Kernel>
[[gnu::always_inline]] inline void filterMarkupChunks(const char*& in, const char* inEnd,
                                                      char*& out, const char* outEnd,
                                                      FilterCounts& counts, MarkupState& markup,
                                                      ChunkLoopState& loop, bool ctrlZEnds) {
  if (ctrlZEnds) {
    markupChunkLoop<Kernel, true>(in, inEnd, out, outEnd, counts, markup, loop);
  } else {
    markupChunkLoop<Kernel, false>(in, inEnd, out, outEnd, counts, markup, loop);
  }
}

// The chunks from `markup` on, which holds where they stand when they stop.
template <typename Kernel>
[[gnu::always_inline]] inline void filterMarkupChunks(const char*& in, const char* inEnd,
                                                      char*& out, const char* outEnd,
                                                      FilterCounts& counts, MarkupState& markup,
                                                      bool ctrlZEnds) {
  ChunkLoopState loop = chunkLoopStateOf(markup);
  filterMarkupChunks<Kernel>(in, inEnd, out, outEnd, counts, markup, loop, ctrlZEnds);
  storeChunkLoopState(loop, markup);
}

}  // namespace quill::kernels
