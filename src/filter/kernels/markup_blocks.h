// The safe rules' block path: the steps run in bulk over the channels' buffers, entered before
// the read of step 27 or the end test of step 31, block after block in the kernel's own frame.
// #1 is refilled here only through the host's block call, which raises nothing; every other
// request of its end test (a stream's read, the end of the data, a signal that waits) is the
// steps' own. The last chunk before #2's full block may put kept bytes past it, where the buffer
// has room: the block is written by the block call, and what passed it starts the next one.
// Included by the kernel table alone.
#pragma once

#include <cstring>

#include "filter/kernels/markup_chunks.h"
#include "filter/state.h"

namespace quill::kernels {

template <typename Kernel>
[[gnu::always_inline]] inline int16_t filterMarkupBlocks(int16_t step, FileChannel& input,
                                                         FileChannel& output) {
  MarkupRun r = startMarkupRun(step, input, output);
  const auto fullBlock = static_cast<std::size_t>(r.outFull - r.outStart);
  // Where the chunks stand, kept from block to block; the engine's markup is brought up to it
  // where a step or the end needs it.
  ChunkLoopState loop = chunkLoopStateOf(r.engine.markup);
  for (;;) {
    if (r.in == r.inEnd) {
      // The next block straight from the block call, which raises nothing and needs no state
      // of the steps, unless a signal waits: the steps' end test acts on it, and on the end.
      if (hostEventsWaiting() || readBlockDirectly(input) <= 0) break;
      r.in = r.inStart;
      r.inEnd = readCursor(input).end;
    }
    if (r.out == r.outFull) {
      storeChunkLoopState(loop, r.engine.markup);
      const bool goesOn = markupByteAfterFullBlock(r);
      loop = chunkLoopStateOf(r.engine.markup);
      if (!goesOn) break;
      continue;
    }
    const PieceStart start = pieceStart(r);
    const ChunkLoopState loopAtStart = loop;
    filterMarkupChunks<Kernel>(r.in, r.inEnd, r.out, r.outFull, r.engine.counts, r.engine.markup,
                               loop, r.engine.ctrlZEndsData);
    if (r.in != start.in) {
      r.moved = true;
      r.last = static_cast<unsigned char>(r.in[-1]);
    }
    const bool stoppedAtCtrlZ = r.in < r.inEnd && r.out < r.outFull;
    if (r.out > r.outFull) {
      const std::size_t written = writeBlockDirectly(output, fullBlock);
      if (written == fullBlock) {
        std::memmove(r.outStart, r.outFull, static_cast<std::size_t>(r.out - r.outFull));
        r.out -= fullBlock;
      } else {
        PieceStart from = start;
        storeChunkLoopState(loopAtStart, from.markup);
        findFullBlockAgain(r, from, written);
        loop = chunkLoopStateOf(r.engine.markup);
      }
    }
    if (stoppedAtCtrlZ) break;
  }
  storeChunkLoopState(loop, r.engine.markup);
  return endMarkupRun(r, step);
}

}  // namespace quill::kernels
