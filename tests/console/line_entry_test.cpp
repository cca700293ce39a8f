#include "console/line_entry.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "console/screen.h"
#include "errors/ending.h"
#include "errors/error_trap.h"
#include "errors/errors.h"
#include "host/run_hooks.h"
#include "support/scripted_terminal.h"

namespace quill {
namespace {

// Keys typed one at a time by a person: no key is ever waiting, so line entry puts the
// type-ahead into the line and shows the screen before every key.
struct KeyByKeyTerminal : testing::ScriptedTerminal {
  bool keyWaiting() override { return false; }
};

// Keys that arrive in bursts (a paste is one): within a burst a further key is always waiting.
struct BurstTerminal : testing::ScriptedTerminal {
  // Sizes of the coming bursts, counted in keys, with Enter as one key: {2, 200, 1} is two keys, a
  // paste of 200, then Enter alone.
  std::deque<std::size_t> bursts;
  std::size_t leftInBurst = 0;
  // Between bursts this is false even though keys holds more, so line entry sees a pause there and
  // repaints before it reads on.
  bool keyWaiting() override { return leftInBurst > 0 && !keys.empty(); }
  Key readKey() override {
    // The next burst opens inside the read, after line entry has already been told that nothing
    // waits. Opening it earlier would join two bursts and lose the repaint between them.
    if (leftInBurst == 0 && !bursts.empty()) {
      leftInBurst = bursts.front();
      bursts.pop_front();
    }
    // The key about to be returned is counted off here. With bursts used up the count stays 0, and
    // any remaining keys arrive one at a time.
    if (leftInBurst > 0) --leftInBurst;
    return ScriptedTerminal::readKey();
  }
};

// A step of a key script: a typed text or one key.
using KeyStep = std::variant<const char*, Key>;
Key byteKey(uint8_t code) { return Key{KeyName::byte, code}; }
Key namedKey(KeyName name) { return Key{name, 0}; }
const Key enter = byteKey(13);

// Appends to the terminal's keys in step order. A text step is a bare pointer, so a std::string
// behind a c_str() must live until this has run, and a zero byte would end the text early.
void script(testing::ScriptedTerminal& terminal, const std::vector<KeyStep>& steps) {
  for (const KeyStep& step : steps) {
    if (const char* const* text = std::get_if<const char*>(&step)) {
      terminal.typeText(*text);
    } else {
      terminal.keys.push_back(std::get<Key>(step));
    }
  }
}

// Takes 1-based positions as locate does and shifts them to the 0-based cells array. It reads the
// program's own screen, not what a terminal was last shown, and does not wrap: column + count - 1
// must stay within 80.
std::string cellsText(int row, int column, int count) {
  std::string text;
  for (int c = column; c < column + count; ++c) {
    text.push_back(static_cast<char>(screen().cells[row - 1][c - 1].glyph));
  }
  return text;
}
std::string blanks(std::size_t count) { return std::string(count, ' '); }

struct CellPosition {
  int row;
  int column;
  friend bool operator==(CellPosition, CellPosition) = default;
};
// Lets gtest print a failed comparison as (14, 35). It sits in the type's own namespace so that
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, CellPosition p) {
  return out << "(" << p.row << ", " << p.column << ")";
}

class LineEntryTest : public ::testing::Test {
 protected:
  // Also called by restart() in the middle of a test, so it must build a full fresh state by
  // itself: reset, then hooks, then the terminal with a cleared screen.
  void SetUp() override {
    resetRunState();
    RunHooks hooks;
    hooks.writeStandardOutput = writeStandardOutputText;
    setRunHooks(hooks);
    attach(keyByKey);
  }
  // The run state lives outside the fixture, so it is reset here too and does not reach the next
  // test.
  void TearDown() override { resetRunState(); }
  // A fresh run and terminal for the next row of a table.
  void restart() {
    // A new object drops the leftover keys, the beep count and the recorded screens, which would
    // otherwise add up from row to row.
    keyByKey = KeyByKeyTerminal{};
    // SetUp is virtual: called from RedirectedLineEntryTest, this runs the derived version and
    // renews the redirected terminal as well.
    SetUp();
  }

  // May be called again after SetUp to swap the terminal. Tests that change inputIsConsole or
  // outputIsConsole call it after the change.
  void attach(testing::ScriptedTerminal& terminal) {
    startConsole(terminal);
    clearScreen();
  }
  // The screens shown while a key was awaited (the cursor shows only then), in order.
  std::vector<ScreenView> keyWaitViews() const {
    std::vector<ScreenView> views;
    for (const ScreenView& view : keyByKey.presented)
      if (view.cursorVisible) views.push_back(view);
    return views;
  }
  // The editing cursor as the screen showed it while the last key was awaited.
  CellPosition cursorBeforeLastKey() const {
    // Copied by value because keyWaitViews() returns a temporary. At least one key must have been
    // awaited, or back() has no element; for a script that ends in Enter this is the view just
    // before Enter took effect.
    const ScreenView view = keyWaitViews().back();
    return {view.cursorRow, view.cursorColumn};
  }
  // Queues the keys, then runs one whole prompt. The start value "untouched" comes back if
  // promptLine returns without storing, so that case cannot pass for an empty answer.
  Text askName(int16_t row, int16_t column, const std::vector<KeyStep>& steps) {
    script(keyByKey, steps);
    locate(row, column);
    Text name = "untouched";
    promptLine("Which HTML file", true, name);
    return name;
  }

  KeyByKeyTerminal keyByKey;
};

TEST_F(LineEntryTest, ThePromptAndQuestionMarkComeFirstAndTypingStartsAfterThem) {
  EXPECT_EQ(askName(14, 10, {"page.htm", enter}), "page.htm");
  EXPECT_EQ(cellsText(14, 10, 26), "Which HTML file? page.htm ");
  // 17 prompt cells from column 10 put the first byte at column 27, and the 8 bytes of the name
  // move the cursor on to 35.
  EXPECT_EQ(cursorBeforeLastKey(), (CellPosition{14, 35}));
  EXPECT_EQ(screen().cursorRow, 15);
  EXPECT_EQ(screen().cursorColumn, 1);
  EXPECT_FALSE(screen().cursorVisible);
}

TEST_F(LineEntryTest, AChoicePromptHasNoQuestionMark) {
  script(keyByKey, {" a ", enter});
  locate(18, 15);
  Text answer;
  promptLine("Enter your choice. ", false, answer);
  // Blanks at both ends of an unquoted answer are not stored, though the cells checked below still
  // show them.
  EXPECT_EQ(answer, "a");
  EXPECT_EQ(upperCase(answer), "A");
  EXPECT_EQ(cellsText(18, 15, 22), "Enter your choice.  a ");
  // No "? " is added, so the prompt's own 19 cells decide where typing starts: 15 + 19 = 34.
  EXPECT_EQ(keyByKey.presented.front().cursorColumn, 34);
}

TEST_F(LineEntryTest, CursorIsShownOnlyWhileWaitingWithTheShapeOfTheMode) {
  askName(14, 10, {"a", namedKey(KeyName::insert), "b", enter});
  // One screen for each of the four key waits, then the entered line with the cursor hidden.
  const std::vector<ScreenView>& views = keyByKey.presented;
  ASSERT_EQ(views.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(views[i].cursorVisible) << i;
  EXPECT_EQ(views[0].cursorShape, CursorShape::underline);
  EXPECT_EQ(views[1].cursorShape, CursorShape::underline);
  // The wait after the Insert key. The next view, taken after b was typed, is still a block
  // because a typed byte leaves insert mode on.
  EXPECT_EQ(views[2].cursorShape, CursorShape::block);
  EXPECT_EQ(views[3].cursorShape, CursorShape::block);
  EXPECT_FALSE(views[4].cursorVisible);
  EXPECT_FALSE(screen().cursorVisible);
}

// One row of the key table. An empty cells list means that the row checks no cells, while bells is
// compared for every row, so a row that leaves it out demands silence.
struct EditorCase {
  const char* reason;
  std::vector<KeyStep> keys;  // Enter is added
  Text stored;
  CellPosition cursor;  // while Enter was awaited
  std::vector<std::pair<CellPosition, std::string>> cells;
  int bells = 0;
};

TEST_F(LineEntryTest, EditsTheLineAsTheKeyTableSays) {
  // 50 + 4 + 6 bytes. From column 27, row 14 holds 54 of them and the last 6 wrap to row 15,
  // leaving the cursor at (15, 7). Seven Lefts go from offset 60 to 53, which is column 80 of row
  // 14.
  const std::string name60 = std::string(50, 'n') + ".htm" + "123456";
  // Exactly the 54 cells from column 27 to 80, so the cursor after the last byte has to move to
  // column 1 of the next row.
  const std::string fullRow(54, 'f');
  // Cursor columns are 27 plus the offset in the line. Tab fills to the next multiple of 8: at
  // offset 3 it adds 5 blanks, x lands at offset 8 and the cursor at 9, column 36. A blank typed
  // by Right moves the cursor but is stored only inside quotes. In the row where Left ends insert
  // mode, X is first inserted before "abc", and Y then overwrites that X.
  const EditorCase cases[] = {
      {"a 60-byte name wraps at column 80",
       {name60.c_str()},
       name60,
       {15, 7},
       {{{14, 27}, name60.substr(0, 54)}, {{15, 1}, name60.substr(54) + " "}}},
      {"Left from column 1 goes to column 80 of the row above",
       {name60.c_str(), namedKey(KeyName::left), namedKey(KeyName::left), namedKey(KeyName::left),
        namedKey(KeyName::left), namedKey(KeyName::left), namedKey(KeyName::left),
        namedKey(KeyName::left)},
       name60,
       {14, 80},
       {}},
      {"a text that fills its row puts the cursor on a blank of the next row",
       {fullRow.c_str()},
       fullRow,
       {15, 1},
       {{{14, 27}, fullRow}, {{15, 1}, " "}}},
      {"inserting shifts the tail across the row break",
       {name60.c_str(), namedKey(KeyName::home), namedKey(KeyName::insert), "X"},
       "X" + name60,
       {14, 28},
       {{{14, 27}, "X" + name60.substr(0, 53)}, {{15, 1}, name60.substr(53) + " "}}},
      {"a shorter line blanks the cells of the row below",
       {name60.c_str(), byteKey(27), "ab"},
       "ab",
       {14, 29},
       {{{14, 27}, "ab" + blanks(52)}, {{15, 1}, blanks(7)}}},
      {"Backspace at 0 removes the first byte",
       {"abc", namedKey(KeyName::home), byteKey(8)},
       "bc",
       {14, 27},
       {{{14, 27}, "bc "}}},
      {"Backspace removes the byte before the cursor",
       {"abc", byteKey(8)},
       "ab",
       {14, 29},
       {{{14, 27}, "ab "}}},
      {"Del at the end does nothing", {"abc", namedKey(KeyName::del)}, "abc", {14, 30}, {}},
      {"Del removes the byte under the cursor",
       {"abc", namedKey(KeyName::home), namedKey(KeyName::del)},
       "bc",
       {14, 27},
       {{{14, 27}, "bc "}}},
      {"Right at the end types a blank", {"abc", namedKey(KeyName::right)}, "abc", {14, 31}, {}},
      {"a blank typed by Right stays inside quotes",
       {"\"abc", namedKey(KeyName::right)},
       "abc ",
       {14, 32},
       {}},
      {"Tab at 3 puts 5 blanks", {"abc", byteKey(9), "x"}, "abc     x", {14, 36}, {}},
      {"Tab at 8 puts 8 blanks", {"abcdefgh", byteKey(9), "x"}, "abcdefgh        x", {14, 44}, {}},
      {"Esc blanks the cells and leaves the cursor on the first cell",
       {"abc", byteKey(27)},
       "",
       {14, 27},
       {{{14, 10}, "Which HTML file?    "}}},
      {"Ctrl-U clears like Esc", {"abc", byteKey(21)}, "", {14, 27}, {}},
      {"Ctrl-End cuts from the cursor",
       {"abcdef", namedKey(KeyName::left), namedKey(KeyName::left), namedKey(KeyName::left),
        namedKey(KeyName::left), namedKey(KeyName::ctrlEnd)},
       "ab",
       {14, 29},
       {{{14, 27}, "ab    "}}},
      {"word left lands on the word's first byte",
       {"ab. cd", namedKey(KeyName::ctrlLeft)},
       "ab. cd",
       {14, 31},
       {}},
      {"word right from the start skips the word and the gap",
       {"ab. cd", namedKey(KeyName::home), byteKey(6)},
       "ab. cd",
       {14, 31},
       {}},
      {"insert mode inserts; Left switches it off again",
       {"abc", namedKey(KeyName::home), namedKey(KeyName::insert), "X", namedKey(KeyName::left),
        "Y"},
       "Yabc",
       {14, 28},
       {{{14, 27}, "Yabc"}}},
      {"overwrite mode replaces", {"abc", byteKey(11), "XY"}, "XYc", {14, 29}, {}},
      {"End goes after the last byte",
       {"abc", byteKey(11), byteKey(14), "d"},
       "abcd",
       {14, 31},
       {}},
      {"control bytes are typed and shown as their glyphs",
       {"a\x01\x19"},
       "a\x01\x19",
       {14, 30},
       {{{14, 27}, "a\x01\x19"}}},
      {"refused keys beep once each and change nothing",
       {"ab", namedKey(KeyName::up), byteKey(7), Key{KeyName::alt, 'x'}},
       "ab",
       {14, 29},
       {},
       3},
      {"F-keys and Ctrl-J are ignored without a beep",
       {"ab", Key{KeyName::function, 1}, byteKey(10)},
       "ab",
       {14, 29},
       {}},
      {"high bytes are typed", {"\xe0\xf0\x82"}, "\xe0\xf0\x82", {14, 30}, {}},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.reason);
    restart();
    std::vector<KeyStep> keys = c.keys;
    keys.push_back(enter);
    EXPECT_EQ(askName(14, 10, keys), c.stored) << c.reason;
    // Enter was added last, so this is where the keys of the row left the cursor.
    EXPECT_EQ(cursorBeforeLastKey(), c.cursor) << c.reason;
    for (const auto& [at, text] : c.cells) {
      EXPECT_EQ(cellsText(at.row, at.column, static_cast<int>(text.size())), text) << c.reason;
    }
    EXPECT_EQ(keyByKey.bells, c.bells) << c.reason;
  }
}

// The key under test is pressed with insert mode on, and the cursor shape at the wait for Enter
// then tells whether the mode survived. The Left beforehand puts the cursor on the c, so Del has a
// byte to remove. Being ignored does not decide the outcome: Ctrl-J ends insert mode, F1 does not.
TEST_F(LineEntryTest, KeysThatSwitchInsertModeOff) {
  struct Case {
    const char* name;
    Key key;
    bool stillInserting;
  };
  const Case cases[] = {
      {"Left", namedKey(KeyName::left), false},
      {"Right", namedKey(KeyName::right), false},
      {"Home", namedKey(KeyName::home), false},
      {"End", namedKey(KeyName::end), false},
      {"Ctrl-Left", namedKey(KeyName::ctrlLeft), false},
      {"Ctrl-Right", namedKey(KeyName::ctrlRight), false},
      {"Ctrl-End", namedKey(KeyName::ctrlEnd), false},
      {"Esc", byteKey(27), false},
      {"Ctrl-J", byteKey(10), false},
      {"Ctrl-K", byteKey(11), false},
      {"Backspace", byteKey(8), true},
      {"Del", namedKey(KeyName::del), true},
      {"Tab", byteKey(9), true},
      {"Ctrl-T", byteKey(20), true},
      {"a typed byte", byteKey('q'), true},
      {"F1", Key{KeyName::function, 1}, true},
      {"Up (refused)", namedKey(KeyName::up), true},
  };
  for (const Case& c : cases) {
    restart();
    askName(14, 10, {"abc", namedKey(KeyName::left), namedKey(KeyName::insert), c.key, enter});
    EXPECT_EQ(keyWaitViews().back().cursorShape,
              c.stillInserting ? CursorShape::block : CursorShape::underline)
        << c.name;
  }
}

TEST_F(LineEntryTest, AFullLineRefusesFurtherBytesInBothModes) {
  const std::string full(255, 'w');
  for (bool inserting : {false, true}) {
    restart();
    std::vector<KeyStep> keys = {full.c_str(), "x"};
    // Goes between the full text and the x, so the line is filled in overwrite mode and just the
    // extra byte meets insert mode.
    if (inserting) keys.insert(keys.begin() + 1, namedKey(KeyName::insert));
    keys.push_back(enter);
    EXPECT_EQ(askName(2, 1, keys), full) << inserting;
    EXPECT_EQ(keyByKey.bells, 1) << inserting;
  }
  restart();
  // Overwriting inside a full line does not lengthen it, so "ab" is accepted without a beep.
  EXPECT_EQ(askName(2, 1, {full.c_str(), namedKey(KeyName::home), "ab", enter}),
            "ab" + full.substr(2));
  EXPECT_EQ(keyByKey.bells, 0);
  restart();
  // At the end of the line Tab and Right would both add blanks, so each is refused with its own
  // beep.
  EXPECT_EQ(askName(2, 1, {full.c_str(), byteKey(9), namedKey(KeyName::right), enter}), full);
  EXPECT_EQ(keyByKey.bells, 2);
}

TEST_F(LineEntryTest, TheLayoutScrollsAtRow24AndTheFirstCellMovesUp) {
  const std::string text(90, 's');
  EXPECT_EQ(askName(24, 1, {text.c_str(), namedKey(KeyName::home), enter}), text);
  // 17 prompt cells and 63 bytes on the row that is now 23, the other 27 bytes on row 24.
  EXPECT_EQ(cellsText(23, 1, 80), "Which HTML file? " + text.substr(0, 63));
  EXPECT_EQ(cellsText(24, 1, 28), text.substr(63) + " ");
  // The first cell moved up with the scroll, so Home goes to row 23, column 18. Enter there moves
  // to row 24 without a further scroll, which is why the cells above are still on rows 23 and 24.
  EXPECT_EQ(cursorBeforeLastKey(), (CellPosition{23, 18}));
}

TEST_F(LineEntryTest, AFullRowOnRow24ScrollsToShowTheCursorAfterIt) {
  const std::string text(63, 'e');
  // 17 + 63 = 80 cells fill the row and the cursor's place after them forces a scroll. Backspace
  // and the second e cross that row end again and must not scroll again, or the text would end
  // above row 22.
  askName(24, 1, {text.c_str(), byteKey(8), "e", enter});
  EXPECT_EQ(cursorBeforeLastKey(), (CellPosition{24, 1}));
  // The row scrolled up to show the cursor, and the newline from the cursor's row once more.
  EXPECT_EQ(cellsText(22, 1, 80), "Which HTML file? " + text);
  EXPECT_EQ(cellsText(23, 1, 80), blanks(80));
  EXPECT_EQ(screen().cursorRow, 24);
}

TEST_F(LineEntryTest, ALineBegunOnRow25ContinuesOnRow24) {
  // Row 25 lies outside the scrolling window: it stays, and the wrap lands on row 24.
  const std::string text(70, 'q');
  // Row 25 takes the prompt and 63 bytes, and the other 7 go to row 24. Home must return to row
  // 25, where Q replaces the first byte and leaves the cursor at column 19.
  EXPECT_EQ(askName(25, 1, {text.c_str(), namedKey(KeyName::home), "Q", enter}),
            "Q" + text.substr(1));
  EXPECT_EQ(cellsText(25, 1, 80), "Which HTML file? Q" + text.substr(1, 62));
  EXPECT_EQ(cursorBeforeLastKey(), (CellPosition{25, 19}));
  // The newline from row 25 scrolled the window once more.
  EXPECT_EQ(cellsText(23, 1, 8), text.substr(63) + " ");
}

TEST_F(LineEntryTest, APromptEndingAtColumn80StartsTheLineOnTheNextRow) {
  script(keyByKey, {"ab", enter});
  // 15 prompt cells from column 66 end exactly at column 80, so the first typed byte belongs at
  // (15, 1).
  locate(14, 66);
  Text name;
  promptLine("Which HTML file", false, name);
  EXPECT_EQ(name, "ab");
  EXPECT_EQ(cellsText(14, 66, 15), "Which HTML file");
  EXPECT_EQ(cellsText(15, 1, 3), "ab ");
  EXPECT_EQ(keyByKey.presented.front().cursorRow, 15);
  EXPECT_EQ(keyByKey.presented.front().cursorColumn, 1);
}

TEST_F(LineEntryTest, RedoFromStartShowsThePromptAgainBelowTheMessage) {
  // A marker at (15, 1): the redo message goes to row 16, and the row passed over must not be
  // blanked.
  screen().cells[14][0].glyph = '#';  // row 15 keeps what it showed
  EXPECT_EQ(askName(14, 10, {"x,y", enter, "ok", enter}), "ok");
  EXPECT_EQ(cellsText(14, 10, 21), "Which HTML file? x,y ");
  EXPECT_EQ(cellsText(15, 1, 1), "#");
  EXPECT_EQ(cellsText(16, 1, 16), "Redo from start ");
  EXPECT_EQ(cellsText(17, 1, 20), "Which HTML file? ok ");
  // The second prompt starts at column 1, so the cursor after "ok" is at 1 + 17 + 2 = 20.
  EXPECT_EQ(cursorBeforeLastKey(), (CellPosition{17, 20}));
}

TEST_F(LineEntryTest, EnterInsideAWrappedLineBreaksTheLineFromTheCursorsRow) {
  const std::string text(60, 'm');
  askName(14, 10, {text.c_str(), namedKey(KeyName::home), enter});
  EXPECT_EQ(screen().cursorRow, 15);
  EXPECT_EQ(screen().cursorColumn, 1);
}

TEST_F(LineEntryTest, CtrlTSwitchesTheFunctionKeyRowAtOnce) {
  askName(14, 10, {"a", byteKey(20), enter});
  EXPECT_TRUE(screen().functionKeyRowShown);
  EXPECT_EQ(cellsText(25, 1, 10), "1       2 ");
  // The labels are 8 columns apart, so the tenth starts at 1 + 9 * 8 = 73.
  EXPECT_EQ(cellsText(25, 73, 2), "10");
  // No restart() in between: the second Ctrl-T has to find the row still shown in order to switch
  // it off.
  askName(14, 10, {byteKey(20), enter});
  EXPECT_FALSE(screen().functionKeyRowShown);
  EXPECT_EQ(cellsText(25, 1, 80), blanks(80));
}

TEST_F(LineEntryTest, CtrlCPutsTheTypeAheadInAndBreaksAfterTheText) {
  testing::ScriptedTerminal fast;  // every key already waiting: "yz" is still type-ahead
  attach(fast);
  // Home brings the cursor back onto "abc", so x, y and z replace it. Ctrl-C has to put the held
  // "yz" in first, or the break text would follow the wrong bytes.
  script(fast, {"abc", namedKey(KeyName::home), "x", "yz", byteKey(3)});
  locate(14, 10);
  Text name = "old";
  try {
    promptLine("Which HTML file", true, name);
    FAIL() << "the run did not end";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.exitCode, 130);
  }
  // A break leaves the caller's variable as it was.
  EXPECT_EQ(name, "old");
  EXPECT_EQ(cellsText(14, 10, 27), "Which HTML file? xyz*Break*");
}

// A script that ends before the run has read every key it waits for fails the test that wrote
// it; the Ctrl-C the terminal then gives still ends the run, as a break typed there would.
TEST_F(LineEntryTest, AScriptThatRunsOutOfKeysFailsTheTest) {
  script(keyByKey, {"page"});
  locate(14, 10);
  Text name = "old";
  bool ended = false;
  // The catch stands inside the checked statement. If RunEnded left the macro, the check for the
  // expected failure would be skipped.
  EXPECT_NONFATAL_FAILURE(
      {
        try {
          promptLine("Which HTML file", true, name);
        } catch (const RunEnded&) {
          ended = true;
        }
      },
      "the scripted keys ran out");
  EXPECT_TRUE(ended);
  EXPECT_EQ(name, "old");
  // Four waits for the letters of "page" and a fifth that finds no key left.
  EXPECT_EQ(keyByKey.keyWaits, 5);
}

TEST_F(LineEntryTest, APasteGoesThroughTheTypeAheadWithOneRepaint) {
  BurstTerminal paste;
  attach(paste);
  std::string pasted;
  for (int i = 0; i < 200; ++i) pasted.push_back(static_cast<char>('a' + i % 26));
  script(paste, {"xy", pasted.c_str(), enter});
  paste.bursts = {2, 200, 1};
  locate(2, 1);
  Text name;
  promptLine("Which HTML file", true, name);
  EXPECT_EQ(name, "xy" + pasted);
  // One wait before each burst: the paste shows with the single repaint before Enter, and the
  // entered line once more when it is returned.
  ASSERT_EQ(paste.presented.size(), 4u);
  EXPECT_EQ(paste.bells, 0);
  EXPECT_EQ(paste.presented[2].cursorRow, 4);
  // Typing starts at column 18 of row 2, and 202 bytes later the position is 220; two full rows of
  // 80 less gives column 60 on row 4.
  EXPECT_EQ(paste.presented[2].cursorColumn, 202 + 18 - 160);
  std::string shown;
  // The first row of the line as the terminal last received it: columns 18 to 80 hold 63 bytes.
  // lastCells is 0-based, so index 1 is row 2.
  for (int column = 18; column <= 80; ++column)
    shown.push_back(char(paste.lastCells[1][column - 1].glyph));
  EXPECT_EQ(shown, ("xy" + pasted).substr(0, 63));
}

TEST_F(LineEntryTest, ANameTypedInOneBurstWithEnterShowsWhenTheLineIsReturned) {
  // The whole name and its Enter arrive before the first wait: nothing is awaited, so only the
  // return of the line can show it before the work that follows.
  BurstTerminal paste;
  attach(paste);
  script(paste, {"page.htm", enter});
  // Eight bytes of the name and Enter.
  paste.bursts = {9};
  locate(14, 10);
  Text name;
  promptLine("Which HTML file", true, name);
  EXPECT_EQ(name, "page.htm");
  // Fatal, because back() further down needs at least one recorded screen.
  ASSERT_FALSE(paste.presented.empty());
  std::string shown;
  for (int column = 10; column <= 35; ++column)
    shown.push_back(char(paste.lastCells[13][column - 1].glyph));
  EXPECT_EQ(shown, "Which HTML file? page.htm ");
  EXPECT_FALSE(paste.presented.back().cursorVisible);
}

TEST_F(LineEntryTest, AnOverlongPasteIsRefusedAGroupAtATime) {
  testing::ScriptedTerminal fast;
  attach(fast);
  const std::string pasted(260, 'p');
  script(fast, {pasted.c_str(), enter});
  locate(2, 1);
  Text name;
  promptLine("Which HTML file", true, name);
  // 15 groups of 16 fit; the 16th would pass 255 and is refused; the last 4 bytes fit again.
  EXPECT_EQ(name.size(), 244u);
  // A refused group costs a single beep, unlike redirected input, where the bytes past 255 beep
  // one by one.
  EXPECT_EQ(fast.bells, 1);
}

// The end prompt's key: the keys typed before and during the quarter-second pause are dropped, so
// a key already on its way when the run failed is not taken as the answer; then one key is read.
TEST_F(LineEntryTest, TheEndPromptPausesThenDropsTheTypedKeysAndWaitsForOne) {
  testing::ScriptedTerminal terminal;
  attach(terminal);
  terminal.typeText("yn");  // typed ahead: dropped; x, typed after the pause, is the key taken
  // Becomes available after the discard, so it stands for a key pressed once the end prompt is
  // ready for it.
  terminal.keysAfterDiscard.push_back(Key{KeyName::byte, 'x'});
  int shownBefore = static_cast<int>(terminal.presented.size());
  waitForEndPromptKey();
  EXPECT_EQ(terminal.pauses, std::vector<int>{250});
  // Shows the order of the steps: both early keys were still queued at the pause, so the discard
  // came after it and also covers keys typed meanwhile.
  EXPECT_EQ(terminal.keysWhenPaused, 2u) << "the typed keys must still be there during the pause";
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_EQ(terminal.keyWaits, 1);
  EXPECT_GT(static_cast<int>(terminal.presented.size()), shownBefore);
}

TEST(UpperCase, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(upperCase("Ab1\x82"), "AB1\x82");
  EXPECT_EQ(upperCase(""), "");
  // The characters on either side of the two letter ranges, which an off-by-one in the bounds
  // would change: ` and { around a to z, @ and [ around A to Z.
  EXPECT_EQ(upperCase("az{`@[AZ"), "AZ{`@[AZ");
}

// Line entry with standard input redirected: bytes come from the terminal's standardInput string
// instead of the keys queue, while output still goes to the screen unless a test changes that.
class RedirectedLineEntryTest : public LineEntryTest {
 protected:
  void SetUp() override {
    LineEntryTest::SetUp();
    // Renewed here rather than once, so that restart() also clears the input and the beep count
    // between table rows.
    redirected = testing::ScriptedTerminal{};
    redirected.inputIsConsole = false;
    attach(redirected);
  }
  testing::ScriptedTerminal redirected;
};

TEST_F(RedirectedLineEntryTest, EachByteActsAsTheKeyWithItsCode) {
  struct Case {
    const char* reason;
    // A std::string with an explicit length can carry the zero byte of one of the rows, which a C
    // string would end at.
    std::string input;
    Text stored;
    int bells = 0;
  };
  // The opening quote counts towards the tab stop: in the quoted row Tab is met at offset 2 and
  // adds 6 blanks. Of 300 bytes 255 are kept and the other 45 beep. Byte 127 is stored here, while
  // at a real terminal it acts as Backspace.
  const Case cases[] = {
      {"a plain line", "page.htm\r", "page.htm"},
      {"only the first line is read", "a\rb\r", "a"},
      {"10 does nothing", "a\nb\r", "ab"},
      {"8 removes the byte before the cursor", "ab\bc\r", "ac"},
      {"9 types blanks to the next stop", "\"a\tb\"\r", "a      b"},
      {"27 and 21 remove the line", "abc\x1bxy\x15z\r", "z"},
      {"7 is refused with a beep", "a\x07\r", "a", 1},
      {"127 is typed", "a\x7f\r", "a\x7f"},
      {"byte 0 is typed as 254", std::string("a\0b\r", 4),
       "a\xfe"
       "b"},
      {"224 and 240 are typed as they are", "\xe0\xf0\r", "\xe0\xf0"},
      {"a line over 255 bytes keeps its first 255", std::string(300, 'r') + "\r",
       std::string(255, 'r'), 45},
  };
  for (const Case& c : cases) {
    restart();
    // Set after restart(), which replaces the whole terminal and would drop it.
    redirected.standardInput = c.input;
    Text name;
    promptLine("Which HTML file", true, name);
    EXPECT_EQ(name, c.stored) << c.reason;
    EXPECT_EQ(redirected.bells, c.bells) << c.reason;
  }
}

TEST_F(RedirectedLineEntryTest, TheEndOfInputBeforeEnterRaises62) {
  redirected.standardInput = "abc";
  locate(3, 1);
  Text name = "old";
  try {
    promptLine("Which HTML file", true, name);
    FAIL() << "no error raised";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number, 62);
  }
  EXPECT_EQ(name, "old");
  EXPECT_EQ(screen().cursorRow, 3);
  // The prompt and the three bytes were echoed, 1 + 17 + 3 = 21, and no newline followed because
  // no Enter was read.
  EXPECT_EQ(screen().cursorColumn, 21);
}

TEST_F(RedirectedLineEntryTest, Byte3BreaksTheRun) {
  redirected.standardInput = "ab\x03zz\r";
  Text name = "old";
  EXPECT_THROW(promptLine("Which HTML file", true, name), RunEnded);
  EXPECT_EQ(name, "old");
  // The bytes after the break, "zz", are not echoed.
  EXPECT_EQ(cellsText(1, 1, 26), "Which HTML file? ab*Break*");
}

TEST_F(RedirectedLineEntryTest, WithTheScreenAsOutputTheLineIsEchoed) {
  redirected.standardInput = "page.htm\r";
  locate(14, 10);
  Text name;
  promptLine("Which HTML file", true, name);
  EXPECT_EQ(cellsText(14, 10, 25), "Which HTML file? page.htm");
  EXPECT_EQ(screen().cursorRow, 15);
  EXPECT_EQ(redirected.standardOutput, "");
}

TEST_F(RedirectedLineEntryTest, BothRedirectedEchoNothingAndTheLineGoesOut) {
  redirected.outputIsConsole = false;
  attach(redirected);
  redirected.standardInput = "x,y\rpage.htm\r";
  locate(14, 10);
  Text name;
  promptLine("Which HTML file", true, name);
  writeHeldTranscript();
  EXPECT_EQ(name, "page.htm");
  EXPECT_EQ(redirected.standardOutput,
            "Which HTML file? x,y\r\n\r\nRedo from start\r\n"
            "Which HTML file? page.htm\r\n");
  EXPECT_EQ(cellsText(14, 1, 80), blanks(80));
  EXPECT_EQ(screen().cursorRow, 14);
  EXPECT_EQ(screen().cursorColumn, 10);
}

TEST_F(LineEntryTest, WithOutputRedirectedTheEchoStaysOnTheScreen) {
  keyByKey.outputIsConsole = false;
  attach(keyByKey);
  Text name;
  script(keyByKey, {"page.htm", enter});
  promptLine("Which HTML file", true, name);
  writeHeldTranscript();
  EXPECT_EQ(name, "page.htm");
  EXPECT_EQ(keyByKey.standardOutput, "Which HTML file? page.htm\r\n");
  // The prompt went to standard output, so the echo starts at (1, 1), where attach left the
  // cursor, and not behind 17 prompt cells.
  EXPECT_EQ(cellsText(1, 1, 9), "page.htm ");
  EXPECT_EQ(screen().cursorRow, 2);
  EXPECT_EQ(screen().cursorColumn, 1);
  // The redirected output keeps a column of its own, back at 1 after the newline that ended the
  // line.
  EXPECT_EQ(screen().outputColumn, 1);
}

}  // namespace
}  // namespace quill
