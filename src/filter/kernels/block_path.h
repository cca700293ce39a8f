// The steps run in bulk over the channels' buffers, entered before the read of step 27 or the
// end test of step 31. Within a block no step asks the host anything or can fail. The host
// requests are those of the steps (the end test of 27 or 31 refills #1; the write of 25 or 30 of
// the byte after a full block flushes #2), made from the kernel's own frame: the host's block
// calls return straight there. The filter's state is kept in that frame and left as the steps
// would have left it (the counters, currentChar, both buffers, the step that makes the request)
// only where it can be seen: before a request through the host's read() or write(), which may
// fail, wait or act on a signal (also the one that redoes a block call that moved nothing),
// before a waiting signal is acted on, and when the block path ends. A block call that moves its
// block raises nothing and runs no handler, so no one looks.
//
// Every function here is inlined into a kernel's entry point, so that the frame's state stays in
// registers and each is compiled for that kernel's instructions. Included by the kernel table.
#pragma once

#include "filter/kernels/chunks.h"

namespace quill::kernels {

// The block path's read-ahead when no block call was made at the end of the whole blocks (a call
// gives the bytes it moved, 0 at the end, or -1).
inline constexpr int notRead = -2;
// What the end of a block gives when the block path goes on with the next one.
inline constexpr int16_t nextBlockInBuffer = -1;

// The block path's frame: where it is in both buffers, and the counts so far.
struct BlockPath {
  FileChannel& input;
  FileChannel& output;
  const char* const inStart;
  char* const outStart;
  char* const outFull;
  const char* in;
  const char* inEnd;
  char* out;
  FilterCounts counts;
  int last;  // the byte last read, -1 after a dropped line break
  // The Ctrl-Z bytes the chunks stop at: a disk file's data ends at its first; a stream's Ctrl-Z
  // is data, which the steps take one at a time where the output is a stream that drops it.
  uint64_t ctrlZStops;
  int readAhead = notRead;
};

[[gnu::always_inline]] inline BlockPath startBlockPath(int16_t step, FileChannel& input,
                                                       FileChannel& output) {
  const FilterCounts counts = countsOnEntry(step);
  const ReadCursor read = readCursor(input);
  const WriteCursor write = writeCursor(output);
  return BlockPath{
      .input = input,
      .output = output,
      .inStart = read.start,
      .outStart = write.start,
      .outFull = write.full,
      .in = read.at,
      .inEnd = input.mayHaveData ? read.end : read.at,
      .out = write.at,
      .counts = counts,
      .last = lastReadByte(),
      .ctrlZStops = input.isStream && !output.isStream ? 0 : ~uint64_t{0},
  };
}

// The bytes of a full output block.
[[gnu::always_inline]] inline std::size_t fullBlock(const BlockPath& p) {
  return static_cast<std::size_t>(p.outFull - p.outStart);
}

// The chunk at p.in has put its kept bytes past a full output block: the block is written out,
// and what passed it starts the next one. Where the block call does not write it all, the steps'
// state is left as at the write in the step that writes the kept byte after the block (the one
// with `room` kept bytes before it): the bytes before it counted (`before`: the counters at the
// chunk's start) and the byte read.
template <bool hardwareCount, Packing packing>
[[gnu::always_inline]] inline void flushFullBlock(BlockPath& p, const ChunkRules& rules,
                                                  uint64_t room, FilterCounts before) {
  const std::size_t written = writeBlockDirectly(p.output, fullBlock(p));
  if (written != fullBlock(p)) {
    const int at = positionOfSetBit<packing>(rules.keep, room);
    const uint64_t earlier = (uint64_t{1} << at) - 1;
    const uint64_t feedCount = bitCount<hardwareCount>(rules.feeds & earlier);
    const uint64_t returnCount = bitCount<hardwareCount>(rules.returns & earlier);
    before.lineFeeds += feedCount;
    before.returns += returnCount;
    before.blanks += static_cast<uint64_t>(at) - room - feedCount - returnCount;
    before.inBlankRun = false;
    leaveState(p.input, p.in + at + 1, p.output, p.outFull, before,
               static_cast<unsigned char>(p.in[at]));
    enter(p.in[at] == blank ? FilterStep::writeBlank : FilterStep::writeByte);
    flushBlockToHost(p.output, written);
  }
  std::memcpy(p.outStart, p.outFull, chunkSize);
  p.out -= fullBlock(p);
}

// The counts of a run of whole blocks, added up where the run ends: the bytes dropped inside
// blank runs are those passed less those kept and the line breaks.
struct WholeBlocks {
  uint64_t feeds = 0;
  uint64_t returns = 0;
  uint64_t bytesBefore = 0;  // of the whole blocks before the one in the buffer
  std::ptrdiff_t keptFrom;   // the kept bytes: those from here to p.out
  bool inBlankRun;
};

[[gnu::always_inline]] inline uint64_t keptSoFar(const BlockPath& p, const WholeBlocks& w) {
  return static_cast<uint64_t>((p.out - p.outStart) - w.keptFrom);
}

[[gnu::always_inline]] inline FilterCounts countsSoFar(const BlockPath& p, const WholeBlocks& w,
                                                       uint64_t kept) {
  FilterCounts now = p.counts;
  now.lineFeeds += w.feeds;
  now.returns += w.returns;
  now.blanks +=
      w.bytesBefore + static_cast<uint64_t>(p.in - p.inStart) - kept - w.feeds - w.returns;
  now.inBlankRun = w.inBlankRun;
  return now;
}

template <bool hardwareCount>
[[gnu::always_inline]] inline void addWholeChunk(BlockPath& p, WholeBlocks& w,
                                                 const ChunkRules& rules) {
  w.feeds += bitCount<hardwareCount>(rules.feeds);
  w.returns += bitCount<hardwareCount>(rules.returns);
  w.inBlankRun = (rules.fromBlank >> (chunkSize - 1)) != 0;
  p.in += chunkSize;
}

// The chunks of the whole block in the buffer from p.in on, with no length to look at, until
// its end or a chunk with a Ctrl-Z the chunks stop at (which goes the careful way).
template <ChunkClassifier classify, bool hardwareCount, Packing packing>
[[gnu::always_inline]] inline void wholeBlockChunks(BlockPath& p, WholeBlocks& w) {
  for (;;) {
    // The loop makes no call, so that its state stays in registers: the flush of a full output
    // block is made outside it, and the loop goes on after it.
    ChunkRules rules;
    uint64_t keptCount = 0;
    bool full = false;
    do {
      const ChunkMasks m = classify(p.in, chunkSize);
      if ((m.ctrlZ & p.ctrlZStops) != 0) break;
      rules = rulesOf(m, w.inBlankRun, ~uint64_t{0});
      packKept<packing>(rules.keep, p.in, chunkSize, p.out);
      keptCount = bitCount<hardwareCount>(rules.keep);
      p.out += keptCount;
      full = p.out > p.outFull;
      if (full) break;
      addWholeChunk<hardwareCount>(p, w, rules);
    } while (p.in != p.inEnd);
    if (!full) return;
    const auto room = static_cast<uint64_t>(p.outFull - (p.out - keptCount));
    flushFullBlock<hardwareCount, packing>(p, rules, room,
                                           countsSoFar(p, w, keptSoFar(p, w) - keptCount));
    w.keptFrom -= fullBlock(p);
    addWholeChunk<hardwareCount>(p, w, rules);
    if (p.in == p.inEnd) return;
  }
}

// Whole blocks, one after another while the block calls give them; their counts are added up
// where they end.
template <ChunkClassifier classify, bool hardwareCount, Packing packing>
[[gnu::always_inline]] inline void wholeBlocks(BlockPath& p) {
  WholeBlocks w{.keptFrom = p.out - p.outStart, .inBlankRun = p.counts.inBlankRun};
  for (;;) {
    wholeBlockChunks<classify, hardwareCount, packing>(p, w);
    if (p.in != p.inStart) {
      // The last byte is a dropped line break when it is one and no run goes on through it.
      const auto code = static_cast<unsigned char>(p.in[-1]);
      const bool dropped = !w.inBlankRun && ((code == lineFeed) | (code == carriageReturn));
      p.last = dropped ? -1 : code;
    }
    // The next block straight from the block call, unless a signal waits.
    if (p.in != p.inEnd || hostEventsWaiting()) break;
    p.readAhead = readBlockDirectly(p.input);
    if (p.readAhead <= 0 || readCursor(p.input).end != p.inStart + diskBufferSize) break;
    p.readAhead = notRead;
    w.bytesBefore += diskBufferSize;
    p.in = p.inStart;
  }
  p.counts = countsSoFar(p, w, keptSoFar(p, w));
  if (p.readAhead > 0) {  // a block the host gave in part
    p.readAhead = notRead;
    p.in = p.inStart;
    p.inEnd = readCursor(p.input).end;
  }
}

// A block the host gave in part, one the steps began, or the chunk of a Ctrl-Z: chunk by chunk,
// each with its length. Gives the Ctrl-Z bits of the chunk the data ends in (0: none met).
template <ChunkClassifier classify, bool hardwareCount, Packing packing>
[[gnu::always_inline]] inline uint64_t partialBlock(BlockPath& p) {
  uint64_t ends = 0;
  while (p.in < p.inEnd) {
    std::ptrdiff_t length = std::min(p.inEnd - p.in, chunkSize);
    const ChunkMasks m = classify(p.in, length);
    ends = m.ctrlZ & p.ctrlZStops & firstBits(length);
    if (ends != 0) {
      length = std::countr_zero(ends);
      if (length == 0) break;
    }
    const ChunkRules rules = rulesOf(m, p.counts.inBlankRun, firstBits(length));
    const uint64_t keptCount = bitCount<hardwareCount>(rules.keep);
    packKept<packing>(rules.keep, p.in, length, p.out);
    const auto room = static_cast<uint64_t>(p.outFull - p.out);
    p.out += keptCount;
    if (keptCount > room) flushFullBlock<hardwareCount, packing>(p, rules, room, p.counts);
    countChunk<hardwareCount>(rules, length, keptCount, p.in, p.counts, p.last);
    p.in += length;
    if (ends != 0) break;
  }
  return ends;
}

// The block in the buffer is used up, or the data ends in it (`ends`): the next block straight
// from the block call, unless a signal waits to be acted on, or what the one made at the end of
// the whole blocks gave. Otherwise the state is left as the steps leave it and the end test of
// step 27 or 31 is made as they make it. Gives nextBlockInBuffer, or the step the literal steps
// go on with (filterDone: the filter is done).
[[gnu::always_inline]] inline int16_t endOfBlock(BlockPath& p, uint64_t ends) {
  const bool direct = ends == 0 && (p.readAhead != notRead || !hostEventsWaiting());
  const int read = p.readAhead != notRead ? p.readAhead : direct ? readBlockDirectly(p.input) : -1;
  p.readAhead = notRead;
  if (read > 0) {
    p.in = p.inStart;
    p.inEnd = readCursor(p.input).end;
    return nextBlockInBuffer;
  }
  leaveState(p.input, p.in, p.output, p.out, p.counts, p.last);
  const int16_t step = p.counts.inBlankRun ? FilterStep::readInBlankRun : FilterStep::testEnd;
  enter(step);
  if (ends != 0 && p.input.isStream) return step;  // the steps take the stream's Ctrl-Z
  bool more = false;
  if (ends != 0) {
    more = atEnd(inputChannel) == 0;  // the Ctrl-Z ends the data
  } else if (read != 0) {
    actOnHostEvents();
    more = direct ? refillBlockFromHost(p.input) : refillBlock(p.input);  // one block call a block
  }
  if (!more) {
    if (!p.counts.inBlankRun) return filterDone;
    currentChar.clear();  // the input ends the blank run with nothing more to write
    return FilterStep::uncountRunEnd;
  }
  const ReadCursor refilled = readCursor(p.input);
  p.in = refilled.at;
  p.inEnd = refilled.end;
  return nextBlockInBuffer;
}

// The block path of a kernel: gives the step the literal steps go on with (filterDone: the filter
// is done).
template <ChunkClassifier classify, bool hardwareCount, Packing packing>
[[gnu::always_inline]] inline int16_t filterBlocks(int16_t step, FileChannel& input,
                                                   FileChannel& output) {
  BlockPath p = startBlockPath(step, input, output);
  for (;;) {
    if (p.in == p.inStart && p.inEnd - p.in == diskBufferSize) {
      wholeBlocks<classify, hardwareCount, packing>(p);
    }
    const uint64_t ends = partialBlock<classify, hardwareCount, packing>(p);
    if (const int16_t next = endOfBlock(p, ends); next != nextBlockInBuffer) return next;
  }
}

}  // namespace quill::kernels
