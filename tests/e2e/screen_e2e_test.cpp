// The screen on a real terminal: the screen driver runs console operations in a pseudo-terminal
// and the emulator shows what a user would see.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/terminal_session.h"
#include "support/child_process.h"

namespace quill::testing {
namespace {

// Puts the driver's path first, so that the words start at argv[1], where the driver begins to
// read. Tests that build their words at run time assemble the command themselves, since an
// initializer_list must be written out in the source.
std::vector<std::string> script(std::initializer_list<std::string> words) {
  std::vector<std::string> command{SCREEN_DRIVER};
  command.insert(command.end(), words);
  return command;
}

// Reads in binary so that "\r\n" can be compared byte for byte. A file that can't be opened reads
// as an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Waits until the driver shows `text` and waits for a key with the cursor shown (a new terminal
// shows its cursor too, so the text tells that the driver has drawn).
bool waitForKeyWait(TerminalSession& session, const std::string& text) {
  // Both conditions are judged on the same screen state. The driver shows the cursor just for a
  // "key" word, so a script that pauses with "wait" never satisfies this.
  return session.waitUntil(
      [&](const VtermScreen& s) { return s.contains(text) && s.cursor().visible; });
}

// Gives each test a directory of its own for redirected streams. The name is built from the
// process id and the test's name, so tests running at the same time in other processes don't share
// files.
class ScreenOnTerminal : public ::testing::Test {
 protected:
  // Creates the directory but not the file, and returns the path. A second call in the same test
  // finds the directory already there, which create_directories accepts.
  std::filesystem::path tempFile(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("quill-screen-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir / name;
  }
  // Must build the same directory name as tempFile. A test that never called tempFile has no
  // directory, and remove_all accepts that. The sessions are locals of the test bodies, so they
  // are gone before this runs.
  void TearDown() override {
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                ("quill-screen-" + std::to_string(getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
};

// Rows and columns count from 1. The colour is a PC colour from 0 to 15, with blink kept apart
// because the script's "color" word carries both in one number.
struct ColourCase {
  int row, column;
  const char* text;
  int pcColour;
  bool blink;
};

TEST_F(ScreenOnTerminal, TextsAtTheirPlacesInTheirColours) {
  const ColourCase cases[] = {
      {2, 3, "Hello", 12, false},  {5, 10, "World", 9, false}, {23, 18, "Note", 4, false},
      {7, 1, "Blink", 15, true},   {9, 40, "Grey", 8, false},  {10, 40, "Cyan", 3, false},
      {11, 40, "Brown", 6, false}, {12, 40, "Blue", 1, false},
  };
  std::vector<std::string> words{"clear"};
  for (const auto& c : cases) {
    // Blink adds 16 to the colour: the "Blink" case becomes "color 31 locate 7 1 text Blink none",
    // from 15 + 16. The ending "none" keeps the text from moving on to a new line.
    words.insert(words.end(),
                 {"color", std::to_string(c.pcColour + (c.blink ? 16 : 0)), "locate",
                  std::to_string(c.row), std::to_string(c.column), "text", c.text, "none"});
  }
  words.push_back("wait");
  std::vector<std::string> command{SCREEN_DRIVER};
  command.insert(command.end(), words.begin(), words.end());
  TerminalSession session(command);
  ASSERT_TRUE(session.waitForText("Brown")) << session.screenText();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Columns count from 1 but string positions from 0, so "Hello" in column 3 is looked for at
    // position 2.
    EXPECT_EQ(session.row(c.row).substr(static_cast<std::size_t>(c.column - 1), strlen(c.text)),
              c.text);
    // A blank to the left shows that the text doesn't start one column early. "Blink" starts in
    // column 1 and has no cell there to check.
    if (c.column > 1) {
      EXPECT_EQ(session.cell(c.row, c.column - 1).glyph, " ");
    }
    for (int i = 0; i < static_cast<int>(strlen(c.text)); ++i) {
      CellLook look = session.cell(c.row, c.column + i);
      // The PC and ANSI orders differ: blue is 1 on the PC but 4 in ANSI, so the expected colour
      // has to be translated.
      EXPECT_EQ(look.foreground, ansiIndexOfPcColour(c.pcColour));
      EXPECT_EQ(look.background, 0);
      EXPECT_EQ(look.blink, c.blink);
      // Bright colours such as 12 must come from the colour index itself, not from the bold
      // attribute.
      EXPECT_FALSE(look.bold);
    }
  }
  // No case writes on row 1, so this cell shows what "clear" alone leaves behind.
  CellLook blank = session.cell(1, 1);
  EXPECT_EQ(blank.background, 0);  // explicit black, not the terminal's default
  EXPECT_EQ(blank.foreground, 7);
  EXPECT_EQ(session.cell(25, 80).background, 0);
  EXPECT_FALSE(session.cursor().visible);
  EXPECT_TRUE(isRaw(session.settings()));

  // Any key ends the driver's "wait". It is the last word of the script, so the driver then
  // restores the console and exits with 0.
  session.send("x");
  auto exit = session.waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  EXPECT_TRUE(session.row(2).find("Hello") != std::string::npos);  // the last screen stays
}

TEST_F(ScreenOnTerminal, BytesShowTheirCodePage437Glyphs) {
  // Bytes such as 1, 2 and 127 must appear as glyphs rather than act as control codes. The ten
  // bytes fill columns 1 to 10 of row 3, and "done" after them tells that they have been drawn.
  TerminalSession session(
      script({"clear", "locate", "3", "1", "bytes", "1,127,128,255,0,32,2,176,219,65", "text",
              "done", "none", "wait"}));
  ASSERT_TRUE(session.waitForText("done")) << session.screenText();
  // In the order of the bytes in the script. Bytes 0 and 32 both show as a plain space, while 255
  // is the no-break space U+00A0.
  const char32_t expected[] = {0x263A, 0x2302, 0x00C7, 0x00A0, U' ',
                               U' ',   0x263B, 0x2591, 0x2588, U'A'};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(session.cell(3, 1 + i).codePoint, expected[i]) << i;
  session.send("x");
  EXPECT_TRUE(session.waitForExit());
}

TEST_F(ScreenOnTerminal, ScrollingMovesTheWindowAndKeepsRow25) {
  TerminalSession session(script({"clear", "locate", "25", "1", "text", "bottom", "none", "locate",
                                  "1", "1", "lines", "30", "text", "end", "none", "wait"}));
  ASSERT_TRUE(session.waitForTextAt(24, 1, "end")) << session.screenText();
  EXPECT_EQ(session.row(1).substr(0, 7), "line 8 ");
  EXPECT_EQ(session.row(23).substr(0, 8), "line 30 ");
  EXPECT_EQ(session.row(25).substr(0, 7), "bottom ");
  session.send("x");
  EXPECT_TRUE(session.waitForExit());
}

TEST_F(ScreenOnTerminal, CursorShapesWhileWaitingAndRawKeys) {
  // Each "key" word prints the key it read and a newline, so the four answers stand on rows 4 to 7
  // and the next wait has its cursor on the row below.
  TerminalSession session(
      script({"clear", "locate", "4", "10", "text", "Name?", "none", "key", "underline", "key",
              "block", "key", "underline", "key", "underline"}));
  ASSERT_TRUE(waitForKeyWait(session, "Name?")) << session.screenText();
  CursorLook cursor = session.cursor();
  EXPECT_EQ(cursor.row, 4);
  // "Name?" fills columns 10 to 14, so the cursor waits in column 15.
  EXPECT_EQ(cursor.column, 15);
  EXPECT_EQ(cursor.shape, CursorLookShape::underline);
  EXPECT_FALSE(cursor.blinking);

  session.send("\x03");  // Ctrl-C is a key in raw mode, not a signal
  ASSERT_TRUE(session.waitForTextAt(4, 15, "key 0 3")) << session.screenText();
  // The answer on row 4 doesn't yet prove that the second wait has begun. Its block cursor does,
  // and the position is read after that.
  ASSERT_TRUE(session.waitUntil([](const VtermScreen& s) {
    return s.cursor().visible && s.cursor().shape == CursorLookShape::block;
  }));
  EXPECT_EQ(session.cursor().row, 5);
  EXPECT_EQ(session.cursor().column, 1);

  // The three bytes of the up arrow must arrive as one key: a named key with number 1 and code 0.
  // Plain characters have name 0 and their byte as the code.
  session.send("\x1b[A");
  ASSERT_TRUE(session.waitForTextAt(5, 1, "key 1 0")) << session.screenText();
  session.send("\x1b");  // Esc alone, after the escape timeout
  // Waiting for this answer before sending more keeps the lone Esc from being joined with the next
  // byte.
  ASSERT_TRUE(session.waitForTextAt(6, 1, "key 0 27")) << session.screenText();
  session.send("\x13");  // Ctrl-S reaches the program: no flow control
  ASSERT_TRUE(session.waitForTextAt(7, 1, "key 0 19")) << session.screenText();
  auto exit = session.waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
}

TEST_F(ScreenOnTerminal, EndPutsTheCursorOnALineOfItsOwnBelowTheLastText) {
  // The model's cursor stands on row 5 with a wrap pending; the last text is on row 7.
  TerminalSession session(script({"clear", "locate", "7", "3", "text", "lower", "none", "color",
                                  "14", "locate", "5", "71", "text", "0123456789", "none"}));
  auto exit = session.waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  // The script has no wait, so the driver has already ended; the session still holds the screen it
  // left.
  CursorLook cursor = session.cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, 8);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.blinking);  // the default shape again
  // Ten digits from column 71 end exactly in column 80. The last one must stay there, with no wrap
  // or scroll when the console is handed back.
  EXPECT_EQ(session.cell(5, 80).glyph, "9");
  EXPECT_TRUE(sameSettings(session.settings(), session.startSettings()));
  // The colours are reset: what the shell writes next is in the default colours.
  session.scribble("z");
  // -1 is the terminal's default colour, so neither the script's colour 14 nor the explicit grey 7
  // of a cleared screen is left active.
  EXPECT_EQ(session.cell(8, 1).foreground, -1);
}

TEST_F(ScreenOnTerminal, EndMakesANewlineWhenRow25HoldsText) {
  TerminalSession session(script({"clear", "locate", "25", "1", "text", "bottom", "none", "locate",
                                  "2", "1", "text", "top", "none"}));
  auto exit = session.waitForExit();
  ASSERT_TRUE(exit);
  // The terminal has 25 rows: the newline scrolls the last screen up by one.
  EXPECT_EQ(session.row(24).substr(0, 6), "bottom");
  // "top" was written on row 2 and moves up together with "bottom", which shows that the whole
  // screen scrolled by exactly one row.
  EXPECT_EQ(session.row(1).substr(0, 3), "top");
  EXPECT_EQ(session.cursor().row, 25);
  EXPECT_EQ(session.cursor().column, 1);
  EXPECT_EQ(session.row(25), std::string(80, ' '));
}

// In a terminal of 40 x 10 the rows and columns past its size are not drawn, so the cursor goes
// below the last text the terminal shows, and a newline scrolls when its last row holds text.
// A crash leaves the cursor where the hand-back does.
struct SmallTerminalEndCase {
  const char* name;
  std::vector<std::string> words;
  int cursorRow;
  std::vector<std::pair<int, std::string>> rowsAfter;  // rows that start with these texts
};

TEST_F(ScreenOnTerminal, EndInASmallTerminalPutsTheCursorBelowTheLastTextItShows) {
  // Row 20 is below the 10 rows and column 41 is right of the 40 columns. Row 7 is chosen to lie
  // below "five" on row 5: if the unseen "right" counted as text, the cursor would end on row 8
  // instead of 6.
  const std::vector<std::string> hiddenText = {"locate", "20", "1",  "text", "hidden", "none",
                                               "locate", "7",  "41", "text", "right",  "none"};
  // Puts "clear" first and the unseen texts right after it, before the case's own words, because a
  // clear in any later place would wipe them.
  auto withHidden = [&](std::vector<std::string> words) {
    words.insert(words.begin(), "clear");
    words.insert(words.begin() + 1, hiddenText.begin(), hiddenText.end());
    return words;
  };
  // With "five" on row 5 nothing scrolls and the cursor goes to row 6. With "ten" on row 10 the
  // newline scrolls once: "ten" moves to row 9, "two" from row 2 to row 1, and the cursor stands
  // on the blank row 10.
  const SmallTerminalEndCase cases[] = {
      {"text above the last row",
       withHidden({"locate", "5", "1", "text", "five", "none"}),
       6,
       {{5, "five"}, {6, std::string(40, ' ')}}},
      {"text on the last row",
       withHidden(
           {"locate", "10", "1", "text", "ten", "none", "locate", "2", "1", "text", "two", "none"}),
       10,
       {{1, "two"}, {9, "ten"}, {10, std::string(40, ' ')}}},
      {"a crash, text above the last row",
       withHidden({"locate", "5", "1", "text", "five", "none", "crash"}),
       6,
       {{5, "five"}, {6, std::string(40, ' ')}}},
      {"a crash, text on the last row",
       withHidden({"locate", "10", "1", "text", "ten", "none", "crash"}),
       10,
       {{9, "ten"}, {10, std::string(40, ' ')}}},
  };
  SessionOptions options;
  options.rows = 10;
  options.columns = 40;
  for (const SmallTerminalEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> command{SCREEN_DRIVER};
    command.insert(command.end(), c.words.begin(), c.words.end());
    TerminalSession session(command, options);
    auto exit = session.waitForExit();
    // Just the fact that the driver ended is checked, since the crash cases end by a signal and
    // the others with an exit code.
    ASSERT_TRUE(exit);
    EXPECT_TRUE(sameSettings(session.settings(), session.startSettings()));
    CursorLook cursor = session.cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.row, c.cursorRow) << session.screenText();
    EXPECT_EQ(cursor.column, 1);
    for (const auto& [row, text] : c.rowsAfter) {
      EXPECT_EQ(session.row(row).substr(0, text.size()), text) << "row " << row;
    }
  }
}

TEST_F(ScreenOnTerminal, SettingsComeBackAfterSigterm) {
  TerminalSession session(script({"clear", "text", "waiting", "none", "key", "block"}));
  // The driver installs its signal handlers before it runs the script, so once this text and
  // cursor show, the signal can't arrive too early.
  ASSERT_TRUE(waitForKeyWait(session, "waiting"));
  EXPECT_TRUE(isRaw(session.settings()));
  session.sendSignal(SIGTERM);
  auto exit = session.waitForExit();
  ASSERT_TRUE(exit);
  // SIGTERM is 15, so the exit code is 143.
  EXPECT_EQ(exit->code, 128 + SIGTERM);
  EXPECT_TRUE(sameSettings(session.settings(), session.startSettings()));
  EXPECT_TRUE(session.cursor().visible);
  // The script was waiting with a steady block cursor; blinking shows that the default shape is
  // back.
  EXPECT_TRUE(session.cursor().blinking);
}

TEST_F(ScreenOnTerminal, SettingsComeBackAfterACrash) {
  TerminalSession session(
      script({"clear", "text", "about to fail", "none", "key", "block", "crash"}));
  ASSERT_TRUE(waitForKeyWait(session, "about to fail"));
  // The key ends the wait, and the next word of the script is "crash".
  session.send("k");
  auto exit = session.waitForExit();
  ASSERT_TRUE(exit);
  // The process must still die of the signal itself after restoring the terminal, so that its
  // parent sees a crash and not an ordinary exit.
  EXPECT_EQ(exit->signal, SIGSEGV);
  EXPECT_TRUE(sameSettings(session.settings(), session.startSettings()));
  EXPECT_TRUE(session.cursor().visible);
  EXPECT_TRUE(session.cursor().blinking);
  EXPECT_NE(session.screenText().find("about to fail"), std::string::npos);
}

TEST_F(ScreenOnTerminal, StandardOutputBytesActOnTheScreenAsATeletype) {
  // The doubled backslashes hand the driver the escapes as text, and it turns them into a carriage
  // return and a line feed. Each escape takes exactly two hex digits, so the "H" after "0a" stays
  // a letter. The two bytes move the cursor from row 3 to column 1 of row 4.
  TerminalSession session(script({"clear", "locate", "3", "5", "text", "abc", "none", "stdout",
                                  "\\x0d\\x0aHit any key", "wait"}));
  ASSERT_TRUE(session.waitForTextAt(4, 1, "Hit any key")) << session.screenText();
  EXPECT_EQ(session.row(3).substr(0, 8), "    abc ");
  session.send("x");
  EXPECT_TRUE(session.waitForExit());
  EXPECT_EQ(session.cursor().row, 5);
  EXPECT_EQ(session.cursor().column, 1);
}

TEST_F(ScreenOnTerminal, BellRingsAfterTheScreenIsShown) {
  TerminalSession session(script({"clear", "text", "before", "none", "beep", "wait"}));
  // Waits for the bell and then checks the text without waiting: if the bell rang before the
  // screen was drawn, row 1 could still be blank.
  ASSERT_TRUE(session.waitUntil([](const VtermScreen& s) { return s.bells() == 1; }));
  EXPECT_EQ(session.row(1).substr(0, 6), "before");
  session.send("x");
  EXPECT_TRUE(session.waitForExit());
}

TEST_F(ScreenOnTerminal, RedirectedOutputDrawsTheScreenOnTheControllingTerminal) {
  auto output = tempFile("out.txt");
  SessionOptions options;
  options.standardOutput = output;
  TerminalSession session(
      script({"clear", "locate", "2", "2", "text", "Hello", "newline", "fkeys", "on", "wait"}),
      options);
  // The function key row comes after "Hello" in the script, so once it shows on the terminal, the
  // absence of "Hello" there means something.
  ASSERT_TRUE(session.waitForTextAt(25, 1, "1       2")) << session.screenText();
  EXPECT_EQ(session.screenText().find("Hello"), std::string::npos);
  session.send("x");
  auto exit = session.waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  // Only the printed text and its line ending reach the file. The clear, the locate and the
  // function key row leave no bytes in it.
  EXPECT_EQ(readFile(output), "Hello\r\n");
  EXPECT_TRUE(sameSettings(session.settings(), session.startSettings()));
}

TEST_F(ScreenOnTerminal, RedirectedInputTakesKeysFromItsBytesAndStillDraws) {
  auto input = tempFile("in.txt");
  // The temporary stream closes at the end of this statement, so the byte is in the file before
  // the driver starts.
  std::ofstream(input) << "a";
  SessionOptions options;
  options.standardInput = input;
  TerminalSession session(script({"clear", "text", "typed:", "none", "key", "underline", "wait"}),
                          options);
  // "typed:" fills columns 1 to 6, and 97 is the code of "a". The "wait" that follows finds the
  // input at its end.
  ASSERT_TRUE(session.waitForTextAt(1, 7, "key 0 97")) << session.screenText();
  // After its end a redirected keyboard types Ctrl-C (the driver keeps that default): the run is
  // never left waiting.
  auto exit = session.waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  EXPECT_TRUE(sameSettings(session.settings(), session.startSettings()));
}

TEST_F(ScreenOnTerminal, CtrlCStillInterruptsWhenOnlyTheScreenIsATerminal) {
  auto input = tempFile("in.fifo");
  // A FIFO, unlike a file, can stay open with nothing to read, which keeps the driver waiting for
  // a key.
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  SessionOptions options;
  options.standardInput = input;
  TerminalSession session(script({"clear", "text", "stuck", "none", "wait"}), options);
  // Opening a FIFO for writing blocks until it has a reader, so this has to come after the session
  // has started. The stream must also live until the driver ends: closing it would end the input,
  // and the driver would take that as a typed Ctrl-C.
  std::ofstream writer(input);  // opened, never written: the driver waits on its input
  ASSERT_TRUE(session.waitForText("stuck")) << session.screenText();
  // The keys come from the FIFO, so a Ctrl-C typed at the terminal would go unread as a byte. ISIG
  // therefore stays on and turns it into SIGINT, while echo and line editing are off as usual.
  EXPECT_EQ(session.settings().c_lflag & (ECHO | ICANON), 0u);
  EXPECT_NE(session.settings().c_lflag & ISIG, 0u);
  session.send("\x03");
  auto exit = session.waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 128 + SIGINT);
  EXPECT_TRUE(sameSettings(session.settings(), session.startSettings()));
}

TEST_F(ScreenOnTerminal, BothStreamsRedirectedTouchNoTerminal) {
  auto input = tempFile("in.txt");
  auto output = tempFile("out.txt");
  // One byte is enough, as the script waits for a key just once.
  std::ofstream(input) << "k";
  SessionOptions options;
  options.standardInput = input;
  options.standardOutput = output;
  options.earlierScreen = "shell prompt $ ";
  TerminalSession session(script({"clear", "text", "Hello", "newline", "beep", "wait"}), options);
  auto exit = session.waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  // The bell goes to the file as a byte, after the text; "clear" adds nothing.
  EXPECT_EQ(readFile(output), "Hello\r\n\a");
  EXPECT_EQ(session.row(1).substr(0, 15), "shell prompt $ ");
  EXPECT_EQ(session.cursor().row, 1);
  // The earlier prompt is 15 characters long, so an untouched cursor still stands in column 16.
  EXPECT_EQ(session.cursor().column, 16);
  EXPECT_TRUE(session.cursor().visible);
}

TEST_F(ScreenOnTerminal, SmallerTerminalShowsThePartThatFits) {
  SessionOptions options;
  options.rows = 20;
  options.columns = 60;
  TerminalSession session(
      script({"clear", "locate", "2",    "50",     "text", "abcdefghijklmnop", "none", "locate",
              "22",    "1",      "text", "hidden", "none", "locate",           "19",   "1",
              "text",  "seen",   "none", "wait"}),
      options);
  // "seen" is the last text of the script and lies within the 20 rows, so the texts before it have
  // been handled by the time it shows.
  ASSERT_TRUE(session.waitForText("seen")) << session.screenText();
  // Columns 50 to 60 hold the first 11 letters. The other five are cut off, and the blank row 3
  // shows that they didn't wrap.
  EXPECT_EQ(session.row(2).substr(49), "abcdefghijk");
  EXPECT_EQ(session.row(3), std::string(60, ' '));
  EXPECT_EQ(session.row(1), std::string(60, ' '));
  EXPECT_EQ(session.screenText().find("hidden"), std::string::npos);
  session.send("x");
  auto exit = session.waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
}

TEST_F(ScreenOnTerminal, FirstClearAlsoClearsTheRestOfALargerTerminal) {
  SessionOptions options;
  options.rows = 30;
  options.columns = 100;
  // "junk" on row 28 and "zz" in column 95 lie outside the 25 x 80 grid, and "old" lies inside it.
  // All three must go.
  options.earlierScreen = "\x1b[28;90Hjunk\x1b[3;95Hzz\x1b[1;1Hold";
  TerminalSession session(script({"clear", "locate", "2", "2", "text", "Hello", "none", "wait"}),
                          options);
  ASSERT_TRUE(session.waitForText("Hello")) << session.screenText();
  EXPECT_EQ(session.screenText().find("junk"), std::string::npos);
  EXPECT_EQ(session.screenText().find("zz"), std::string::npos);
  EXPECT_EQ(session.screenText().find("old"), std::string::npos);
  EXPECT_EQ(session.row(2).substr(1, 5), "Hello");
  session.send("x");
  EXPECT_TRUE(session.waitForExit());
}

TEST_F(ScreenOnTerminal, ResizeRepaintsTheWholeGrid) {
  TerminalSession session(
      script({"clear", "locate", "10", "30", "text", "steady", "none", "key", "underline"}));
  ASSERT_TRUE(waitForKeyWait(session, "steady"));
  // Written straight to the terminal, without the driver knowing. "noise!" covers the six letters
  // of "steady", so seeing "steady" again proves that cells were redrawn although the driver's own
  // screen hadn't changed.
  session.scribble("\x1b[10;30Hnoise!\x1b[1;1Hmore noise");
  session.resize(25, 90);
  ASSERT_TRUE(session.waitForTextAt(10, 30, "steady")) << session.screenText();
  EXPECT_TRUE(session.waitUntil([](const VtermScreen& s) { return !s.contains("noise"); }))
      << session.screenText();
  EXPECT_EQ(session.cursor().row, 10);
  // "steady" fills columns 30 to 35, so the cursor is back at its waiting place in column 36.
  EXPECT_EQ(session.cursor().column, 36);
  session.send("x");
  EXPECT_TRUE(session.waitForExit());
}

TEST_F(ScreenOnTerminal, SuspendHandsTheTerminalBackAndContinueTakesItAgain) {
  TerminalSession session(
      script({"clear", "locate", "3", "3", "text", "suspended", "none", "key", "underline"}));
  ASSERT_TRUE(waitForKeyWait(session, "suspended"));
  session.sendSignal(SIGTSTP);
  ASSERT_TRUE(session.waitForStop());
  EXPECT_TRUE(sameSettings(session.settings(), session.startSettings()));
  EXPECT_TRUE(session.cursor().blinking);  // default shape while stopped
  // Plays the shell that uses the terminal while the driver is stopped: it clears the screen and
  // writes over it, so the driver has to repaint everything when it continues.
  session.scribble("\x1b[2J\x1b[1;1Hshell output");
  session.sendSignal(SIGCONT);
  ASSERT_TRUE(session.waitForTextAt(3, 3, "suspended")) << session.screenText();
  EXPECT_TRUE(session.waitUntil([](const VtermScreen& s) { return !s.contains("shell"); }));
  EXPECT_TRUE(isRaw(session.settings()));
  EXPECT_EQ(session.cursor().shape, CursorLookShape::underline);
  // The wait that was interrupted by the stop must still take its key: "x" is code 120, and the
  // answer follows the nine letters of "suspended" in column 12.
  session.send("x");
  ASSERT_TRUE(session.waitForTextAt(3, 12, "key 0 120")) << session.screenText();
  auto exit = session.waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
}

}  // namespace
}  // namespace quill::testing
