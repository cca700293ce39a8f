/*
 * Tests line editing at two levels. pressAtAPrompt runs a whole prompt against a scripted terminal
 * and reports the stored text and the bell count, so its cases cover the path from key to stored
 * value. The other editing tests call the functions directly on a LineEntry and compare its text,
 * cursor index and, where it matters, the bytes still waiting in typeAhead. A separate table
 * checks how a finished line is turned into a value or refused.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/line_entry.h"
#include "console/screen.h"
#include "errors/ending.h"
#include "errors/error_trap.h"
#include "host/run_hooks.h"
#include "support/scripted_terminal.h"

namespace quill {
namespace {

// `editIndex` counts the bytes before the cursor: 0 is the start and the text's length is the end.
// typeAhead keeps its default.
LineEntry entryWith(std::string text, uint16_t editIndex, bool insertMode = false) {
  LineEntry entry;
  entry.lineText = std::move(text);
  entry.editIndex = editIndex;
  entry.insertMode = insertMode;
  return entry;
}

TEST(LineValue, ReadsOneTextValueOrAsksForTheLineAgain) {
  struct Case {
    const char* typed;
    std::optional<Text> value;  // nullopt: "Redo from start"
  };
  // A quote opens a quoted value only as the first byte after leading blanks, so ab"c keeps its
  // quote. Inside quotes commas and blanks belong to the value; outside, a comma refuses the line.
  // The closing quote may be left out, but after one only blanks may follow. An empty line is a
  // value, not a refusal.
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

// One key pressed at a prompt, the user typing key by key: the line "ab cd" is typed, the cursor
// put after the a with Home and Right, insert mode switched on with Ins; then the key, an X and
// Enter. What the prompt stores shows what the key did to the line, to the cursor and to insert
// mode (the X goes in before the b, or over it, or elsewhere). A line the value rule refuses is
// asked for again, and "ok" is typed then.
struct PressedKey {
  Text stored;
  int bells = 0;
};

PressedKey pressAtAPrompt(Key key) {
  // The state is reset before and after the prompt, so that one case can't affect the next.
  resetRunState();
  RunHooks hooks;
  hooks.writeStandardOutput = writeStandardOutputText;
  setRunHooks(hooks);
  struct KeyByKeyTerminal : testing::ScriptedTerminal {
    // Says no key is waiting although the script holds more, so the prompt sees a user who has not
    // typed ahead.
    bool keyWaiting() override { return false; }
  } terminal;
  startConsole(terminal);
  clearScreen();
  terminal.typeText("ab cd");
  terminal.press(KeyName::home);
  terminal.press(KeyName::right);
  terminal.press(KeyName::insert);
  // Pushed as a Key rather than typed as text, so that keys without a byte, such as Home or Alt-X,
  // go the same way.
  terminal.keys.push_back(key);
  // "ok" and its Enter are read only if the first line is refused. When the tested key is Enter
  // itself, the X is left unread too.
  terminal.typeText("X\rok\r");
  locate(14, 10);
  // A marker that no case expects, so a prompt that stores nothing fails the comparison.
  Text stored = "untouched";
  promptLine("Which HTML file", true, stored);
  resetRunState();
  return {stored, terminal.bells};
}

TEST(LineEditor, EachKeyDoesWhatTheKeyTableSaysToTheLineTheCursorAndInsertMode) {
  struct Case {
    const char* name;
    Key key;
    Text stored;
    int bells = 0;
  };
  auto b = [](uint8_t code) { return Key{KeyName::byte, code}; };
  auto n = [](KeyName name, uint8_t code = 0) { return Key{name, code}; };
  const std::string inserted = "aXb cd";  // insert mode still on, the cursor where it was
  const std::string replaced = "aX cd";   // insert mode off, the cursor where it was
  // The same text can come about in two ways. Left moves to 0 and ends insert mode, so X replaces
  // the a: "Xb cd". Backspace removes the a and keeps insert mode, so X goes in before the b: "Xb
  // cd" again. Del likewise gives the text of `replaced` with insert mode still on: "a cd" with X
  // put in at 1 is "aX cd". Keys with `inserted` change nothing; the count of 1 separates those
  // that ring the bell from those silently ignored.
  std::vector<Case> cases = {
      {"Enter", b(13), "ab cd"},
      {"Backspace", b(8), "Xb cd"},
      {"Del", n(KeyName::del), replaced},
      {"Left", n(KeyName::left), "Xb cd"},
      {"Ctrl-]", b(29), "Xb cd"},
      {"Right", n(KeyName::right), "abXcd"},
      {"Ctrl-\\", b(28), "abXcd"},
      {"Home", n(KeyName::home), "Xb cd"},
      {"Ctrl-K", b(11), "Xb cd"},
      {"End", n(KeyName::end), "ab cdX"},
      {"Ctrl-N", b(14), "ab cdX"},
      {"Ctrl-Right", n(KeyName::ctrlRight), "ab Xd"},
      {"Ctrl-F", b(6), "ab Xd"},
      {"Ctrl-Left", n(KeyName::ctrlLeft), "Xb cd"},
      {"Ctrl-B", b(2), "Xb cd"},
      {"Ctrl-End", n(KeyName::ctrlEnd), "aX"},
      {"Ctrl-E", b(5), "aX"},
      {"Esc", b(27), "X"},
      {"Ctrl-U", b(21), "X"},
      {"Ins", n(KeyName::insert), replaced},
      {"Ctrl-R", b(18), replaced},
      {"Tab", b(9), "a       Xb cd"},
      {"Ctrl-J", b(10), replaced},
      {"Ctrl-T", b(20), inserted},
      {"F1", n(KeyName::function, 1), inserted},
      {"F12", n(KeyName::function, 12), inserted},
      {"byte 0", b(0), inserted},
      {"Up", n(KeyName::up), inserted, 1},
      {"Down", n(KeyName::down), inserted, 1},
      {"PgUp", n(KeyName::pageUp), inserted, 1},
      {"PgDn", n(KeyName::pageDown), inserted, 1},
      {"Ctrl-Home", n(KeyName::ctrlHome), inserted, 1},
      {"Ctrl-PgUp", n(KeyName::ctrlPageUp), inserted, 1},
      {"Ctrl-PgDn", n(KeyName::ctrlPageDown), inserted, 1},
      {"Ctrl-PrtSc", n(KeyName::ctrlPrintScreen), inserted, 1},
      {"Shift-Tab", n(KeyName::shiftTab), inserted, 1},
      {"Alt-X", n(KeyName::alt, 'x'), inserted, 1},
      {"Shift-F3", n(KeyName::modifiedFunction, 3), inserted, 1},
      {"Ctrl-G", b(7), inserted, 1},
      {"Ctrl-L", b(12), inserted, 1},
      {"Ctrl-^", b(30), inserted, 1},
      {"Ctrl-_", b(31), inserted, 1},
  };
  // Every other byte is typed: it goes in at the cursor, insert mode staying on.
  std::vector<uint8_t> typed = {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26};
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 32; code <= 255; ++code) typed.push_back(static_cast<uint8_t>(code));
  for (uint8_t code : typed) {
    std::string line = "a" + std::string(1, static_cast<char>(code)) + "Xb cd";
    // A comma makes the line "a,Xb cd", which is refused, so the second line is what gets stored.
    // A quote at this place is an ordinary byte, as it isn't the first.
    cases.push_back({"a typed byte", b(code), code == ',' ? "ok" : line});
  }
  for (const Case& c : cases) {
    PressedKey pressed = pressAtAPrompt(c.key);
    // Converted to int so that the message shows a number instead of a raw character.
    EXPECT_EQ(pressed.stored, c.stored) << c.name << " " << int{c.key.code};
    EXPECT_EQ(pressed.bells, c.bells) << c.name << " " << int{c.key.code};
  }
}

TEST(LineEditor, PutsBytesInsertingOrReplacing) {
  struct Case {
    const char* reason;
    LineEntry before;
    std::string bytes;
    bool accepted;
    std::string text;
    uint16_t editIndex;
  };
  // 255 bytes is the longest line, so this one is full: replacing inside it works, while one more
  // byte is refused.
  const std::string full(255, 'x');
  // Length decides, not the mode: 250 + 5 = 255 is taken and 250 + 6 = 256 is refused. A refusal
  // takes none of the group and leaves the cursor where it was. Replacing overwrites what it can
  // and appends the rest: "XYZ" at 2 of "abc" covers the c and adds two bytes.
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

TEST(LineEditor, TypeAheadGathersSixteenBytesThenGoesInAsAGroup) {
  LineEntry entry;
  for (char c : std::string("0123456789abcdef")) EXPECT_TRUE(typeByte(entry, c));
  // Sixteen bytes fill the buffer without touching the line; only the seventeenth pushes them in
  // and starts a new group.
  EXPECT_EQ(entry.lineText, "");
  EXPECT_EQ(entry.typeAhead.size(), typeAheadSize);
  EXPECT_TRUE(typeByte(entry, 'g'));
  EXPECT_EQ(entry.lineText, "0123456789abcdef");
  EXPECT_EQ(entry.typeAhead, "g");
  EXPECT_TRUE(flushTypeAhead(entry));
  EXPECT_EQ(entry.lineText, "0123456789abcdefg");
  // The group of 16 and the flushed single byte each moved the cursor by their length: 16 + 1 =
  // 17.
  EXPECT_EQ(entry.editIndex, 17);
  EXPECT_EQ(entry.typeAhead, "");
}

TEST(LineEditor, RefusedTypeAheadLeavesTheLineAsItWas) {
  LineEntry entry = entryWith(std::string(250, 'x'), 250, true);
  // 250 + 6 = 256 passes the limit by one byte.
  entry.typeAhead = "123456";
  EXPECT_FALSE(flushTypeAhead(entry));
  EXPECT_EQ(entry.lineText, std::string(250, 'x'));
  // The buffer is emptied even on refusal, so the lost bytes are not tried again at the next
  // flush.
  EXPECT_EQ(entry.typeAhead, "");
}

TEST(LineEditor, EditingVerbs) {
  struct Case {
    const char* reason;
    // A plain function pointer lets one loop run verbs that share this signature.
    void (*verb)(LineEntry&);
    LineEntry before;
    std::string text;
    uint16_t editIndex;
    // Empty unless a case sets it. Right at the end puts its blank here and not in the text, so
    // text and index stay at "abc" and 3 until a flush.
    std::string typeAhead = "";
  };
  // Word right skips the rest of the word and then the gap: in "ab, cd" it goes from 0 over "ab"
  // and ", " to 4. Word left skips the gap first and then the word, so from 4 it ends at 0. Byte
  // 0x82 counts as gap, which puts the z at 2 as the next word start.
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

TEST(LineEditor, TabPutsBlanksToTheNextMultipleOfEight) {
  struct Case {
    LineEntry before;
    bool accepted;
    std::string text;
    uint16_t editIndex;
  };
  // The count of blanks is 8 - index % 8: index 3 gets 5, and index 8, already on a stop, gets a
  // full 8. From 248 or 250 the next stop is 256, past the limit, so nothing is put in; from 247
  // one blank reaches 248. When replacing, the blanks cover bytes: from 1 in "abcdefgh" seven of
  // them wipe out b to h.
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
    EXPECT_EQ(tabToNextStop(entry), c.accepted) << c.before.lineText;
    EXPECT_EQ(entry.lineText, c.text) << c.before.lineText;
    EXPECT_EQ(entry.editIndex, c.editIndex) << c.before.lineText;
  }
}

TEST(LineEditor, InsertEffects) {
  LineEntry entry;
  applyInsertEffect(entry, InsertEffect::switched);
  EXPECT_TRUE(entry.insertMode);
  // Checked while the mode is on, so an effect that wrongly cleared it would show.
  applyInsertEffect(entry, InsertEffect::unchanged);
  EXPECT_TRUE(entry.insertMode);
  applyInsertEffect(entry, InsertEffect::off);
  EXPECT_FALSE(entry.insertMode);
  // Applied a second time to prove that `off` sets the mode rather than toggling it.
  applyInsertEffect(entry, InsertEffect::off);
  EXPECT_FALSE(entry.insertMode);
}

}  // namespace
}  // namespace quill
