// The terminal key decoder over any mix of typed bytes, the key sequences terminals send, lone
// Esc keys, pauses and stray bytes. Oracle: every typed byte and every sequence comes out as its
// own key, in order, whatever pauses shorter than the Esc timeout fall between the bytes; after a
// pause of the Esc timeout nothing is held, so stray bytes before it never swallow later keys.
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "terminal/key_decoder.h"

namespace quill::fuzz {

namespace {

struct KnownSequence {
  std::string bytes;
  Key key;
};

Key named(KeyName name, uint8_t code = 0) { return Key{name, code}; }

// The sequences of xterm and VT terminals and the PC keys they stand for, written out on their
// own (ESC is \x1b).
std::vector<KnownSequence> knownSequences() {
  std::vector<KnownSequence> table = {
      {"\x1b[A", named(KeyName::up)},           {"\x1b[B", named(KeyName::down)},
      {"\x1b[C", named(KeyName::right)},        {"\x1b[D", named(KeyName::left)},
      {"\x1bOA", named(KeyName::up)},           {"\x1bOB", named(KeyName::down)},
      {"\x1bOC", named(KeyName::right)},        {"\x1bOD", named(KeyName::left)},
      {"\x1b[H", named(KeyName::home)},         {"\x1b[1~", named(KeyName::home)},
      {"\x1b[7~", named(KeyName::home)},        {"\x1bOH", named(KeyName::home)},
      {"\x1b[F", named(KeyName::end)},          {"\x1b[4~", named(KeyName::end)},
      {"\x1b[8~", named(KeyName::end)},         {"\x1bOF", named(KeyName::end)},
      {"\x1b[2~", named(KeyName::insert)},      {"\x1b[3~", named(KeyName::del)},
      {"\x1b[5~", named(KeyName::pageUp)},      {"\x1b[6~", named(KeyName::pageDown)},
      {"\x1b[1;5C", named(KeyName::ctrlRight)}, {"\x1b[1;5D", named(KeyName::ctrlLeft)},
      {"\x1b[1;5F", named(KeyName::ctrlEnd)},   {"\x1b[1;5H", named(KeyName::ctrlHome)},
      {"\x1b[Z", named(KeyName::shiftTab)},
  };
  const char* ss3Finals = "PQRS";
  for (uint8_t f = 1; f <= 4; ++f) {
    table.push_back({std::string("\x1bO") + ss3Finals[f - 1], named(KeyName::function, f)});
    for (int m = 2; m <= 8; ++m)
      table.push_back(
          {"\x1b[1;" + std::to_string(m) + ss3Finals[f - 1], named(KeyName::modifiedFunction, f)});
  }
  // F1 to F12 as ESC [ n ~, the numbers skipping 16 and 22.
  const int numbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (uint8_t f = 1; f <= 12; ++f) {
    std::string n = std::to_string(numbers[f - 1]);
    table.push_back({"\x1b[" + n + "~", named(KeyName::function, f)});
    for (int m = 2; m <= 8; ++m)
      table.push_back(
          {"\x1b[" + n + ";" + std::to_string(m) + "~", named(KeyName::modifiedFunction, f)});
  }
  for (char c = '0'; c <= 'z'; ++c) {
    bool letterOrDigit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // ESC [ and ESC O open sequences; on their own they are Alt-[ and Alt-O only after a pause.
    if (letterOrDigit && c != 'O')
      table.push_back({std::string("\x1b") + c, named(KeyName::alt, static_cast<uint8_t>(c))});
  }
  return table;
}

std::string describe(const std::vector<Key>& keys) {
  std::string text;
  for (Key k : keys) {
    text += '<';
    text += std::to_string(static_cast<int>(k.name));
    text += ':';
    text += std::to_string(k.code);
    text += '>';
  }
  return text;
}

}  // namespace

void keyDecoderTarget(Bytes input) {
  static const std::vector<KnownSequence> table = knownSequences();
  FuzzInput in{input};
  KeyDecoder decoder;
  std::vector<Key> keys;
  std::string fed;  // for messages

  auto feed = [&](uint8_t byte) {
    fed += static_cast<char>(byte);
    decoder.feed(byte, keys);
  };
  // Pauses shorter than the Esc timeout may fall between the bytes of one key.
  auto feedSlowly = [&](std::string_view bytes, uint8_t pauses) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0 && (pauses >> (i % 8) & 1) != 0)
        decoder.elapse(1 + pauses % (KeyDecoder::escapeTimeoutMs - 1), keys);
      feed(static_cast<uint8_t>(bytes[i]));
    }
  };
  auto expectKeys = [&](std::size_t before, const std::vector<Key>& expected, const char* what) {
    std::vector<Key> got(keys.begin() + static_cast<std::ptrdiff_t>(before), keys.end());
    FUZZ_REQUIRE(got == expected, std::string(what) + " gave " + describe(got) + ", expected " +
                                      describe(expected) + " after " + printable(fed));
  };

  while (!in.done()) {
    uint8_t op = in.byte();
    std::size_t before = keys.size();
    switch (op % 8) {
      case 0:
      case 1:
      case 2:
      case 3: {  // a typed byte; ESC is the Esc key, which a pause completes
        uint8_t b = in.byte();
        feed(b);
        if (b == 27) decoder.elapse(KeyDecoder::escapeTimeoutMs, keys);
        uint8_t code = b == 127 ? 8 : b;
        expectKeys(before, {Key{KeyName::byte, code}}, "a typed byte");
        break;
      }
      case 4:
      case 5: {  // a key sequence
        uint8_t choice = in.byte();
        uint8_t pauses = in.byte();
        const KnownSequence& known = table[(choice | (op & 1) << 8) % table.size()];
        feedSlowly(known.bytes, pauses);
        expectKeys(before, {known.key}, "the sequence");
        break;
      }
      case 6: {  // stray bytes, then a pause of the Esc timeout
        std::size_t length = in.byte() % 24;
        for (std::size_t i = 0; i < length && !in.done(); ++i) feed(in.byte());
        decoder.elapse(KeyDecoder::escapeTimeoutMs, keys);
        FUZZ_REQUIRE(!decoder.pending(), "bytes still held after a pause: " + printable(fed));
        break;
      }
      default:  // a pause of any length between keys
        decoder.elapse(in.byte(), keys);
        expectKeys(before, {}, "a pause between keys");
        break;
    }
  }
}

}  // namespace quill::fuzz

QUILL_FUZZ_ENTRY(quill::fuzz::keyDecoderTarget)
