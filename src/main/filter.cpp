#include "main/filter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "files/channels.h"
#include "platform/signals.h"

namespace quill {

Single lineFeedCount = 0;
Single returnCount = 0;
Single blankCount = 0;
Text currentChar;

namespace {

constexpr int16_t inputChannel = 1;
constexpr int16_t outputChannel = 2;
constexpr char lineFeed = 10;
constexpr char carriageReturn = 13;
constexpr char blank = 32;
constexpr char ctrlZ = 26;

bool isPlain(char c) { return static_cast<unsigned char>(c) > 32; }

// Copies bytes above 32 until one of code 32 or less, the end of the input or the end of the
// room, eight at a time while both have eight. A word store may pass the copied bytes; it stays
// inside the room, whose bytes count only once they are kept.
void copyPlainRun(const char*& in, const char* inEnd, char*& out, const char* outEnd) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ones = 0x0101010101010101u;
    while (inEnd - in >= 8 && outEnd - out >= 8) {
      uint64_t word;
      std::memcpy(&word, in, 8);
      std::memcpy(out, &word, 8);
      // The lowest flagged byte is exactly the first byte below 0x21.
      uint64_t low = (word - ones * 0x21) & ~word & (ones * 0x80);
      if (low != 0) {
        std::size_t plain = static_cast<std::size_t>(std::countr_zero(low)) >> 3;
        in += plain;
        out += plain;
        return;
      }
      in += 8;
      out += 8;
    }
  }
  while (in < inEnd && out < outEnd && isPlain(*in)) *out++ = *in++;
}

// The plain steps, run over the bytes the channels already hold: while every read finds its byte
// in #1's buffer and every write has room in #2's, no step asks the host anything or can fail,
// so the cycles run here buffer to buffer with the same counter arithmetic. Entered before the
// read of step 27 or the end test of step 31; gives the step the plain steps take over at.
int16_t fastForward(int16_t step) {
  actOnEndingSignal();
  std::span<const char> input = bufferedInput(inputChannel);
  std::span<char> room = outputRoom(outputChannel);
  // An empty line-break write is skipped here; only a disk Output channel #2 makes that exact.
  if (input.empty() || room.data() == nullptr) return step;
  const char* in = input.data();
  const char* const inEnd = in + input.size();
  char* out = room.data();
  char* const outEnd = out + room.size();
  Single lineFeeds = lineFeedCount;
  Single returns = returnCount;
  Single blanks = blankCount;
  int last = -2;  // the new currentChar: -2 unchanged, -1 empty, else the byte
  int16_t at = step;

  for (;;) {
    if (at == 27) {
      while (in < inEnd && !isPlain(*in) && *in != ctrlZ) {  // 27 read, 28 again, 26 count
        last = static_cast<unsigned char>(*in++);
        blanks = blanks + 1;
      }
      if (in == inEnd || *in == ctrlZ) break;
      last = static_cast<unsigned char>(*in++);  // 27 read, 28 the run is over
      blanks = blanks + -1;                      // 29
      if (out == outEnd) {
        at = 30;
        break;
      }
      *out++ = static_cast<char>(last);  // 30
      at = 31;
    }
    // Step 31: the end test finds a byte; step 17 reads it.
    if (in == inEnd || *in == ctrlZ) break;
    char c = *in;
    if (isPlain(c)) {
      if (out == outEnd) break;  // #2's buffer is full: the write of step 30 must flush
      copyPlainRun(in, inEnd, out, outEnd);
      last = static_cast<unsigned char>(in[-1]);
      continue;
    }
    ++in;
    if (c == lineFeed) {
      lineFeeds = lineFeeds + 1;  // 19, 20; step 30 writes nothing
      last = -1;
    } else if (c == carriageReturn) {
      returns = returns + 1;  // 22, 23
      last = -1;
    } else if (c == blank) {
      last = blank;
      if (out == outEnd) {
        at = 25;
        break;
      }
      *out++ = blank;       // 25
      blanks = blanks + 1;  // 26
      at = 27;
    } else {
      last = static_cast<unsigned char>(c);
      if (out == outEnd) {
        at = 30;
        break;
      }
      *out++ = c;  // 30
    }
  }

  takeBufferedInput(inputChannel, static_cast<std::size_t>(in - input.data()));
  keepOutput(outputChannel, static_cast<std::size_t>(out - room.data()));
  lineFeedCount = lineFeeds;
  returnCount = returns;
  blankCount = blanks;
  if (last == -1) currentChar.clear();
  if (last >= 0) currentChar.assign(1, static_cast<char>(last));
  return at;
}

void enter(int16_t step) { enterStep(StepLabel{step, 0}); }

template <int16_t step>
void filterEntry() {
  runFilterFrom(step);
  continueWith(StepLabel{32, 0});
}

constexpr Step steps[] = {
    {{14, 0}, [] { lineFeedCount = 0; }}, {{15, 0}, [] { blankCount = 0; }},
    {{16, 0}, [] { returnCount = 0; }},   {{17, 0}, filterEntry<17>},
    {{18, 0}, filterEntry<18>},           {{19, 0}, filterEntry<19>},
    {{20, 0}, filterEntry<20>},           {{21, 0}, filterEntry<21>},
    {{22, 0}, filterEntry<22>},           {{23, 0}, filterEntry<23>},
    {{24, 0}, filterEntry<24>},           {{25, 0}, filterEntry<25>},
    {{26, 0}, filterEntry<26>},           {{27, 0}, filterEntry<27>},
    {{28, 0}, filterEntry<28>},           {{29, 0}, filterEntry<29>},
    {{30, 0}, filterEntry<30>},           {{31, 0}, filterEntry<31>},
};

}  // namespace

StepList filterSteps() { return steps; }

void runFilterFrom(int16_t step) {
  const Text lineFeedText(1, lineFeed);
  const Text returnText(1, carriageReturn);
  const Text blankText(1, blank);
  for (;;) {
    enter(step);
    switch (step) {
      case 17:
        actOnEndingSignal();
        currentChar = readBytes(inputChannel, 1);
        step = 18;
        break;
      case 18:
        step = currentChar == lineFeedText ? 19 : 21;
        break;
      case 19:
        lineFeedCount = lineFeedCount + 1;
        step = 20;
        break;
      case 20:
        currentChar.clear();
        step = 21;
        break;
      case 21:
        step = currentChar == returnText ? 22 : 24;
        break;
      case 22:
        returnCount = returnCount + 1;
        step = 23;
        break;
      case 23:
        currentChar.clear();
        step = 24;
        break;
      case 24:
        step = currentChar == blankText ? 25 : 30;
        break;
      case 25:
        writeText(outputChannel, currentChar);
        step = 26;
        break;
      case 26:
        blankCount = blankCount + 1;
        step = 27;
        break;
      case 27:
        if (int16_t next = fastForward(27); next != 27) {
          step = next;
          break;
        }
        // The input may end inside a blank run: that ends the run like a byte above 32 would,
        // with nothing more to write.
        if (atEnd(inputChannel) != 0) {
          currentChar.clear();
          step = 29;
          break;
        }
        currentChar = readBytes(inputChannel, 1);
        step = 28;
        break;
      case 28:
        step = compareTexts(blankText, currentChar) >= 0 ? 26 : 29;
        break;
      case 29:
        blankCount = blankCount + -1;
        step = 30;
        break;
      case 30:
        writeText(outputChannel, currentChar);
        step = 31;
        break;
      case 31:
        if (int16_t next = fastForward(31); next != 31) {
          step = next;
          break;
        }
        if (atEnd(inputChannel) != 0) return;
        step = 17;
        break;
      default:
        step = 17;  // not a filter step: start the loop from its read
        break;
    }
  }
}

}  // namespace quill
