/*
 * Checks the line editor without a terminal, calling its functions directly: the reading of a
 * finished line as one value, the rule chosen for each key, and the operations that change a
 * LineEntry. What those operations share is the entry itself: text, edit index, insert mode, and a
 * type-ahead whose bytes reach the text only when it fills or is flushed. Most tests are tables
 * whose rows each work on their own copy of an entry, so a row can be added or moved without
 * affecting the others.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace quill {
namespace {

// The edit index counts the bytes before the cursor, so an index equal to the text's length is the
// end of the line. The type-ahead is left as a new entry has it.
LineEntry entryWith(std::string text, uint16_t editIndex, bool insertMode = false) {
  LineEntry entry;
  entry.lineText = std::move(text);
  entry.editIndex = editIndex;
  entry.insertMode = insertMode;
  return entry;
}

// Blanks around an unquoted value are dropped and a comma in it refuses the line. A quote counts
// only as the first byte after the blanks: it keeps blanks and commas up to the closing quote,
// which may be missing, and only blanks may follow that one. So ["abc" x] is refused, while [ab"c]
// keeps its quote as text.
TEST(LineValue, ReadsOneTextValueOrAsksForTheLineAgain) {
  struct Case {
    const char* typed;
    std::optional<Text> value;  // nullopt: "Redo from start"
  };
  const Case cases[] = {
      {"page.htm", "page.htm"},
      {"  page.htm  ", "page.htm"},
      {"\"  page.htm\"", "  page.htm"},
      {"\"abc", "abc"},
      {"ab\"c", "ab\"c"},
      {"", ""},
      {"   ", ""},
      {"a,b", std::nullopt},
      {",", std::nullopt},
      {"\"abc\" x", std::nullopt},
      {"\"abc\"   ", "abc"},
      {"\"a,b\"", "a,b"},
      {"\"\"", ""},
      {"  \"x y\"", "x y"},
      {"Page.HTM", "Page.HTM"},
      {"a b  c ", "a b  c"},
      {"abc,", std::nullopt},
      {"\"abc\",x", std::nullopt},
      {"a\tb\t", "a\tb\t"},  // only byte 32 is a blank
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lineValue(c.typed), c.value) << "typed [" << c.typed << "]";
  }
}

// A rule has two independent parts, what to do and what becomes of insert mode. Byte 10 shows why
// both are compared: it does nothing to the line, yet still turns insert mode off. Tab leaves the
// mode alone, since its blanks are inserted or replace text according to it. Several keys have
// both a control byte and a name, such as 29 and left, and the two must give the same rule.
TEST(LineEditor, KeyTableSaysWhatEachKeyDoesToInsertMode) {
  struct Case {
    Key key;
    LineAction action;
    InsertEffect effect;
  };
  using A = LineAction;
  using I = InsertEffect;
  auto b = [](uint8_t code) { return Key{KeyName::byte, code}; };
  // The code matters only for names that need a number or letter, such as function key 12 or Alt
  // with x; other names use 0.
  auto n = [](KeyName name, uint8_t code = 0) { return Key{name, code}; };
  const Case cases[] = {
      {b(13), A::enter, I::off},
      {b(8), A::backspace, I::unchanged},
      {n(KeyName::del), A::deleteUnderCursor, I::unchanged},
      {b(29), A::left, I::off},
      {n(KeyName::left), A::left, I::off},
      {b(28), A::right, I::off},
      {n(KeyName::right), A::right, I::off},
      {b(11), A::home, I::off},
      {n(KeyName::home), A::home, I::off},
      {b(14), A::end, I::off},
      {n(KeyName::end), A::end, I::off},
      {b(6), A::wordRight, I::off},
      {n(KeyName::ctrlRight), A::wordRight, I::off},
      {b(2), A::wordLeft, I::off},
      {n(KeyName::ctrlLeft), A::wordLeft, I::off},
      {b(5), A::cutToEnd, I::off},
      {n(KeyName::ctrlEnd), A::cutToEnd, I::off},
      {b(27), A::clearLine, I::off},
      {b(21), A::clearLine, I::off},
      {b(18), A::switchInsert, I::switched},
      {n(KeyName::insert), A::switchInsert, I::switched},
      {b(9), A::tab, I::unchanged},
      {b(10), A::nothing, I::off},
      {b(20), A::switchFunctionKeyRow, I::unchanged},
      {b(3), A::breakRun, I::off},
      {n(KeyName::function, 1), A::ignore, I::unchanged},
      {n(KeyName::function, 12), A::ignore, I::unchanged},
      {n(KeyName::up), A::refuse, I::unchanged},
      {n(KeyName::down), A::refuse, I::unchanged},
      {n(KeyName::pageUp), A::refuse, I::unchanged},
      {n(KeyName::pageDown), A::refuse, I::unchanged},
      {n(KeyName::ctrlHome), A::refuse, I::unchanged},
      {n(KeyName::ctrlPageUp), A::refuse, I::unchanged},
      {n(KeyName::ctrlPageDown), A::refuse, I::unchanged},
      {n(KeyName::ctrlPrintScreen), A::refuse, I::unchanged},
      {n(KeyName::shiftTab), A::refuse, I::unchanged},
      {n(KeyName::alt, 'x'), A::refuse, I::unchanged},
      {n(KeyName::modifiedFunction, 3), A::refuse, I::unchanged},
      {b(7), A::refuse, I::unchanged},
      {b(12), A::refuse, I::unchanged},
      {b(30), A::refuse, I::unchanged},
      {b(31), A::refuse, I::unchanged},
      {b(0), A::ignore, I::unchanged},
  };
  for (const Case& c : cases) {
    KeyRule rule = ruleForKey(c.key);
    // The casts print numbers; a code held in eight bits would otherwise appear as a character.
    EXPECT_EQ(rule.action, c.action) << "key " << int(c.key.name) << "/" << int(c.key.code);
    EXPECT_EQ(rule.insertEffect, c.effect) << "key " << int(c.key.name) << "/" << int(c.key.code);
  }
}

// Completes the key table: the 11 control bytes here and the 21 listed there cover 0 to 31 without
// overlap. A control byte given another action has to move from this list to that table.
TEST(LineEditor, EveryOtherByteIsTyped) {
  const std::string controlBytesTyped = {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26};
  for (unsigned char code : controlBytesTyped) {
    EXPECT_EQ(ruleForKey(Key{KeyName::byte, code}).action, LineAction::type) << int(code);
  }
  // The counter is an int because an eight-bit one would wrap from 255 to 0 and the loop would
  // never end.
  for (int code = 32; code <= 255; ++code) {
    KeyRule rule = ruleForKey(Key{KeyName::byte, static_cast<uint8_t>(code)});
    EXPECT_EQ(rule.action, LineAction::type) << code;
    EXPECT_EQ(rule.insertEffect, InsertEffect::unchanged) << code;
  }
}

// A group goes in whole or not at all, and the limit of 255 applies to the resulting length.
// Replacing two bytes at index 10 of a full line leaves 255 and is taken, while inserting one byte
// there would make 256. At the end of 250 bytes, five more fit and six do not.
TEST(LineEditor, PutsBytesInsertingOrReplacing) {
  struct Case {
    const char* reason;
    LineEntry before;
    std::string bytes;
    bool accepted;
    std::string text;
    uint16_t editIndex;
  };
  const std::string full(255, 'x');
  const Case cases[] = {
      {"replaces in the middle", entryWith("abcd", 1), "XY", true, "aXYd", 3},
      {"replacing past the end lengthens", entryWith("abc", 2), "XYZ", true, "abXYZ", 5},
      {"inserts in the middle", entryWith("abcd", 1, true), "XY", true, "aXYbcd", 3},
      {"insert at 255 is refused", entryWith(full, 3, true), "y", false, full, 3},
      {"typing at the end of 255 is refused", entryWith(full, 255), "y", false, full, 255},
      {"replacing inside 255 still works", entryWith(full, 10), "yy", true,
       full.substr(0, 10) + "yy" + full.substr(12), 12},
      {"a group that would pass 255 is refused whole", entryWith(std::string(250, 'x'), 250),
       "123456", false, std::string(250, 'x'), 250},
      {"a group that just fits is taken", entryWith(std::string(250, 'x'), 250), "12345", true,
       std::string(250, 'x') + "12345", 255},
  };
  for (const Case& c : cases) {
    LineEntry entry = c.before;
    EXPECT_EQ(putBytes(entry, c.bytes), c.accepted) << c.reason;
    EXPECT_EQ(entry.lineText, c.text) << c.reason;
    EXPECT_EQ(entry.editIndex, c.editIndex) << c.reason;
  }
}

// A true result means the byte was accepted, not that the line shows it yet. The first 16 bytes
// only wait; the 17th, 'g', pushes them into the line and starts the next group alone. Anything
// that needs the finished text must therefore flush first, which here moves the index from 16 to
// 17.
TEST(LineEditor, TypeAheadGathersSixteenBytesThenGoesInAsAGroup) {
  LineEntry entry;
  for (char c : std::string("0123456789abcdef")) EXPECT_TRUE(typeByte(entry, c));
  EXPECT_EQ(entry.lineText, "");
  EXPECT_EQ(entry.typeAhead.size(), typeAheadSize);
  EXPECT_TRUE(typeByte(entry, 'g'));
  EXPECT_EQ(entry.lineText, "0123456789abcdef");
  EXPECT_EQ(entry.typeAhead, "g");
  EXPECT_TRUE(flushTypeAhead(entry));
  EXPECT_EQ(entry.lineText, "0123456789abcdefg");
  EXPECT_EQ(entry.editIndex, 17);
  EXPECT_EQ(entry.typeAhead, "");
}

// 250 + 6 would be 256, so the whole group is refused. It is also dropped, not kept for another
// try: the type-ahead ends empty although the flush returned false.
TEST(LineEditor, RefusedTypeAheadLeavesTheLineAsItWas) {
  LineEntry entry = entryWith(std::string(250, 'x'), 250, true);
  entry.typeAhead = "123456";
  EXPECT_FALSE(flushTypeAhead(entry));
  EXPECT_EQ(entry.lineText, std::string(250, 'x'));
  EXPECT_EQ(entry.typeAhead, "");
}

// In the word moves, letters form words and the comma, the blank and byte 0x82 form gaps. In "ab,
// cd", word right from 0 passes "ab" and the gap to stop at 4, and word left from 4 passes the gap
// and then "ab" to stop at 0.
TEST(LineEditor, EditingVerbs) {
  struct Case {
    const char* reason;
    void (*verb)(LineEntry&);
    LineEntry before;
    std::string text;
    uint16_t editIndex;
    // Empty in every row but one: Right at the end puts a blank here, so the text and the index of
    // 3 stay unchanged until a flush.
    std::string typeAhead = "";
  };
  const Case cases[] = {
      {"Backspace removes the byte before the cursor", backspace, entryWith("abc", 2), "ac", 1},
      {"Backspace at 0 removes the first byte", backspace, entryWith("abc", 0), "bc", 0},
      {"Backspace on an empty line does nothing", backspace, entryWith("", 0), "", 0},
      {"Del removes the byte under the cursor", deleteUnderCursor, entryWith("abc", 1), "ac", 1},
      {"Del at the end does nothing", deleteUnderCursor, entryWith("abc", 3), "abc", 3},
      {"Left moves back", moveLeft, entryWith("abc", 2), "abc", 1},
      {"Left at 0 stays", moveLeft, entryWith("abc", 0), "abc", 0},
      {"Right moves on", moveRight, entryWith("abc", 1), "abc", 2},
      {"Right at the end types a blank", moveRight, entryWith("abc", 3), "abc", 3, " "},
      {"word right over the word and the gap", moveWordRight, entryWith("ab, cd", 0), "ab, cd", 4},
      {"word right from a gap", moveWordRight, entryWith("ab, cd", 2), "ab, cd", 4},
      {"word right to the end", moveWordRight, entryWith("ab, cd", 4), "ab, cd", 6},
      {"word right: high bytes are no word bytes", moveWordRight, entryWith("a\x82z", 0), "a\x82z",
       2},
      {"word left onto the word start", moveWordLeft, entryWith("ab, cd", 6), "ab, cd", 4},
      {"word left over a gap", moveWordLeft, entryWith("ab, cd", 4), "ab, cd", 0},
      {"word left from inside a word", moveWordLeft, entryWith("ab, cd", 1), "ab, cd", 0},
      {"word left at 0 stays", moveWordLeft, entryWith("ab", 0), "ab", 0},
      {"Ctrl-End cuts to the end", cutToEnd, entryWith("abcdef", 2), "ab", 2},
      {"Esc clears the line", clearLine, entryWith("abc", 2), "", 0},
  };
  for (const Case& c : cases) {
    LineEntry entry = c.before;
    c.verb(entry);
    EXPECT_EQ(entry.lineText, c.text) << c.reason;
    EXPECT_EQ(entry.editIndex, c.editIndex) << c.reason;
    EXPECT_EQ(entry.typeAhead, c.typeAhead) << c.reason;
  }
}

// The number of blanks is 8 minus the index modulo 8: five at index 3, and a full eight at index
// 8. The limit of 255 holds for all of them together, so at the end of 248 bytes the tab is
// refused, since it would reach 256, while at 247 a single blank fits.
TEST(LineEditor, TabPutsBlanksToTheNextMultipleOfEight) {
  struct Case {
    LineEntry before;
    bool accepted;
    std::string text;
    uint16_t editIndex;
  };
  const Case cases[] = {
      {entryWith("abc", 3), true, "abc     ", 8},
      {entryWith("abcdefgh", 8), true, "abcdefgh        ", 16},
      {entryWith("abcdefgh", 1), true, "a       ", 8},  // replacing
      {entryWith("abcdefgh", 1, true), true, "a       bcdefgh", 8},
      {entryWith(std::string(250, 'x'), 250), false, std::string(250, 'x'), 250},
      {entryWith(std::string(248, 'x'), 248), false, std::string(248, 'x'), 248},
      {entryWith(std::string(247, 'x'), 247), true, std::string(247, 'x') + " ", 248},
      {entryWith(std::string(250, 'x'), 240), true,
       std::string(240, 'x') + std::string(8, ' ') + std::string(2, 'x'), 248},
  };
  for (const Case& c : cases) {
    LineEntry entry = c.before;
    // The label comes from the row, because the entry has already changed by the time it is
    // printed.
    EXPECT_EQ(tabToNextStop(entry), c.accepted) << c.before.lineText;
    EXPECT_EQ(entry.lineText, c.text) << c.before.lineText;
    EXPECT_EQ(entry.editIndex, c.editIndex) << c.before.lineText;
  }
}

// One entry runs through all the steps, so their order matters. The second off shows that it sets
// the mode instead of flipping it.
TEST(LineEditor, InsertEffects) {
  LineEntry entry;
  applyInsertEffect(entry, InsertEffect::switched);
  EXPECT_TRUE(entry.insertMode);
  applyInsertEffect(entry, InsertEffect::unchanged);
  EXPECT_TRUE(entry.insertMode);
  applyInsertEffect(entry, InsertEffect::off);
  EXPECT_FALSE(entry.insertMode);
  applyInsertEffect(entry, InsertEffect::off);
  EXPECT_FALSE(entry.insertMode);
}

}  // namespace
}  // namespace quill
