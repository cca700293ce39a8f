// The byte rules over memory, with no channel and no host: a kernel's chunks, then the bytes
// one at a time as the steps take them.
#include <cstddef>

#include "filter/state.h"

namespace quill {
namespace {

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

}  // namespace

std::size_t filterMemory(const FilterKernel& kernel, std::string_view input, char* out,
                         FilterCounts& counts) {
  const char* in = input.data();
  const char* const inEnd = in + input.size();
  char* const start = out;
  int last = -2;
  auto put = [&](char byte, int16_t) { *out++ = byte; };
  if (kernel.chunks != nullptr) kernel.chunks(in, inEnd, out, counts, last);
  while (in < inEnd && *in != ctrlZ) filterByte(*in++, counts, last, put);
  return static_cast<std::size_t>(out - start);
}

}  // namespace quill
