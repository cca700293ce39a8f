// Line entry on a real terminal: the driver asks for a name at (14, 10) and shows what it stored.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "e2e/terminal_session.h"

namespace quill::testing {
namespace {

// Seventeen cells including the trailing blank, so text typed after a prompt at column 10 starts
// at column 27, the base of the column numbers below.
constexpr char prompt[] = "Which HTML file? ";

class LineEntryOnTerminal : public ::testing::Test {
 protected:
  // Keys go out only once the prompt is on screen; a fatal failure here makes gtest skip the test
  // body.
  void SetUp() override {
    ASSERT_TRUE(session.waitForTextAt(14, 10, prompt)) << session.screenText();
  }

  bool cursorAt(int row, int column) {
    return session.waitUntil([&](const VtermScreen& s) {
      CursorLook c = s.cursor();
      return c.visible && c.row == row && c.column == column;
    });
  }
  bool cursorShapeIs(CursorLookShape shape) {
    return session.waitUntil(
        [&](const VtermScreen& s) { return s.cursor().visible && s.cursor().shape == shape; });
  }
  void expectStoredAndExit(const std::string& stored) {
    EXPECT_TRUE(session.waitForTextAt(20, 1, "stored [" + stored + "]")) << session.screenText();
    std::optional<ExitStatus> status = session.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
  }
  // The end prompt drops keys typed during its short pause, so a key is pressed until it is taken.
  std::optional<ExitStatus> pressAKeyUntilExit() {
    using namespace std::chrono_literals;
    for (int tries = 0; tries < 50; ++tries) {
      session.send("k");
      if (std::optional<ExitStatus> status = session.waitForExit(100ms)) return status;
    }
    return std::nullopt;
  }

  TerminalSession session{{LINE_ENTRY_DRIVER}};
};

TEST_F(LineEntryOnTerminal, EditingKeysArriveAsTerminalSequences) {
  session.send("one two three");
  ASSERT_TRUE(session.waitForTextAt(14, 10, std::string(prompt) + "one two three"));
  ASSERT_TRUE(cursorAt(14, 40));
  EXPECT_TRUE(cursorShapeIs(CursorLookShape::underline));

  session.send("\x1b[1;5D");  // Ctrl-Left: to the start of "three"
  EXPECT_TRUE(cursorAt(14, 35));
  session.send("\x1b[1;5D");  // to the start of "two"
  EXPECT_TRUE(cursorAt(14, 31));
  session.send("\x1b[3~");  // Del
  // The blank that ends the expected text checks that the cell freed by the deletion was cleared.
  EXPECT_TRUE(session.waitForTextAt(14, 27, "one wo three "));
  session.send("\x1b[2~");  // Ins: a block cursor while inserting
  EXPECT_TRUE(cursorShapeIs(CursorLookShape::block));
  session.send("T");
  EXPECT_TRUE(session.waitForTextAt(14, 27, "one Two three"));
  EXPECT_TRUE(cursorAt(14, 32));
  // From offset 5, just after the T, to offset 8, the start of "three": 27 + 8 = 35.
  session.send("\x1b[1;5C");  // Ctrl-Right switches insert mode off
  EXPECT_TRUE(cursorAt(14, 35));
  EXPECT_TRUE(cursorShapeIs(CursorLookShape::underline));
  session.send("\x1b[H");  // Home
  EXPECT_TRUE(cursorAt(14, 27));
  session.send("\x1bOC\x1b[C");  // Right twice, in both cursor-key modes
  EXPECT_TRUE(cursorAt(14, 29));
  session.send("\x1b[D");  // Left
  EXPECT_TRUE(cursorAt(14, 28));
  session.send("N");  // overwrites the n
  EXPECT_TRUE(session.waitForTextAt(14, 27, "oNe Two three"));
  session.send("\x1b[F");  // End
  EXPECT_TRUE(cursorAt(14, 40));
  session.send("\x1b[1;5D\x1b[1;5F");  // Ctrl-Left, Ctrl-End: cut "three"
  EXPECT_TRUE(session.waitForTextAt(14, 27, "oNe Two      "));
  // The cut left a blank after "Two" with the cursor behind it. If byte 127 were typed instead of
  // acting as Backspace, it would show up in the stored name.
  session.send("\x7f\r");  // Backspace (DEL byte), Enter
  expectStoredAndExit("oNe Two");
}

TEST_F(LineEntryOnTerminal, ALoneEscClearsTheLine) {
  session.send("abc");
  ASSERT_TRUE(session.waitForTextAt(14, 27, "abc"));
  session.send("\x1b");
  // The cleared line is awaited before more is sent, since bytes right behind an Esc could be read
  // as part of a key sequence.
  EXPECT_TRUE(session.waitForTextAt(14, 10, std::string(prompt) + "    "));
  EXPECT_TRUE(cursorAt(14, 27));
  session.send("ok\r");
  expectStoredAndExit("ok");
}

TEST_F(LineEntryOnTerminal, RedoFromStartShowsThePromptAgainAtRow17) {
  session.send("x,y\r");
  EXPECT_TRUE(session.waitForTextAt(16, 1, "Redo from start")) << session.screenText();
  EXPECT_TRUE(session.waitForTextAt(17, 1, prompt));
  EXPECT_TRUE(cursorAt(17, 18));
  EXPECT_EQ(session.row(14).substr(9, 20), std::string(prompt) + "x,y");
  session.send("ok\r");
  expectStoredAndExit("ok");
}

TEST_F(LineEntryOnTerminal, CtrlCBreaksRightAfterTheTextAndShowsTheEndPrompt) {
  session.send("abc\x1b[D\x1b[D");
  ASSERT_TRUE(cursorAt(14, 28));
  session.send("\x03");
  EXPECT_TRUE(session.waitForTextAt(14, 10, std::string(prompt) + "abc*Break*"))
      << session.screenText();
  EXPECT_TRUE(session.waitForTextAt(15, 1, "Hit any key to return to system"))
      << session.screenText();
  std::optional<ExitStatus> status = pressAKeyUntilExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 130);
  EXPECT_FALSE(session.screen().contains("stored ["));
}

TEST_F(LineEntryOnTerminal, APasteShowsWhole) {
  std::string pasted;
  for (int i = 0; i < 200; ++i) pasted.push_back(static_cast<char>('a' + i % 26));
  session.send(pasted);
  // From column 27, row 14 takes 54 bytes and row 15 takes 80; the last 66 land on row 16 and
  // leave the cursor at column 67.
  EXPECT_TRUE(session.waitForTextAt(16, 1, pasted.substr(54 + 80))) << session.screenText();
  EXPECT_TRUE(cursorAt(16, 67));
  session.send("\r");
  // "stored [" takes 8 cells, so 72 bytes of the name fill an 80-column row.
  EXPECT_TRUE(session.waitForText("stored [" + pasted.substr(0, 72)));
  std::optional<ExitStatus> status = session.waitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace quill::testing
