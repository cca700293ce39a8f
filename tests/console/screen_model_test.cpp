/*
 * These tests drive the console functions against a scripted terminal and check three things: the
 * 25 by 80 cell model, the bytes sent to standard output, and what the terminal was given and
 * when. Locating, printing, colouring and clearing act on one shared screen state, which the tests
 * read back through screen(), so the fixture starts the console afresh before each test. Rows and
 * columns count from 1, and cursor column 81 means that column 80 is filled and the wrap is still
 * pending. Printed cells and redirected bytes are held until a batching point such as
 * presentScreen, beep or restoreConsole. Tests of redirected output therefore flush with
 * writeHeldTranscript or one of these before they compare bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "errors/errors.h"
#include "support/scripted_terminal.h"

namespace quill {
namespace {

// Each test begins with console output; a test of redirection calls start(false) as its first
// step, which throws away the state set up here.
class ScreenModel : public ::testing::Test {
 protected:
  void SetUp() override { start(true); }

  void start(bool outputIsConsole) {
    // Assigning a fresh terminal drops the recorded output, bells and views, so counts begin at
    // zero even when a test starts the console several times. The kind of output is set before
    // startConsole, because screen().outputRedirected already reflects it once that returns.
    terminal = {};
    terminal.outputIsConsole = outputIsConsole;
    startConsole(terminal);
  }

  // Takes a row from 1 to 25 and gives its 80 glyphs as bytes. The index is not checked, so a row
  // of 0 would read outside the cells.
  static std::string rowText(int row) {
    std::string text;
    for (const ScreenCell& cell : screen().cells[row - 1]) text += static_cast<char>(cell.glyph);
    return text;
  }
  // The column counts from 1. A count that runs past column 80 is cut there by substr, so the
  // result can be shorter than asked for.
  static std::string rowText(int row, int column, std::size_t count) {
    return rowText(row).substr(static_cast<std::size_t>(column - 1), count);
  }
  static ScreenCell cell(int row, int column) { return screen().cells[row - 1][column - 1]; }
  static void expectCursor(int row, int column) {
    EXPECT_EQ(screen().cursorRow, row);
    EXPECT_EQ(screen().cursorColumn, column);
  }
  // Writes "r<row>" on each row of the window so that scrolling can be seen.
  static void labelRows() {
    // Printing with no ending keeps row 25 from scrolling the labels away. The cursor is left at
    // (25, 4) in the end, so callers locate again. While the function-key row is shown, locate(25,
    // 1) throws after rows 1 to 24 have been labelled.
    for (int row = 1; row <= 25; ++row) {
      locate(static_cast<int16_t>(row), 1);
      printText("r", PrintEnding::none);
      printText(std::to_string(row), PrintEnding::none);
    }
  }

  // The console goes on using this object after startConsole returns, so it has to live as long as
  // the test does.
  testing::ScriptedTerminal terminal;
};

struct EndingCase {
  const char* name;
  int row, column;
  std::size_t length;  // a text of this many 'x'
  PrintEnding ending;
  int firstRow, firstColumn;  // where the text's first byte lands
  int endRow, endColumn;      // the cursor afterwards
  // Prints an empty text after the first one, to show that it does not carry out a pending wrap.
  bool thenEmptyText = false;
};

// A text fits if it has at most 81 - column bytes: from column 15 that is 66, so 67 bytes begin on
// the next row. At column 1 a text stays where it is whatever its length and wraps as it goes: 100
// bytes fill row 5 and leave 20 on row 6, with the cursor at column 21.
TEST_F(ScreenModel, FitCheckWrapAndEndings) {
  // Print zones begin at columns 1, 15, 29, 43 and 57. From column 57 onwards no further zone
  // follows, and nextZone acts as a newline.
  const EndingCase cases[] = {
      {"zone from 2 after 9 bytes", 2, 2, 9, PrintEnding::nextZone, 2, 2, 2, 15},
      {"66 bytes from 15 fit", 2, 15, 66, PrintEnding::newline, 2, 15, 3, 1},
      {"67 bytes from 15 begin on the next row", 2, 15, 67, PrintEnding::newline, 3, 1, 4, 1},
      {"ends at 80, newline goes down one row", 5, 71, 10, PrintEnding::newline, 5, 71, 6, 1},
      {"ends at 80, none leaves the wrap pending", 5, 71, 10, PrintEnding::none, 5, 71, 5, 81},
      {"longer than a row begins at column 1", 5, 40, 100, PrintEnding::none, 6, 1, 7, 21},
      {"longer than a row at column 1 stays", 5, 1, 100, PrintEnding::none, 5, 1, 6, 21},
      {"a whole row from column 2 moves down", 5, 2, 80, PrintEnding::none, 6, 1, 6, 81},
      {"zone from 1", 3, 1, 0, PrintEnding::nextZone, 3, 1, 3, 15},
      {"zone from 14", 3, 14, 0, PrintEnding::nextZone, 3, 14, 3, 15},
      {"zone from 15", 3, 15, 0, PrintEnding::nextZone, 3, 15, 3, 29},
      {"zone from 42", 3, 42, 0, PrintEnding::nextZone, 3, 42, 3, 43},
      {"zone from 56", 3, 56, 0, PrintEnding::nextZone, 3, 56, 3, 57},
      {"zone from 57 is a newline", 3, 57, 0, PrintEnding::nextZone, 3, 57, 4, 1},
      {"zone from 70 is a newline", 3, 70, 0, PrintEnding::nextZone, 3, 70, 4, 1},
      {"zone from 81 is a newline", 3, 71, 10, PrintEnding::nextZone, 3, 71, 4, 1},
      {"empty text, newline", 3, 30, 0, PrintEnding::newline, 3, 30, 4, 1},
      {"empty text at 81 changes nothing", 3, 71, 10, PrintEnding::none, 3, 71, 3, 81, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Blanks the bytes of the case before; otherwise an old 'x' could stand to the left of the
    // first byte and fail the check below.
    clearScreen();
    locate(static_cast<int16_t>(c.row), static_cast<int16_t>(c.column));
    printText(std::string(c.length, 'x'), c.ending);
    if (c.thenEmptyText) printText("", PrintEnding::none);
    expectCursor(c.endRow, c.endColumn);
    if (c.length > 0) {
      EXPECT_EQ(cell(c.firstRow, c.firstColumn).glyph, 'x');
      // A text that begins at column 1 has no cell to its left to look at.
      if (c.firstColumn > 1) {
        EXPECT_EQ(cell(c.firstRow, c.firstColumn - 1).glyph, ' ');
      }
    }
  }
}

// The text takes columns 2 to 10, the blanks columns 11 to 14, and the next text begins at column
// 15.
TEST_F(ScreenModel, NextZoneWritesBlanksAfterTheText) {
  locate(2, 2);
  printText("Finished.", PrintEnding::nextZone);
  printText("small.htm", PrintEnding::newline);
  EXPECT_EQ(rowText(2, 1, 24), " Finished.    small.htm ");
  expectCursor(3, 1);
}

// A number that is not negative brings a blank on both sides, so the texts around it need none.
// The 21 bytes of the first text put " 53 " in columns 22 to 25; the last blank expected is the
// untouched column 26.
TEST_F(ScreenModel, NumbersBesideTexts) {
  locate(1, 1);
  printText("Unrecoverable error--", PrintEnding::none);
  printNumber(int16_t{53}, PrintEnding::newline);
  EXPECT_EQ(rowText(1, 1, 26), "Unrecoverable error-- 53  ");
  expectCursor(2, 1);

  locate(5, 2);
  printText("Your file was reduced by", PrintEnding::none);
  printNumber(Single{37}, PrintEnding::none);
  printText("%.", PrintEnding::newline);
  EXPECT_EQ(rowText(5, 1, 31), " Your file was reduced by 37 %.");
}

// Three cells are left from column 78. " 53 " needs four and moves down whole, while " 7 " needs
// three, stays, and leaves a wrap pending that the next byte carries out.
TEST_F(ScreenModel, FitCheckCountsTheNumbersTrailingBlank) {
  locate(3, 78);
  printNumber(int16_t{53}, PrintEnding::none);
  EXPECT_EQ(rowText(4, 1, 4), " 53 ");
  EXPECT_EQ(rowText(3, 78, 3), "   ");

  locate(6, 78);
  printNumber(int16_t{7}, PrintEnding::none);
  EXPECT_EQ(rowText(6, 78, 3), " 7 ");
  expectCursor(6, 81);
  printText("y", PrintEnding::none);
  EXPECT_EQ(cell(7, 1).glyph, 'y');
}

TEST_F(ScreenModel, NewlineOnRow23DoesNotScroll) {
  labelRows();
  locate(23, 5);
  printText("x", PrintEnding::newline);
  expectCursor(24, 1);
  EXPECT_EQ(rowText(1, 1, 3), "r1 ");
}

// Labels are written in colour 12 and the scroll happens in colour 9, so a moved cell can be told
// from a newly blanked one.
TEST_F(ScreenModel, ScrollingMovesRowsOneTo24Only) {
  setColor(12);
  labelRows();
  setColor(9);
  locate(24, 5);
  printText("x", PrintEnding::newline);
  expectCursor(24, 1);
  EXPECT_EQ(rowText(1, 1, 3), "r2 ");
  EXPECT_EQ(rowText(23, 1, 6), "r24 x ");
  EXPECT_EQ(rowText(24), std::string(80, ' '));
  EXPECT_EQ(cell(24, 1).attribute, 9);  // blanked in the fill attribute
  EXPECT_EQ(rowText(25, 1, 4), "r25 ");
  EXPECT_EQ(cell(23, 1).attribute, 12);  // moved cells keep their colours
}

// Row 25 takes text but does not move itself: "low" stays there while rows 1 to 24 go up by one.
TEST_F(ScreenModel, NewlineOnRow25ScrollsTheWindowAndLandsOnRow24) {
  labelRows();
  locate(25, 10);
  printText("low", PrintEnding::newline);
  expectCursor(24, 1);
  EXPECT_EQ(rowText(25, 1, 13), "r25      low ");
  EXPECT_EQ(rowText(23, 1, 4), "r24 ");
}

// The first 80 bytes fill row 24. The 81st scrolls them to row 23, and the last five end up on the
// blanked row 24.
TEST_F(ScreenModel, WrapOnRow24Scrolls) {
  labelRows();
  locate(24, 1);
  printText(std::string(85, 'x'), PrintEnding::none);
  expectCursor(24, 6);
  EXPECT_EQ(rowText(24, 1, 6), "xxxxx ");
  EXPECT_EQ(rowText(23), std::string(80, 'x'));
  EXPECT_EQ(rowText(22, 1, 4), "r23 ");
  EXPECT_EQ(rowText(25, 1, 4), "r25 ");
}

struct LocateCase {
  int16_t row, column;
  bool functionKeys;
  bool accepted;
};

// Row 25 is accepted only while the function-key row is hidden. A refused locate must leave even
// the pending wrap in place, so each case first puts the cursor at column 81.
TEST_F(ScreenModel, LocateRangesAndError5ChangesNothing) {
  const LocateCase cases[] = {
      {25, 1, false, true},  {24, 80, false, true}, {1, 1, false, true},  {25, 1, true, false},
      {0, 1, false, false},  {26, 1, false, false}, {1, 0, false, false}, {1, 81, false, false},
      {-1, 5, false, false}, {24, 80, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
    // Set in each case, since the row shown by an earlier case would otherwise stay and refuse row
    // 25.
    setFunctionKeyRow(c.functionKeys);
    locate(3, 71);
    printText("0123456789", PrintEnding::none);  // wrap pending at (3, 81)
    if (c.accepted) {
      locate(c.row, c.column);
      expectCursor(c.row, c.column);
    } else {
      try {
        locate(c.row, c.column);
        ADD_FAILURE() << "no error";
      } catch (const RunTimeError& error) {
        EXPECT_EQ(error.number, 5);
      }
      expectCursor(3, 81);
    }
  }
}

// The colour of a byte written after setColor, and of the blanks that clearing leaves.
TEST_F(ScreenModel, SetColorColoursLaterBytesAndClearedCellsOrRefusesWith5) {
  // Values 0 to 15 are used as they are; 16 to 31 become 128 plus the value less 16, so 28 gives
  // 140.
  const std::pair<int16_t, uint8_t> accepted[] = {{0, 0},    {7, 7},    {15, 15}, {16, 128},
                                                  {31, 143}, {28, 140}, {4, 4}};
  for (auto [value, attribute] : accepted) {
    setColor(value);
    clearScreen();
    EXPECT_EQ(cell(24, 80), (ScreenCell{32, attribute})) << value;
    printText("x", PrintEnding::none);
    EXPECT_EQ(cell(1, 1), (ScreenCell{'x', attribute})) << value;
  }
  // This colour is in force when the refused values come, and each 'y' below has to appear in it.
  setColor(12);
  for (int16_t value : {int16_t{32}, int16_t{-1}, int16_t{255}}) {
    try {
      setColor(value);
      ADD_FAILURE() << "no error for " << value;
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number, 5);
    }
    locate(2, 1);
    printText("y", PrintEnding::none);
    EXPECT_EQ(cell(2, 1), (ScreenCell{'y', 12})) << value;
  }
}

TEST_F(ScreenModel, CellsKeepTheColoursTheyWereWrittenIn) {
  setColor(4);
  printText("a", PrintEnding::none);
  setColor(31);
  printText("b", PrintEnding::none);
  EXPECT_EQ(cell(1, 1), (ScreenCell{'a', 4}));
  EXPECT_EQ(cell(1, 2), (ScreenCell{'b', 143}));
}

TEST_F(ScreenModel, ClearScreenUsesTheFillAttributeAndDropsAPendingWrap) {
  locate(10, 71);
  printText("0123456789", PrintEnding::none);
  setColor(15);
  clearScreen();
  expectCursor(1, 1);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(cell(row, column), (ScreenCell{' ', 15})) << row << "," << column;
    }
  }
}

TEST_F(ScreenModel, FunctionKeyRow) {
  // Ten labels of eight columns each fill the 80 cells exactly.
  const std::string keys =
      "1       2       3       4       5       6       7       8       9       10      ";
  setColor(14);
  locate(5, 5);
  setFunctionKeyRow(true);
  EXPECT_EQ(rowText(25), keys);
  EXPECT_EQ(cell(25, 2).attribute, 14);
  expectCursor(5, 5);

  setColor(3);
  EXPECT_THROW(labelRows(), RunTimeError);  // row 25 is refused while the row is shown
  EXPECT_EQ(rowText(25), keys);

  clearScreen();
  EXPECT_EQ(rowText(25), keys);
  EXPECT_EQ(cell(25, 1).attribute, 3);  // redrawn in the current attribute

  // A colour other than the 3 of the row on show proves that hiding it blanks in the current
  // attribute.
  setColor(9);
  locate(7, 7);
  setFunctionKeyRow(false);
  EXPECT_EQ(rowText(25), std::string(80, ' '));
  EXPECT_EQ(cell(25, 1).attribute, 9);
  expectCursor(7, 7);
}

// The progress row covers row 25 in colour 7, shown at once, and puts back what it covered.
TEST_F(ScreenModel, ProgressRowCoversRow25AndPutsItBack) {
  // Gives row 25 a text and a colour of its own, so that putting back only the glyphs, or only
  // blanks, would show.
  setColor(12);
  locate(25, 3);
  printText("under", PrintEnding::none);
  locate(10, 4);
  const std::string under = "  under" + std::string(73, ' ');

  showProgressRow("Compressing: 5 bytes");
  EXPECT_EQ(rowText(25), "Compressing: 5 bytes" + std::string(60, ' '));
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(cell(25, column).attribute, 7) << column;
  expectCursor(10, 4);
  EXPECT_EQ(screen().attribute, 12);
  // Nothing above has presented the screen, so this one view comes from showProgressRow itself.
  ASSERT_EQ(terminal.presented.size(), 1u);
  EXPECT_EQ(terminal.lastCells[24][0].glyph, 'C');

  showProgressRow("Compressing: 5 bytes");  // nothing new: nothing shown
  EXPECT_EQ(terminal.presented.size(), 1u);
  // The text has 81 bytes: 'a' takes column 80 and 'b' is dropped instead of wrapping.
  showProgressRow(std::string(79, '9') + "ab");  // cut at column 80
  EXPECT_EQ(rowText(25), std::string(79, '9') + "a");
  EXPECT_EQ(terminal.presented.size(), 2u);

  clearProgressRow();
  EXPECT_EQ(rowText(25), under);
  EXPECT_EQ(cell(25, 3).attribute, 12);
  // With no progress row left to remove, a second call must not change the row.
  clearProgressRow();
  EXPECT_EQ(rowText(25), under);
}

// What takes the progress row away before it shows anything else; clearScreen takes it with the
// rest of the screen, so nothing comes back afterwards.
TEST_F(ScreenModel, ProgressRowGoesBeforeAnEndingTextAHandBackOrAClear) {
  const std::string blank(80, ' ');
  const struct {
    const char* name;
    // A plain function pointer is enough, because the lambdas capture nothing and reach the
    // console through its free functions.
    void (*act)();
  } cases[] = {
      {"ending text", [] { writeStandardOutputText("*Break*"); }},
      {"hand-back", [] { restoreConsole(); }},
      {"clear screen",
       [] {
         clearScreen();
         clearProgressRow();
       }},
      {"function-key row",
       [] {
         setFunctionKeyRow(true);
         setFunctionKeyRow(false);
         clearProgressRow();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(true);
    // Keeps the ending text away from row 25, which must be blank in all the cases.
    locate(20, 1);
    showProgressRow("Compressing: 1 of 2 bytes  50 %");
    c.act();
    EXPECT_EQ(rowText(25), blank);
  }
  // The view handed back is the one without it.
  start(true);
  showProgressRow("Compressing: 1 of 2 bytes  50 %");
  restoreConsole();
  ASSERT_TRUE(terminal.handedBack);
  EXPECT_EQ(terminal.lastCells[24][0].glyph, ' ');
}

TEST_F(ScreenModel, RedirectedOutputShowsNoProgressRow) {
  start(false);
  showProgressRow("Compressing: 5 bytes");
  // Sends out whatever is held, so the empty standard output below means that nothing was written,
  // not that it is still waiting.
  writeHeldTranscript();
  EXPECT_EQ(rowText(25), std::string(80, ' '));
  EXPECT_TRUE(terminal.presented.empty());
  EXPECT_EQ(terminal.standardOutput, "");
}

// Redirected output counts its own column from 1, and locate does not move it: "Finished." ends at
// column 10 and gets five blanks up to column 15, although the screen cursor stands at (2, 2). The
// fit check uses that column too. After 100 bytes it is 101, so the number that follows starts
// with a newline.
TEST_F(ScreenModel, RedirectedOutputGoesToStandardOutputWithItsOwnColumn) {
  start(false);
  EXPECT_TRUE(screen().outputRedirected);
  locate(2, 2);
  printText("Finished.", PrintEnding::nextZone);
  printText("small.htm", PrintEnding::newline);
  printText(std::string(100, 'x'), PrintEnding::none);  // written whole, no wrap
  printNumber(int16_t{53}, PrintEnding::newline);
  printText("ab", PrintEnding::none);
  EXPECT_EQ(screen().outputColumn, 3);
  printText(std::string(79, 'y'), PrintEnding::none);  // 79 > 81 - 3: a newline first
  writeHeldTranscript();
  EXPECT_EQ(terminal.standardOutput, "Finished.     small.htm\r\n" + std::string(100, 'x') +
                                         "\r\n 53 \r\nab\r\n" + std::string(79, 'y'));
  EXPECT_EQ(screen().outputColumn, 80);
  printText("", PrintEnding::newline);
  printText(std::string(100, 'z'), PrintEnding::none);
  EXPECT_EQ(screen().outputColumn, 101);
  writeHeldTranscript();
  std::size_t before = terminal.standardOutput.size();
  printText("", PrintEnding::none);  // past column 81 an empty text still makes no newline
  writeHeldTranscript();
  EXPECT_EQ(terminal.standardOutput.size(), before);
  // The output column is 101, beyond the start of the last zone, so this gives a newline and no
  // blanks.
  printText("", PrintEnding::nextZone);
  writeHeldTranscript();
  EXPECT_EQ(terminal.standardOutput.substr(before), "\r\n");
  EXPECT_EQ(rowText(2), std::string(80, ' '));  // the screen shows no printed text
  expectCursor(2, 2);
}

// There is no fit check here: the nine bytes start at column 78 although only three cells are
// left. "abc" fills row 24, byte 13 returns to column 1, and byte 10 scrolls the window.
TEST_F(ScreenModel, StandardOutputTextIsATeletypeOnTheScreen) {
  labelRows();
  locate(24, 78);
  writeStandardOutputText("abc\r\nHit\a");
  EXPECT_EQ(rowText(23, 78, 3), "abc");
  EXPECT_EQ(rowText(24, 1, 4), "Hit ");
  expectCursor(24, 4);
  EXPECT_EQ(rowText(22, 1, 4), "r23 ");  // 13 dropped the pending wrap: one scroll only
  EXPECT_EQ(terminal.standardOutput, "");
  EXPECT_EQ(terminal.bells, 1);
  ASSERT_EQ(terminal.presented.size(), 1u);  // presented before the bell rang
  EXPECT_EQ(terminal.lastCells[23][1].glyph, 'i');
}

// What SCRN: writes: the same rule, but byte 7 is a cell of its own like every other byte.
TEST_F(ScreenModel, ScreenBytesFollowTheCharacterRuleWithTheBellAsACell) {
  locate(3, 79);
  writeScreenBytes("ab\r\nc\a");
  EXPECT_EQ(rowText(3, 79, 2), "ab");
  EXPECT_EQ(rowText(4, 1, 1), "c");
  EXPECT_EQ(cell(4, 2).glyph, 7);
  expectCursor(4, 3);
  EXPECT_EQ(terminal.bells, 0);
  EXPECT_EQ(terminal.standardOutput, "");
}

// Byte 7 goes out as a byte like the others, so the terminal's bell is not rung.
TEST_F(ScreenModel, StandardOutputTextGoesOutUnchangedWhenRedirected) {
  start(false);
  writeStandardOutputText("Hit any key\r\n\a");
  writeHeldTranscript();
  EXPECT_EQ(terminal.standardOutput, "Hit any key\r\n\a");
  EXPECT_EQ(rowText(1), std::string(80, ' '));
  EXPECT_EQ(terminal.bells, 0);
}

// Redirected output is held and goes out whole, in one write, before a key wait (the screen is
// presented first), before a bell, when the terminal is used directly and at the hand-back.
TEST_F(ScreenModel, RedirectedOutputIsWrittenInOnePieceAtEachBatchingPoint) {
  // Copies the output at the moment of the bell. Comparing only afterwards could not tell whether
  // the held text went out before the ring or after it.
  struct BellWatcher : testing::ScriptedTerminal {
    std::string outputAtBell;
    void bell() override {
      outputAtBell = standardOutput;
      ScriptedTerminal::bell();
    }
  } watched;
  watched.outputIsConsole = false;
  startConsole(watched);
  std::string expected;
  for (int line = 0; line < 40; ++line) {
    printText("line " + std::to_string(line), PrintEnding::newline);
    expected += "line " + std::to_string(line) + "\r\n";
  }
  EXPECT_EQ(watched.standardOutputWrites, 0);
  presentScreen();
  EXPECT_EQ(watched.standardOutputWrites, 1);
  EXPECT_EQ(watched.standardOutput, expected);

  printText("Finished.", PrintEnding::nextZone);
  beep();
  EXPECT_EQ(watched.outputAtBell, expected + "Finished.     ");
  EXPECT_EQ(watched.standardOutputWrites, 2);

  writeStandardOutputText("*Break*");
  // Fetching the terminal through consoleTerminal is what sends the held text out here; this is
  // the third write.
  consoleTerminal().discardTypedKeys();
  EXPECT_EQ(watched.standardOutput, expected + "Finished.     *Break*");
  printText("last", PrintEnding::none);
  restoreConsole();
  EXPECT_EQ(watched.standardOutput, expected + "Finished.     *Break*last");
  EXPECT_EQ(watched.standardOutputWrites, 4);

  // More than is held at once goes out in order, in as few writes as it fills.
  startConsole(watched);
  std::string big(10000, 'b');
  writeStandardOutputText("a");
  writeStandardOutputText(big);
  writeStandardOutputText("c");
  presentScreen();
  EXPECT_TRUE(watched.standardOutput.ends_with("*Break*last" + ("a" + big + "c")));
  EXPECT_EQ(watched.standardOutputWrites, 7);
  // watched ends with this test body, so the console is put back on the fixture's terminal, which
  // lives longer.
  startConsole(terminal);
}

TEST_F(ScreenModel, PrintingPresentsNothingUntilABatchingPoint) {
  for (int line = 0; line < 1000; ++line)
    printText("line " + std::to_string(line), PrintEnding::newline);
  EXPECT_TRUE(terminal.presented.empty());
  beep();
  ASSERT_EQ(terminal.presented.size(), 1u);
  EXPECT_EQ(terminal.bells, 1);
  // The newline after the last line scrolled it from row 24 to row 23, which is index 22.
  EXPECT_EQ(terminal.lastCells[22][0].glyph, 'l');
  // A view is presented at each call, even though nothing has changed since the beep.
  presentScreen();
  EXPECT_EQ(terminal.presented.size(), 2u);
}

TEST_F(ScreenModel, PresentedViewShowsColumn80WhileAWrapIsPending) {
  locate(4, 71);
  printText("0123456789", PrintEnding::none);
  screen().cursorVisible = true;
  screen().cursorShape = CursorShape::block;
  presentScreen();
  // This reference is used only up to the next presentScreen, which adds another view to
  // presented.
  const ScreenView& view = terminal.presented.back();
  EXPECT_EQ(view.cursorRow, 4);
  EXPECT_EQ(view.cursorColumn, 80);
  EXPECT_TRUE(view.cursorVisible);
  EXPECT_EQ(view.cursorShape, CursorShape::block);
  EXPECT_FALSE(view.screenCleared);
  clearScreen();
  presentScreen();
  EXPECT_TRUE(terminal.presented.back().screenCleared);
}

// The hand-back presents a last view with row 25 blanked. The pending wrap at column 81 is shown
// there as column 80.
TEST_F(ScreenModel, RestoreConsoleBlanksTheFunctionKeyRowAndHandsBack) {
  setFunctionKeyRow(true);
  locate(9, 71);
  printText("0123456789", PrintEnding::none);
  restoreConsole();
  EXPECT_TRUE(terminal.handedBack);
  EXPECT_FALSE(screen().functionKeyRowShown);
  EXPECT_EQ(rowText(25), std::string(80, ' '));
  EXPECT_EQ(terminal.presented.back().cursorRow, 9);
  EXPECT_EQ(terminal.presented.back().cursorColumn, 80);
  EXPECT_EQ(terminal.lastCells[8][79].glyph, '9');
}

// Before any setColor, bytes are written and cells cleared in light grey (7) on black.
TEST_F(ScreenModel, StartStateAndEveryByteAsAGlyph) {
  EXPECT_FALSE(screen().functionKeyRowShown);
  EXPECT_FALSE(screen().cursorVisible);
  EXPECT_FALSE(screen().outputRedirected);
  EXPECT_EQ(screen().outputColumn, 1);
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  printText(all, PrintEnding::none);
  // Byte b lands on row 1 + b / 80, column 1 + b % 80: byte 200 is at row 3, column 41. This holds
  // only because printText gives bytes 7, 10 and 13 a cell too, instead of ringing or moving the
  // cursor.
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(cell(1 + b / 80, 1 + b % 80), (ScreenCell{static_cast<uint8_t>(b), 7}));
  clearScreen();
  EXPECT_EQ(cell(1, 1), (ScreenCell{32, 7}));
}

}  // namespace
}  // namespace quill
