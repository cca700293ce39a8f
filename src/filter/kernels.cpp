// The table of kernels: a row each with the instructions its entry points are compiled for,
// what it needs of the processor, and the entry points themselves.
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

#include "filter/kernels/block_path.h"
#include "filter/kernels/chunks.h"
#include "filter/kernels/markup_blocks.h"
#include "filter/kernels/markup_chunks.h"
#include "filter/kernels/markup_classify.h"

// Each kernel's instructions beyond the baseline, named once: its entry points are compiled for
// them, and its row reads from the same names what it needs of the processor.
#define QUILL_AVX2_TARGETS "avx2,popcnt,bmi,pclmul"
#define QUILL_AVX512_TARGETS "avx512f,avx512bw,avx512vbmi2,popcnt,bmi,bmi2,pclmul"

namespace quill {
namespace {

using kernels::ChunkMasks;
using kernels::chunkSize;
using kernels::classifyMarkupScalar;
using kernels::filterBlocks;
using kernels::filterChunks;
using kernels::filterMarkupBlocks;
using kernels::filterMarkupChunks;
using kernels::MarkupKernelDefaults;
using kernels::Packing;
#if QUILL_FILTER_X86
using kernels::avx2Bits;
using kernels::classifyAvx2;
using kernels::classifyAvx512;
using kernels::classifyMarkupAvx2;
using kernels::classifyMarkupAvx512;
using kernels::classifyMarkupSse2;
using kernels::classifyWholeAvx2;
using kernels::classifyWholeAvx512;
using kernels::loadChunk;
using kernels::sse2Bits;
#endif

// The features a target attribute's list names. A name with no feature makes the table fail to
// compile, so a kernel never runs on a processor that lacks an instruction it was built for.
consteval ProcessorFeatures featuresNamed(std::string_view targets) {
  ProcessorFeatures needs;
  while (!targets.empty()) {
    const std::size_t comma = targets.find(',');
    const std::string_view name = targets.substr(0, comma);
    targets = comma == std::string_view::npos ? std::string_view() : targets.substr(comma + 1);
    bool found = false;
    for (const auto& [featureName, feature] : processorFeatureNames) {
      if (featureName != name) continue;
      needs.*feature = true;
      found = true;
    }
    if (!found) throw "a target the filter's features do not name";
  }
  return needs;
}

consteval FilterKernel kernelRow(std::string_view name, std::string_view targets,
                                 ChunkFilter chunks, BlockFilter blocks, MarkupFilter markup,
                                 BlockFilter markupBlocks) {
  return {name, featuresNamed(targets), chunks, blocks, markup, markupBlocks};
}

// The baseline kernels' classifications are plain functions in this file rather than inline ones
// in a header: GCC unrolls an inline copy differently, and the kernels were tuned on these.
ChunkMasks classifyScalar(const char* in, std::ptrdiff_t /*length*/) {
  ChunkMasks m;
  for (int i = 0; i < chunkSize; ++i) {
    auto code = static_cast<unsigned char>(in[i]);
    uint64_t bit = uint64_t{1} << i;
    if (code <= 32) m.low |= bit;
    if (code == 32) m.blanks |= bit;
    if (code == 13) m.returns |= bit;
    if (code == 10) m.feeds |= bit;
    if (code == 26) m.ctrlZ |= bit;
  }
  return m;
}

#if QUILL_FILTER_X86

ChunkMasks classifySse2(const char* in, std::ptrdiff_t /*length*/) {
  const __m128i blanks = _mm_set1_epi8(blank);
  ChunkMasks m;
  for (int part = 0; part < 4; ++part) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + std::ptrdiff_t{16} * part));
    m.low |= sse2Bits(_mm_cmpeq_epi8(_mm_min_epu8(v, blanks), v), part);
    m.blanks |= sse2Bits(_mm_cmpeq_epi8(v, blanks), part);
    m.returns |= sse2Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(carriageReturn)), part);
    m.feeds |= sse2Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(lineFeed)), part);
    m.ctrlZ |= sse2Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(ctrlZ)), part);
  }
  return m;
}
#endif

// The safe rules' kernels. With AVX2 and AVX-512 a whole chunk has masks of its own, fewer than
// the walk needs, and the raw names looked up by a shuffle; SSE2 has no shuffle, and masks of its
// own measured slower than the full ones there. AVX-512's work a chunk is short enough that the
// quoted values pay to be worked out both ways.
struct ScalarRules : MarkupKernelDefaults {
  static constexpr auto classify = classifyMarkupScalar;
};
__attribute__((flatten)) void scalarMarkup(const char*& in, const char* inEnd, char*& out,
                                           const char* outEnd, FilterCounts& counts,
                                           MarkupState& markup, bool ctrlZEnds) {
  filterMarkupChunks<ScalarRules>(in, inEnd, out, outEnd, counts, markup, ctrlZEnds);
}
__attribute__((flatten)) int16_t scalarMarkupBlocks(int16_t step, FileChannel& input,
                                                    FileChannel& output) {
  return filterMarkupBlocks<ScalarRules>(step, input, output);
}

#if QUILL_FILTER_X86
struct Sse2Rules : MarkupKernelDefaults {
  static constexpr auto classify = classifyMarkupSse2;
};
// What AVX2 and AVX-512 have alike.
struct VectorRules : MarkupKernelDefaults {
  static constexpr bool hasWholeChunkMasks = true;
  static constexpr bool hardwareCount = true;
  static constexpr bool carrylessMultiply = true;
};
struct Avx2Rules : VectorRules {
  static constexpr auto classify = classifyMarkupAvx2;
  static constexpr auto classifyWhole = classifyWholeAvx2;
  static constexpr Packing packing = Packing::shuffle;
};
struct Avx512Rules : VectorRules {
  static constexpr auto classify = classifyMarkupAvx512;
  static constexpr auto classifyWhole = classifyWholeAvx512;
  static constexpr Packing packing = Packing::compress;
  static constexpr bool quotesBothWays = true;
};

__attribute__((flatten)) void sse2Markup(const char*& in, const char* inEnd, char*& out,
                                         const char* outEnd, FilterCounts& counts,
                                         MarkupState& markup, bool ctrlZEnds) {
  filterMarkupChunks<Sse2Rules>(in, inEnd, out, outEnd, counts, markup, ctrlZEnds);
}
__attribute__((flatten)) int16_t sse2MarkupBlocks(int16_t step, FileChannel& input,
                                                  FileChannel& output) {
  return filterMarkupBlocks<Sse2Rules>(step, input, output);
}
__attribute__((target(QUILL_AVX2_TARGETS), flatten)) void avx2Markup(
    const char*& in, const char* inEnd, char*& out, const char* outEnd, FilterCounts& counts,
    MarkupState& markup, bool ctrlZEnds) {
  filterMarkupChunks<Avx2Rules>(in, inEnd, out, outEnd, counts, markup, ctrlZEnds);
}
__attribute__((target(QUILL_AVX2_TARGETS), flatten)) int16_t avx2MarkupBlocks(int16_t step,
                                                                              FileChannel& input,
                                                                              FileChannel& output) {
  return filterMarkupBlocks<Avx2Rules>(step, input, output);
}
__attribute__((target(QUILL_AVX512_TARGETS), flatten)) void avx512Markup(
    const char*& in, const char* inEnd, char*& out, const char* outEnd, FilterCounts& counts,
    MarkupState& markup, bool ctrlZEnds) {
  filterMarkupChunks<Avx512Rules>(in, inEnd, out, outEnd, counts, markup, ctrlZEnds);
}
__attribute__((target(QUILL_AVX512_TARGETS), flatten)) int16_t avx512MarkupBlocks(
    int16_t step, FileChannel& input, FileChannel& output) {
  return filterMarkupBlocks<Avx512Rules>(step, input, output);
}
#endif

void scalarChunks(const char*& in, const char* inEnd, char*& out, FilterCounts& counts, int& last) {
  filterChunks<classifyScalar, false, Packing::runs>(in, inEnd, out, counts, last);
}
int16_t scalarBlocks(int16_t step, FileChannel& input, FileChannel& output) {
  return filterBlocks<classifyScalar, false, Packing::runs>(step, input, output);
}

#if QUILL_FILTER_X86
void sse2Chunks(const char*& in, const char* inEnd, char*& out, FilterCounts& counts, int& last) {
  filterChunks<classifySse2, false, Packing::runs>(in, inEnd, out, counts, last);
}
int16_t sse2Blocks(int16_t step, FileChannel& input, FileChannel& output) {
  return filterBlocks<classifySse2, false, Packing::runs>(step, input, output);
}

__attribute__((target(QUILL_AVX2_TARGETS))) void avx2Chunks(const char*& in, const char* inEnd,
                                                            char*& out, FilterCounts& counts,
                                                            int& last) {
  filterChunks<classifyAvx2, true, Packing::shuffle>(in, inEnd, out, counts, last);
}
__attribute__((target(QUILL_AVX2_TARGETS))) int16_t avx2Blocks(int16_t step, FileChannel& input,
                                                               FileChannel& output) {
  return filterBlocks<classifyAvx2, true, Packing::shuffle>(step, input, output);
}

__attribute__((target(QUILL_AVX512_TARGETS))) void avx512Chunks(const char*& in, const char* inEnd,
                                                                char*& out, FilterCounts& counts,
                                                                int& last) {
  filterChunks<classifyAvx512, true, Packing::compress>(in, inEnd, out, counts, last);
}
__attribute__((target(QUILL_AVX512_TARGETS))) int16_t avx512Blocks(int16_t step, FileChannel& input,
                                                                   FileChannel& output) {
  return filterBlocks<classifyAvx512, true, Packing::compress>(step, input, output);
}
#endif

constexpr FilterKernel kernelTable[] = {
    kernelRow("literal", "", nullptr, nullptr, nullptr, nullptr),
    kernelRow("scalar", "", scalarChunks, scalarBlocks, scalarMarkup, scalarMarkupBlocks),
#if QUILL_FILTER_X86
    kernelRow("sse2", "", sse2Chunks, sse2Blocks, sse2Markup, sse2MarkupBlocks),
    kernelRow("avx2", QUILL_AVX2_TARGETS, avx2Chunks, avx2Blocks, avx2Markup, avx2MarkupBlocks),
    kernelRow("avx512", QUILL_AVX512_TARGETS, avx512Chunks, avx512Blocks, avx512Markup,
              avx512MarkupBlocks),
#endif
};
constexpr const FilterKernel& portableKernel = kernelTable[1];

}  // namespace

const FilterKernel* activeKernel = &portableKernel;

std::span<const FilterKernel> filterKernels() { return kernelTable; }

bool runsOn(const FilterKernel& kernel, const ProcessorFeatures& offered) {
  for (const auto& [name, feature] : processorFeatureNames)
    if (kernel.needs.*feature && !(offered.*feature)) return false;
  return true;
}

const FilterKernel& fastestFilterKernel(const ProcessorFeatures& offered) {
  for (auto row = std::rbegin(kernelTable); row != std::rend(kernelTable); ++row)
    if (runsOn(*row, offered)) return *row;
  return portableKernel;
}

bool useFilterKernel(const FilterKernel& kernel, const ProcessorFeatures& offered) {
  for (const FilterKernel& row : kernelTable) {
    if (&row != &kernel || !runsOn(row, offered)) continue;
    activeKernel = &row;
    return true;
  }
  return false;
}

const FilterKernel& filterKernel() { return *activeKernel; }

}  // namespace quill
