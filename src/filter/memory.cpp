// The byte rules over memory, with no channel and no host: a kernel's chunks, or with the literal
// row the bytes one at a time as the steps take them.
#include <cstddef>

#include "filter/markup.h"
#include "filter/state.h"

namespace quill {
namespace {

// The rules for one byte (not a Ctrl-Z): the bytes kept go to `out`.
inline void filterByte(char byte, FilterCounts& counts, char*& out) {
  auto code = static_cast<unsigned char>(byte);
  if (counts.inBlankRun) {
    if (code <= 32) {
      ++counts.blanks;  // 27 read, 28 still in the run, 26 counted
      return;
    }
    counts.inBlankRun = false;  // 28 the run is over, 29 the correction, 30 writes it
    *out++ = byte;
  } else if (byte == lineFeed) {
    ++counts.lineFeeds;  // 19, 20; step 30 writes nothing
  } else if (byte == carriageReturn) {
    ++counts.returns;  // 22, 23
  } else if (byte == blank) {
    *out++ = byte;             // 25
    counts.inBlankRun = true;  // 26 counts the blank; the run's bytes come on top
  } else {
    *out++ = byte;  // 30
  }
}

}  // namespace

std::size_t filterMarkupMemory(const FilterKernel& kernel, std::string_view input, char* out,
                               FilterCounts& counts, MarkupState& markup, bool ctrlZEnds,
                               std::size_t& taken) {
  const char* in = input.data();
  const char* const inEnd = in + input.size();
  char* const start = out;
  // No byte is ever added: the bytes' own length is room enough.
  if (kernel.markup != nullptr)
    kernel.markup(in, inEnd, out, out + input.size(), counts, markup, ctrlZEnds);
  while (in < inEnd && !(ctrlZEnds && *in == ctrlZ)) filterMarkupByte(*in++, counts, markup, out);
  taken = static_cast<std::size_t>(in - input.data());
  return static_cast<std::size_t>(out - start);
}

std::size_t filterMemory(const FilterKernel& kernel, std::string_view input, char* out,
                         FilterCounts& counts) {
  const char* in = input.data();
  const char* const inEnd = in + input.size();
  char* const start = out;
  if (kernel.chunks != nullptr) {
    // The chunks carry the byte last read for the steps over channels; over memory nothing reads
    // it afterwards.
    int lastUnused = -1;
    kernel.chunks(in, inEnd, out, counts, lastUnused);
  }
  while (in < inEnd && *in != ctrlZ) filterByte(*in++, counts, out);
  return static_cast<std::size_t>(out - start);
}

}  // namespace quill
