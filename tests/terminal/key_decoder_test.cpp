/*
 * Feeds byte sequences to a KeyDecoder and compares the keys it gives with expected ones. Two
 * calls drive the decoder, feed for an arriving byte and elapse for the silence after it, and both
 * add to the caller's list of keys. One table of complete sequences runs twice, without silences
 * and with silences just short of the Esc timeout, so timing must not alter its keys. The
 * remaining tests pin what becomes of a held sequence: it waits for its end, times out, or has its
 * timeout restarted by the next byte.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill {
namespace {

Key typed(uint8_t code) { return Key{KeyName::byte, code}; }
// The code stays 0 unless the name alone does not settle the key: F5 is named(KeyName::function,
// 5) and Alt with x is named(KeyName::alt, 'x').
Key named(KeyName name, uint8_t code = 0) { return Key{name, code}; }

// Many ignored sequences are followed by an ordinary q, which shows that exactly the sequence was
// swallowed and that the next key is read normally.
struct DecoderCase {
  const char* reason;
  // A std::string, because one row holds the byte 0, which would end a C string.
  std::string bytes;
  std::vector<Key> keys;
};

// Runs a fresh decoder with the same silence after each byte, the last one included. Bytes still
// held at the end are lost with the decoder, so an unfinished sequence shows up as missing keys.
std::vector<Key> decodeAll(const std::string& bytes, int msBetweenBytes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (unsigned char b : bytes) {
    decoder.feed(b, keys);
    decoder.elapse(msBetweenBytes, keys);
  }
  return keys;
}

// Every row is complete when its last byte arrives: no wait is needed to see its keys.
const DecoderCase completeCases[] = {
    {"a printable byte is typed", "a", {typed('a')}},
    {"Enter is 13", "\r", {typed(13)}},
    {"Ctrl-J is 10", "\n", {typed(10)}},
    {"Ctrl-C is the break byte", "\x03", {typed(3)}},
    {"DEL is Backspace", "\x7f", {typed(8)}},
    {"Ctrl-H is Backspace", "\x08", {typed(8)}},
    {"Tab is 9", "\t", {typed(9)}},
    {"high bytes are typed as they are", "\xe0\xf0\x82", {typed(0xe0), typed(0xf0), typed(0x82)}},
    {"byte 0 passes as 0", std::string(1, '\0'), {typed(0)}},
    {"CSI up", "\x1b[A", {named(KeyName::up)}},
    {"CSI down", "\x1b[B", {named(KeyName::down)}},
    {"CSI right", "\x1b[C", {named(KeyName::right)}},
    {"CSI left", "\x1b[D", {named(KeyName::left)}},
    {"SS3 up (application cursor keys)", "\x1bOA", {named(KeyName::up)}},
    {"SS3 down", "\x1bOB", {named(KeyName::down)}},
    {"SS3 right", "\x1bOC", {named(KeyName::right)}},
    {"SS3 left", "\x1bOD", {named(KeyName::left)}},
    {"CSI H is Home", "\x1b[H", {named(KeyName::home)}},
    {"CSI 1~ is Home", "\x1b[1~", {named(KeyName::home)}},
    {"CSI 7~ is Home", "\x1b[7~", {named(KeyName::home)}},
    {"SS3 H is Home", "\x1bOH", {named(KeyName::home)}},
    {"CSI F is End", "\x1b[F", {named(KeyName::end)}},
    {"CSI 4~ is End", "\x1b[4~", {named(KeyName::end)}},
    {"CSI 8~ is End", "\x1b[8~", {named(KeyName::end)}},
    {"SS3 F is End", "\x1bOF", {named(KeyName::end)}},
    {"CSI 2~ is Ins", "\x1b[2~", {named(KeyName::insert)}},
    {"CSI 3~ is Del", "\x1b[3~", {named(KeyName::del)}},
    {"CSI 5~ is PgUp", "\x1b[5~", {named(KeyName::pageUp)}},
    {"CSI 6~ is PgDn", "\x1b[6~", {named(KeyName::pageDown)}},
    {"CSI 5;5~ is Ctrl-PgUp", "\x1b[5;5~", {named(KeyName::ctrlPageUp)}},
    {"CSI 6;5~ is Ctrl-PgDn", "\x1b[6;5~", {named(KeyName::ctrlPageDown)}},
    {"CSI 1;5C is Ctrl-Right", "\x1b[1;5C", {named(KeyName::ctrlRight)}},
    {"CSI 1;5D is Ctrl-Left", "\x1b[1;5D", {named(KeyName::ctrlLeft)}},
    {"CSI 1;5F is Ctrl-End", "\x1b[1;5F", {named(KeyName::ctrlEnd)}},
    {"CSI 1;5H is Ctrl-Home", "\x1b[1;5H", {named(KeyName::ctrlHome)}},
    {"rxvt Ctrl-Right", "\x1bOc", {named(KeyName::ctrlRight)}},
    {"rxvt Ctrl-Left", "\x1bOd", {named(KeyName::ctrlLeft)}},
    {"SS3 P is F1", "\x1bOP", {named(KeyName::function, 1)}},
    {"SS3 S is F4", "\x1bOS", {named(KeyName::function, 4)}},
    {"CSI 11~ is F1", "\x1b[11~", {named(KeyName::function, 1)}},
    {"CSI 15~ is F5", "\x1b[15~", {named(KeyName::function, 5)}},
    {"CSI 17~ is F6 (16 is skipped)", "\x1b[17~", {named(KeyName::function, 6)}},
    {"CSI 21~ is F10", "\x1b[21~", {named(KeyName::function, 10)}},
    {"CSI 23~ is F11 (22 is skipped)", "\x1b[23~", {named(KeyName::function, 11)}},
    {"CSI 24~ is F12", "\x1b[24~", {named(KeyName::function, 12)}},
    {"Shift-F5 carries ;2", "\x1b[15;2~", {named(KeyName::modifiedFunction, 5)}},
    {"Ctrl-F12 carries ;5", "\x1b[24;5~", {named(KeyName::modifiedFunction, 12)}},
    {"Shift-F1 in CSI letter form", "\x1b[1;2P", {named(KeyName::modifiedFunction, 1)}},
    {"Alt-F4 in SS3 digit form", "\x1bO3S", {named(KeyName::modifiedFunction, 4)}},
    {"Linux console F1", "\x1b[[A", {named(KeyName::function, 1)}},
    {"Linux console F5", "\x1b[[E", {named(KeyName::function, 5)}},
    {"Linux console form with an unknown letter is ignored whole", "\x1b[[Zq", {typed('q')}},
    {"Ctrl-C after ESC [ [ still breaks", "\x1b[[\x03", {typed(3)}},
    {"Enter after ESC [ [ is Enter", "\x1b[[\r", {typed(13)}},
    {"DEL after ESC [ [ is Backspace", "\x1b[[\x7f", {typed(8)}},
    {"ESC after ESC [ [ starts the next key", "\x1b[[\x1b[A", {named(KeyName::up)}},
    {"CSI Z is Shift-Tab", "\x1b[Z", {named(KeyName::shiftTab)}},
    {"keypad Enter in application mode", "\x1bOM", {typed(13)}},
    {"keypad 7 in application mode", "\x1bOw", {typed('7')}},
    {"ESC letter is Alt with the letter", "\x1bx", {named(KeyName::alt, 'x')}},
    {"ESC digit is Alt with the digit",
     "\x1b"
     "5",
     {named(KeyName::alt, '5')}},
    {"two keys in one read", "\x1b[Aq", {named(KeyName::up), typed('q')}},
    {"unknown CSI final is ignored whole", "\x1b[99zq", {typed('q')}},
    {"unknown tilde number is ignored whole", "\x1b[9~q", {typed('q')}},
    {"private CSI sequences are ignored whole", "\x1b[?1;2cq", {typed('q')}},
    {"Shift-arrows are ignored whole", "\x1b[1;2Cq", {typed('q')}},
    {"plain CSI P is not F1", "\x1b[Pq", {typed('q')}},
    {"Alt with punctuation is ignored whole", "\x1b.q", {typed('q')}},
    {"bracketed paste markers vanish, the text stays",
     "\x1b[200~ab\x1b[201~",
     {typed('a'), typed('b')}},
    {"a control byte breaks off a sequence and is kept", "\x1b[1\r", {typed(13)}},
    {"Ctrl-C inside a sequence still breaks", "\x1b[1;\x03", {typed(3)}},
    {"ESC breaks off a sequence and starts the next", "\x1b[\x1b[B", {named(KeyName::down)}},
    {"ESC then a control byte: the Esc key and the byte", "\x1b\r", {typed(27), typed(13)}},
    {"ESC ESC [A: the Esc key, then Up", "\x1b\x1b[A", {typed(27), named(KeyName::up)}},
    {"an old-style mouse report is ignored with its three bytes",
     "pa\x1b[M !!ge",
     {typed('p'), typed('a'), typed('g'), typed('e')}},
    {"mouse report bytes of any value are swallowed", "\x1b[M\xe0\x7f\xffq", {typed('q')}},
    {"CSI with parameters and final M is no mouse report", "\x1b[2Mq", {typed('q')}},
    {"an overlong sequence is ignored whole", "\x1b[" + std::string(40, '1') + "~q", {typed('q')}},
};

// Silences of 0 ms never reach the timeout, so a key seen here comes from the bytes alone. In ESC
// ESC [ A it is the bytes after the first ESC that settle it as the Esc key.
TEST(KeyDecoder, MapsEachCompleteSequenceWithoutWaiting) {
  for (const DecoderCase& c : completeCases) {
    EXPECT_EQ(decodeAll(c.bytes, 0), c.keys) << c.reason;
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsDecodeTheSame) {
  // The reader hands over whatever each read gave; just under the Esc timeout between bytes.
  for (const DecoderCase& c : completeCases) {
    // The silences inside one sequence may add up to more than the timeout: ESC [ A gets 49 ms
    // after the ESC and 49 more after the [, 98 in all. It still decodes because each byte starts
    // the count anew.
    EXPECT_EQ(decodeAll(c.bytes, KeyDecoder::escapeTimeoutMs - 1), c.keys) << c.reason;
  }
}

TEST(KeyDecoder, HoldsAPartialSequenceUntilItEnds) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (unsigned char b : std::string("\x1b[1;5")) decoder.feed(b, keys);
  EXPECT_TRUE(keys.empty());
  // An empty list of keys could also mean that the bytes were thrown away; pending tells that they
  // are still held.
  EXPECT_TRUE(decoder.pending());
  decoder.feed('C', keys);
  EXPECT_EQ(keys, std::vector<Key>{named(KeyName::ctrlRight)});
  EXPECT_FALSE(decoder.pending());
}

// The bytes go in back to back, then each silence is passed to elapse in turn. {30, 20} reaches 50
// ms in two steps; {50, 50} goes on after the Esc key was given and must not give a second one.
struct TimeoutCase {
  const char* reason;
  std::string bytes;
  std::vector<int> idleMs;  // silences after the last byte
  std::vector<Key> keys;
};

// The held bytes decide what a timeout makes of them: ESC alone becomes the Esc key, ESC O becomes
// Alt-O, and an unfinished CSI gives no key. The rows for 49 and 50 ms show that the limit itself
// already counts as a timeout.
TEST(KeyDecoder, LoneEscapeIsTheEscKeyAfterTheTimeout) {
  const TimeoutCase cases[] = {
      {"49 ms is still a possible sequence", "\x1b", {49}, {}},
      {"50 ms makes it the Esc key", "\x1b", {50}, {typed(27)}},
      {"silences add up", "\x1b", {30, 20}, {typed(27)}},
      {"only once", "\x1b", {50, 50}, {typed(27)}},
      {"no silence, no key", "\x1b", {}, {}},
      {"a lone ESC [ is dropped", "\x1b[", {50}, {}},
      {"a lone ESC O is Alt-O", "\x1bO", {50}, {named(KeyName::alt, 'O')}},
      {"an unfinished CSI is dropped", "\x1b[1;", {50}, {}},
      {"nothing held, nothing happens", "a", {50}, {typed('a')}},
  };
  for (const TimeoutCase& c : cases) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (unsigned char b : c.bytes) decoder.feed(b, keys);
    for (int ms : c.idleMs) decoder.elapse(ms, keys);
    EXPECT_EQ(keys, c.keys) << c.reason;
  }
}

TEST(KeyDecoder, ByteAfterATimedOutEscapeIsAKeyOfItsOwn) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed(27, keys);
  // The timeout ends the sequence, so the [ and A that follow are typed characters. Had the ESC
  // stayed held, the same three bytes would be the Up key.
  decoder.elapse(KeyDecoder::escapeTimeoutMs, keys);
  decoder.feed('[', keys);
  decoder.feed('A', keys);
  EXPECT_EQ(keys, (std::vector<Key>{typed(27), typed('['), typed('A')}));
  EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoder, ABytePartWayResetsTheTimeout) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed(27, keys);
  decoder.elapse(40, keys);
  decoder.feed('[', keys);
  // 80 ms have now passed since the ESC, more than the limit of 50, but only 40 since the [.
  // Without the restart the held ESC [ would be dropped here and D would come out as a typed
  // letter.
  decoder.elapse(40, keys);
  decoder.feed('D', keys);
  EXPECT_EQ(keys, std::vector<Key>{named(KeyName::left)});
}

}  // namespace
}  // namespace quill
