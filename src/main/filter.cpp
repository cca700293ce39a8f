#include "main/filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#if defined(__x86_64__)
#include <immintrin.h>
#define QUILL_FILTER_X86 1
#endif

#include "files/channels.h"
#include "platform/processor.h"
#include "platform/signals.h"

namespace quill {

uint64_t lineFeedCount = 0;
uint64_t returnCount = 0;
uint64_t blankCount = 0;
Text currentChar;

namespace {

constexpr int16_t inputChannel = 1;
constexpr int16_t outputChannel = 2;
constexpr char lineFeed = 10;
constexpr char carriageReturn = 13;
constexpr char blank = 32;
constexpr char ctrlZ = 26;

// What the bytes of a 64-byte chunk are, one bit per byte (bit k for byte k).
struct ChunkMasks {
  uint64_t low = 0;      // code 32 or less
  uint64_t blanks = 0;   // code 32
  uint64_t returns = 0;  // code 13
  uint64_t feeds = 0;    // code 10
  uint64_t ctrlZ = 0;    // code 26: the end of the data
};

constexpr std::ptrdiff_t chunkSize = 64;
// A kept run is copied 16 bytes at a time: a chunk may read and store up to 15 bytes past the
// bytes it takes and gives.
constexpr std::ptrdiff_t copySlack = 16;
constexpr std::ptrdiff_t outputSlack = chunkSize + copySlack;
static_assert(filterMemorySlack >= outputSlack);
static_assert(blockSlack >= outputSlack,
              "the block path reads and stores chunks in the channel buffers");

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
inline uint64_t sse2Bits(__m128i equal, int part) {
  return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(equal))) << (16 * part);
}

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
constexpr std::array<std::array<uint8_t, 8>, 256> keptOrders = [] {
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

inline ChunkRules rulesOf(const ChunkMasks& m, bool inBlankRun, uint64_t valid) {
  // A run goes on from byte to byte like a carry: each blank starts one, and each byte of 32 or
  // less passes it on. Adding the blanks to the bytes of 32 or less carries from every blank
  // through the bytes of 32 or less after it; the carry into a byte is whether the byte before
  // it is in a run (or starts one). The run carried in from the chunk before is a carry into
  // its first byte.
  const uint64_t carries = (m.low + m.blanks + (inBlankRun ? 1 : 0)) ^ m.low ^ m.blanks;
  const uint64_t inRun = m.low & carries;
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
    const char* chunk = in;
    char padded[chunkSize + copySlack];
    if (packing != Packing::compress && inEnd - in < chunkSize + copySlack) {
      std::memset(padded, 'x', sizeof padded);
      std::memcpy(padded, in, static_cast<std::size_t>(length));
      chunk = padded;
    }
    // The cut at a Ctrl-Z is spelled out here and in the block path rather than in a helper: with
    // the length passed through one, the compiler no longer sees that a whole chunk's is 64, and
    // the kernels lose a third of their speed.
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

FilterKernel activeKernel = bestFilterKernel();

void enter(int16_t step) { enterStep(StepLabel{step, 0}); }

// currentChar after `last` (-1: empty, else the byte). One store when it holds a byte already:
// the block path sets it before every host request.
void setCurrentCharAnew(int last) {
  if (last < 0) {
    currentChar.clear();
  } else {
    currentChar.assign(1, static_cast<char>(last));
  }
}
inline void setCurrentChar(int last) {
  if (last >= 0 && currentChar.size() == 1) {
    currentChar[0] = static_cast<char>(last);
  } else {
    setCurrentCharAnew(last);
  }
}

// The steps run in bulk over the channels' buffers, entered before the read of step 27 or the
// end test of step 31; gives the step the literal steps go on with (0: the filter is done).
// Within a block no step asks the host anything or can fail. The host requests are those of the
// steps (the end test of 27 or 31 refills #1; the write of 25 or 30 of the byte after a full
// block flushes #2), made from this frame: the host's block calls return straight here. The
// filter's state is kept in this frame and left as the steps would have left it (the counters,
// currentChar, both buffers, the step that makes the request) only where it can be seen: before
// a request through the host's read() or write(), which may fail, wait or act on a signal (also
// the one that redoes a block call that moved nothing), before an ending signal is acted on, and
// when the block path ends. A block call that moves its block raises nothing and runs no
// handler, so no one looks.
template <ChunkClassifier classify, bool hardwareCount, Packing packing>
[[gnu::always_inline]] inline int16_t filterBlocks(int16_t step, FileChannel& input,
                                                   FileChannel& output) {
  FilterCounts counts{lineFeedCount, returnCount, blankCount, step == FilterStep::readInBlankRun};
  if (counts.inBlankRun) --counts.blanks;  // step 26 counted the run's blank: 29 takes it off
  int last = currentChar.empty() ? -1 : static_cast<unsigned char>(currentChar[0]);
  const char* const inStart = input.buffer.data();
  const char* in = inStart + input.bufferIndex;
  const char* inEnd = input.mayHaveData ? inStart + input.bufferFill : in;
  char* const outStart = output.buffer.data();
  char* const outFull = outStart + output.bufferSize;
  char* out = outStart + output.bufferIndex;
  // The Ctrl-Z bytes the chunks stop at: a disk file's data ends at its first; a stream's Ctrl-Z
  // is data, which the steps take one at a time where the output is a stream that drops it.
  const uint64_t ctrlZStops = input.isStream && !output.isStream ? 0 : ~uint64_t{0};

  auto store = [&](const char* inAt, char* outAt, const FilterCounts& c, int lastByte) {
    input.bufferIndex = static_cast<uint16_t>(inAt - inStart);
    output.bufferIndex = static_cast<uint16_t>(outAt - outStart);
    lineFeedCount = c.lineFeeds;
    returnCount = c.returns;
    blankCount = c.blanks + (c.inBlankRun ? 1 : 0);
    setCurrentChar(lastByte);
  };

  // A chunk's kept bytes have gone past a full output block: the block is written out, and what
  // passed it starts the next one. Where the block call does not write it all, the steps' state
  // is left as at the write in the step that writes the kept byte after the block (at `at`, with
  // `room` kept bytes before it): the bytes before it counted (`before`: the counters at the
  // chunk's start) and the byte read. (`at` is found by the caller: a lambda has no target of its
  // own for the instructions that find it.)
  auto flushFullBlock = [&](const ChunkRules& rules, uint64_t room, int at, FilterCounts before) {
    const std::size_t written = writeBlockDirectly(output, output.bufferSize);
    if (written != output.bufferSize) {
      const uint64_t earlier = (uint64_t{1} << at) - 1;
      const uint64_t feedCount = bitCount<hardwareCount>(rules.feeds & earlier);
      const uint64_t returnCount = bitCount<hardwareCount>(rules.returns & earlier);
      before.lineFeeds += feedCount;
      before.returns += returnCount;
      before.blanks += static_cast<uint64_t>(at) - room - feedCount - returnCount;
      before.inBlankRun = false;
      store(in + at + 1, outFull, before, static_cast<unsigned char>(in[at]));
      enter(in[at] == blank ? FilterStep::writeBlank : FilterStep::writeByte);
      flushBlockToHost(output, written);
    }
    std::memcpy(outStart, outFull, chunkSize);
    out -= output.bufferSize;
  };

  // What the block call at the end of the whole blocks gave, where one was made there.
  constexpr int notRead = -2;
  int readAhead = notRead;
  for (;;) {
    uint64_t ends = 0;
    if (in == inStart && inEnd - in == diskBufferSize) {
      // Whole blocks, one after another while the block calls give them, chunk by chunk with no
      // length to look at; their counts are added up where they end.
      uint64_t feeds = 0;
      uint64_t returns = 0;
      uint64_t bytesBefore = 0;                  // of the whole blocks before the one in the buffer
      std::ptrdiff_t keptFrom = out - outStart;  // the kept bytes: those from here to `out`
      bool inBlankRun = counts.inBlankRun;
      auto countsSoFar = [&](uint64_t kept) {
        FilterCounts now = counts;
        now.lineFeeds += feeds;
        now.returns += returns;
        now.blanks += bytesBefore + static_cast<uint64_t>(in - inStart) - kept - feeds - returns;
        now.inBlankRun = inBlankRun;
        return now;
      };
      auto keptSoFar = [&] { return static_cast<uint64_t>((out - outStart) - keptFrom); };
      auto add = [&](const ChunkRules& rules) {
        feeds += bitCount<hardwareCount>(rules.feeds);
        returns += bitCount<hardwareCount>(rules.returns);
        inBlankRun = (rules.fromBlank >> (chunkSize - 1)) != 0;
        in += chunkSize;
      };
      for (;;) {
        // The loop makes no call, so that its state stays in registers: the flush of a full
        // output block is made outside it, and the loop goes on after it.
        for (;;) {
          ChunkRules rules;
          uint64_t keptCount = 0;
          bool full = false;
          do {
            const ChunkMasks m = classify(in, chunkSize);
            if ((m.ctrlZ & ctrlZStops) != 0) break;  // the chunk goes the careful way below
            rules = rulesOf(m, inBlankRun, ~uint64_t{0});
            packKept<packing>(rules.keep, in, chunkSize, out);
            keptCount = bitCount<hardwareCount>(rules.keep);
            out += keptCount;
            full = out > outFull;
            if (full) break;
            add(rules);
          } while (in != inEnd);
          if (!full) break;
          const auto room = static_cast<uint64_t>(outFull - (out - keptCount));
          flushFullBlock(rules, room, positionOfSetBit<packing>(rules.keep, room),
                         countsSoFar(keptSoFar() - keptCount));
          keptFrom -= output.bufferSize;
          add(rules);
          if (in == inEnd) break;
        }
        if (in != inStart) {
          // The last byte is a dropped line break when it is one and no run goes on through it.
          const auto code = static_cast<unsigned char>(in[-1]);
          const bool dropped = !inBlankRun && ((code == lineFeed) | (code == carriageReturn));
          last = dropped ? -1 : code;
        }
        // The next block straight from the block call, unless an ending signal waits.
        if (in != inEnd || signalsWaiting != 0) break;
        readAhead = readBlockDirectly(input);
        if (readAhead <= 0 || input.bufferFill != diskBufferSize) break;
        readAhead = notRead;
        bytesBefore += diskBufferSize;
        in = inStart;
      }
      counts = countsSoFar(keptSoFar());
      if (readAhead > 0) {  // a block the host gave in part
        readAhead = notRead;
        in = inStart;
        inEnd = inStart + input.bufferFill;
      }
    }
    // A block the host gave in part, one the steps began, or the chunk of a Ctrl-Z.
    while (in < inEnd) {
      std::ptrdiff_t length = std::min(inEnd - in, chunkSize);
      const ChunkMasks m = classify(in, length);
      ends = m.ctrlZ & ctrlZStops & firstBits(length);
      if (ends != 0) {
        length = std::countr_zero(ends);
        if (length == 0) break;
      }
      const ChunkRules rules = rulesOf(m, counts.inBlankRun, firstBits(length));
      const uint64_t keptCount = bitCount<hardwareCount>(rules.keep);
      packKept<packing>(rules.keep, in, length, out);
      const auto room = static_cast<uint64_t>(outFull - out);
      out += keptCount;
      if (keptCount > room)
        flushFullBlock(rules, room, positionOfSetBit<packing>(rules.keep, room), counts);
      countChunk<hardwareCount>(rules, length, keptCount, in, counts, last);
      in += length;
      if (ends != 0) break;
    }
    // The next block straight from the block call, unless an ending signal waits to be acted on,
    // or what the one made at the end of the whole blocks gave.
    const bool direct = ends == 0 && (readAhead != notRead || signalsWaiting == 0);
    const int read = readAhead != notRead ? readAhead : direct ? readBlockDirectly(input) : -1;
    readAhead = notRead;
    if (read > 0) {
      in = inStart;
      inEnd = inStart + input.bufferFill;
      continue;
    }
    store(in, out, counts, last);
    const int16_t blockEndStep =
        counts.inBlankRun ? FilterStep::readInBlankRun : FilterStep::testEnd;
    enter(blockEndStep);
    if (ends != 0 && input.isStream) return blockEndStep;  // the steps take it
    bool more;
    if (ends != 0) {
      more = atEnd(inputChannel) == 0;  // the Ctrl-Z ends the data
    } else if (read == 0) {
      more = false;
    } else {
      actOnEndingSignal();
      more = direct ? refillBlockFromHost(input) : refillBlock(input);  // one block call a block
    }
    if (!more) {
      if (!counts.inBlankRun) return 0;
      currentChar.clear();  // the input ends the blank run with nothing more to write
      return FilterStep::uncountRunEnd;
    }
    in = inStart + input.bufferIndex;
    inEnd = inStart + input.bufferFill;
  }
}

using ChunkFilter = void (*)(const char*& in, const char* inEnd, char*& out, FilterCounts& counts,
                             int& last);
using BlockFilter = int16_t (*)(int16_t step, FileChannel& input, FileChannel& output);

// Each kernel's memory and block filters, compiled for its instructions.
struct KernelFilters {
  ChunkFilter chunks;
  BlockFilter blocks;
};

#define QUILL_KERNEL_FILTERS(name, target, classify, hardwareCount, packing)                     \
  target void name##Chunks(const char*& in, const char* inEnd, char*& out, FilterCounts& counts, \
                           int& last) {                                                          \
    filterChunks<classify, hardwareCount, packing>(in, inEnd, out, counts, last);                \
  }                                                                                              \
  target int16_t name##Blocks(int16_t step, FileChannel& input, FileChannel& output) {           \
    return filterBlocks<classify, hardwareCount, packing>(step, input, output);                  \
  }                                                                                              \
  constexpr KernelFilters name##Filters{name##Chunks, name##Blocks};

QUILL_KERNEL_FILTERS(scalar, , classifyScalar, false, Packing::runs)
#if QUILL_FILTER_X86
QUILL_KERNEL_FILTERS(sse2, , classifySse2, false, Packing::runs)
QUILL_KERNEL_FILTERS(avx2, __attribute__((target("avx2,popcnt,bmi"))), classifyAvx2, true,
                     Packing::shuffle)
QUILL_KERNEL_FILTERS(avx512,
                     __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi,bmi2"))),
                     classifyAvx512, true, Packing::compress)
#endif
#undef QUILL_KERNEL_FILTERS

const KernelFilters& filtersOf(FilterKernel kernel) {
  switch (kernel) {
#if QUILL_FILTER_X86
    case FilterKernel::sse2:
      return sse2Filters;
    case FilterKernel::avx2:
      return avx2Filters;
    case FilterKernel::avx512:
      return avx512Filters;
#endif
    default:
      return scalarFilters;
  }
}

// The rules for one byte (not a Ctrl-Z); `put(byte, step)` writes it in the step that writes it.
template <class Put>
inline void filterByte(char byte, FilterCounts& counts, int& last, Put&& put) {
  auto code = static_cast<unsigned char>(byte);
  last = code;
  if (counts.inBlankRun) {
    if (code <= 32) {
      ++counts.blanks;  // 27 read, 28 still in the run, 26 counted
      return;
    }
    counts.inBlankRun = false;  // 28 the run is over, 29 the correction
    put(byte, 30);
  } else if (byte == lineFeed) {
    ++counts.lineFeeds;  // 19, 20; step 30 writes nothing
    last = -1;
  } else if (byte == carriageReturn) {
    ++counts.returns;  // 22, 23
    last = -1;
  } else if (byte == blank) {
    put(byte, 25);
    counts.inBlankRun = true;  // 26 counts the blank; the run's bytes come on top
  } else {
    put(byte, 30);
  }
}

bool inputBlockUsedUp() {
  const FileChannel* input = findChannel(inputChannel);
  return input != nullptr && input->bufferIndex == input->bufferFill;
}

int16_t fastForward(int16_t step) {
  FileChannel* input = blockChannel(inputChannel, ChannelMode::Input);
  FileChannel* output = blockChannel(outputChannel, ChannelMode::Output);
  if (input == nullptr || output == nullptr) return step;
  return filtersOf(activeKernel).blocks(step, *input, *output);
}

template <int16_t step>
void filterEntry() {
  runFilterFrom(step);
  continueWith(StepLabel{FilterStep::next, 0});
}

constexpr Step steps[] = {
    {{FilterStep::clearLineFeeds, 0}, [] { lineFeedCount = 0; }},
    {{FilterStep::clearBlanks, 0}, [] { blankCount = 0; }},
    {{FilterStep::clearReturns, 0}, [] { returnCount = 0; }},
    {{FilterStep::readByte, 0}, filterEntry<FilterStep::readByte>},
    {{FilterStep::testLineFeed, 0}, filterEntry<FilterStep::testLineFeed>},
    {{FilterStep::countLineFeed, 0}, filterEntry<FilterStep::countLineFeed>},
    {{FilterStep::dropLineFeed, 0}, filterEntry<FilterStep::dropLineFeed>},
    {{FilterStep::testReturn, 0}, filterEntry<FilterStep::testReturn>},
    {{FilterStep::countReturn, 0}, filterEntry<FilterStep::countReturn>},
    {{FilterStep::dropReturn, 0}, filterEntry<FilterStep::dropReturn>},
    {{FilterStep::testBlank, 0}, filterEntry<FilterStep::testBlank>},
    {{FilterStep::writeBlank, 0}, filterEntry<FilterStep::writeBlank>},
    {{FilterStep::countRunByte, 0}, filterEntry<FilterStep::countRunByte>},
    {{FilterStep::readInBlankRun, 0}, filterEntry<FilterStep::readInBlankRun>},
    {{FilterStep::testRunByte, 0}, filterEntry<FilterStep::testRunByte>},
    {{FilterStep::uncountRunEnd, 0}, filterEntry<FilterStep::uncountRunEnd>},
    {{FilterStep::writeByte, 0}, filterEntry<FilterStep::writeByte>},
    {{FilterStep::testEnd, 0}, filterEntry<FilterStep::testEnd>},
};

}  // namespace

bool filterKernelAvailable(FilterKernel kernel) noexcept {
  switch (kernel) {
    case FilterKernel::literal:
    case FilterKernel::scalar:
#if QUILL_FILTER_X86
    case FilterKernel::sse2:
#endif
      return true;
#if QUILL_FILTER_X86
    case FilterKernel::avx2: {
      const ProcessorFeatures& has = processorFeatures();
      return has.avx2 && has.popcnt && has.bmi;
    }
    case FilterKernel::avx512: {
      const ProcessorFeatures& has = processorFeatures();
      return has.avx512bw && has.avx512vbmi2 && has.popcnt && has.bmi && has.bmi2;
    }
#endif
    default:
      return false;
  }
}

FilterKernel bestFilterKernel() noexcept {
  for (FilterKernel kernel : {FilterKernel::avx512, FilterKernel::avx2, FilterKernel::sse2})
    if (filterKernelAvailable(kernel)) return kernel;
  return FilterKernel::scalar;
}

void useFilterKernel(FilterKernel kernel) {
  activeKernel = filterKernelAvailable(kernel) ? kernel : bestFilterKernel();
}

FilterKernel filterKernel() { return activeKernel; }

std::size_t filterMemory(FilterKernel kernel, std::string_view input, char* out,
                         FilterCounts& counts) {
  const char* in = input.data();
  const char* const inEnd = in + input.size();
  char* const start = out;
  int last = -2;
  auto put = [&](char byte, int16_t) { *out++ = byte; };
  if (kernel != FilterKernel::literal) filtersOf(kernel).chunks(in, inEnd, out, counts, last);
  while (in < inEnd && *in != ctrlZ) filterByte(*in++, counts, last, put);
  return static_cast<std::size_t>(out - start);
}

StepList filterSteps() { return steps; }

void runFilterFrom(int16_t step) {
  const Text lineFeedText(1, lineFeed);
  const Text returnText(1, carriageReturn);
  const Text blankText(1, blank);
  const bool fast = activeKernel != FilterKernel::literal;
  for (;;) {
    enter(step);
    switch (step) {
      case FilterStep::readByte:
        currentChar = readBytes(inputChannel, 1);
        step = FilterStep::testLineFeed;
        break;
      case FilterStep::testLineFeed:
        step = currentChar == lineFeedText ? FilterStep::countLineFeed : FilterStep::testReturn;
        break;
      case FilterStep::countLineFeed:
        lineFeedCount = lineFeedCount + 1;
        step = FilterStep::dropLineFeed;
        break;
      case FilterStep::dropLineFeed:
        currentChar.clear();
        step = FilterStep::testReturn;
        break;
      case FilterStep::testReturn:
        step = currentChar == returnText ? FilterStep::countReturn : FilterStep::testBlank;
        break;
      case FilterStep::countReturn:
        returnCount = returnCount + 1;
        step = FilterStep::dropReturn;
        break;
      case FilterStep::dropReturn:
        currentChar.clear();
        step = FilterStep::testBlank;
        break;
      case FilterStep::testBlank:
        step = currentChar == blankText ? FilterStep::writeBlank : FilterStep::writeByte;
        break;
      case FilterStep::writeBlank:
        writeText(outputChannel, currentChar);
        step = FilterStep::countRunByte;
        break;
      case FilterStep::countRunByte:
        blankCount = blankCount + 1;
        step = FilterStep::readInBlankRun;
        break;
      case FilterStep::readInBlankRun:
        if (fast) {
          if (int16_t next = fastForward(FilterStep::readInBlankRun);
              next != FilterStep::readInBlankRun) {
            if (next == 0) return;
            step = next;
            break;
          }
        }
        if (inputBlockUsedUp()) actOnEndingSignal();
        // The input may end inside a blank run: that ends the run like a byte above 32 would,
        // with nothing more to write.
        if (atEnd(inputChannel) != 0) {
          currentChar.clear();
          step = FilterStep::uncountRunEnd;
          break;
        }
        currentChar = readBytes(inputChannel, 1);
        step = FilterStep::testRunByte;
        break;
      case FilterStep::testRunByte:
        step = compareTexts(blankText, currentChar) >= 0 ? FilterStep::countRunByte
                                                         : FilterStep::uncountRunEnd;
        break;
      case FilterStep::uncountRunEnd:
        blankCount = blankCount - 1;
        step = FilterStep::writeByte;
        break;
      case FilterStep::writeByte:
        writeText(outputChannel, currentChar);
        step = FilterStep::testEnd;
        break;
      case FilterStep::testEnd:
        if (fast) {
          if (int16_t next = fastForward(FilterStep::testEnd); next != FilterStep::testEnd) {
            if (next == 0) return;
            step = next;
            break;
          }
        }
        if (inputBlockUsedUp()) actOnEndingSignal();
        if (atEnd(inputChannel) != 0) return;
        step = FilterStep::readByte;
        break;
      default:
        step = FilterStep::readByte;  // not a filter step: start the loop from its read
        break;
    }
  }
}

}  // namespace quill
