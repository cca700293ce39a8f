// The whole tool on a real terminal: the binary runs in a pseudo-terminal and the emulator shows
// the screens a user sees, at their rows, columns and colours.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "e2e/terminal_session.h"
#include "support/run_process.h"
#include "support/tool_screens.h"
#include "support/tool_session.h"

namespace quill::testing {
namespace {

// Checks every cell of each line: its glyph, its colour on black, and no blink.
void expectLines(TerminalSession& session, const std::vector<ScreenLine>& lines) {
  for (const ScreenLine& line : lines) {
    for (std::size_t i = 0; i < line.text.size(); ++i) {
      int column = line.column + static_cast<int>(i);
      CellLook cell = session.cell(line.row, column);
      SCOPED_TRACE(line.text + " at column " + std::to_string(column));
      EXPECT_EQ(cell.glyph, std::string(1, line.text[i]));
      EXPECT_EQ(cell.foreground, ansiIndexOfPcColour(line.colour));
      EXPECT_EQ(cell.background, 0);
      EXPECT_FALSE(cell.blink);
    }
  }
}

class ToolOnTerminal : public ToolSessionTest {
 protected:
  void expectEndsWith(int exitCode) {
    auto status = session->waitForExit();
    ASSERT_TRUE(status.has_value()) << session->screenText();
    EXPECT_EQ(status->code, exitCode);
    EXPECT_TRUE(sameSettings(session->settings(), session->startSettings()));
  }
};

TEST_F(ToolOnTerminal, ShowsTheIntroScreenCellByCell) {
  start();
  ASSERT_TRUE(waitForPrompt(14, 27)) << session->screenText();
  expectLines(*session, introLines);
  for (int row : {1, 2, 3, 4, 6, 12, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25})
    EXPECT_EQ(session->row(row), std::string(80, ' ')) << "row " << row;
  session->send("\x03");
  ASSERT_TRUE(session->waitForText("Hit any key to return to system"));
  pressAKeyUntilExit();
  expectEndsWith(130);
}

TEST_F(ToolOnTerminal, RunsToTheSummaryAndTheCredits) {
  dir.write("page.htm", "<p>\r\n  a  b\r\n</p>\r\n");
  start();
  ASSERT_TRUE(waitForPrompt(14, 27));
  session->send("page.htm\r");
  ASSERT_TRUE(waitForPrompt(19, 34)) << session->screenText();
  expectLines(*session, outputNameLines);
  expectLines(*session, {{14, 27, 15, "page.htm"}});
  session->send("small.htm\r");
  ASSERT_TRUE(session->waitForText("Happy compressing!")) << session->screenText();
  expectEndsWith(0);
  expectLines(*session, {{2, 2, 15, "Finished.    small.htm"},
                         {4, 1, 15, " 8 Redundant lines and spaces removed."},
                         {5, 2, 15, "Your file was reduced by 42 %."}});
  expectLines(*session, creditLines);
  EXPECT_EQ(session->screen().bells(), 1);
  EXPECT_EQ(dir.read("small.htm"), "<p> a b</p>");
}

TEST_F(ToolOnTerminal, RetriesAMissingInputWithANewName) {
  dir.write("page.htm", "ok");
  start();
  ASSERT_TRUE(waitForPrompt(14, 27));
  session->send("nothere.htm\rout.htm\r");
  ASSERT_TRUE(waitForPrompt(18, 34)) << session->screenText();
  expectLines(*session, notFoundLines);
  session->send(" a \r");
  ASSERT_TRUE(waitForPrompt(14, 27)) << session->screenText();
  expectLines(*session, reentryLines);
  session->send("page.htm\r");
  ASSERT_TRUE(session->waitForText("Happy compressing!")) << session->screenText();
  expectEndsWith(0);
  EXPECT_EQ(dir.read("out.htm"), "ok");
}

TEST_F(ToolOnTerminal, QuitsAtTheMenuAfterTheCredits) {
  start();
  ASSERT_TRUE(waitForPrompt(14, 27));
  session->send("nothere.htm\rout.htm\r");
  ASSERT_TRUE(waitForPrompt(18, 34));
  session->send("b\r");
  ASSERT_TRUE(session->waitForText("Happy compressing!")) << session->screenText();
  expectEndsWith(1);
  expectLines(*session, creditLines);
  for (int row = 1; row <= 9; ++row) EXPECT_EQ(session->row(row), std::string(80, ' '));
}

TEST_F(ToolOnTerminal, AFailureInTheFilterShowsTheUnrecoverableLineInTheColourInForce) {
  dir.write("empty.htm", "");
  start();
  ASSERT_TRUE(waitForPrompt(14, 27));
  session->send("empty.htm\rout.htm\r");
  ASSERT_TRUE(session->waitForText("Happy compressing!")) << session->screenText();
  expectEndsWith(1);
  expectLines(*session, {{1, 1, 15, "Unrecoverable error-- 62 "}});
  expectLines(*session, creditLines);
  EXPECT_EQ(dir.read("out.htm"), "");
}

// A terminal of 40 x 10 shows the top left of the last screen, the credits' first line on its
// last row: the hand-back's newline scrolls it up, and the shell's prompt gets a row of its own.
TEST_F(ToolOnTerminal, InASmallTerminalTheLastScreenKeepsItsRowsFromTheShell) {
  dir.write("page.htm", "<p>\r\n  a  b\r\n</p>\r\n");
  SessionOptions small;
  small.rows = 10;
  small.columns = 40;
  start(small);
  ASSERT_TRUE(session->waitForTextAt(5, 15, "QUILLWAND V.1.00")) << session->screenText();
  session->send("page.htm\rsmall.htm\r");
  expectEndsWith(0);
  EXPECT_EQ(dir.read("small.htm"), "<p> a b</p>");
  EXPECT_EQ(session->row(9).substr(18, 16), "QUILLWAND V.1.00") << session->screenText();
  EXPECT_EQ(session->row(10), std::string(40, ' '));
  CursorLook cursor = session->cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, 10);
  EXPECT_EQ(cursor.column, 1);
}

// A signal from another process while a prompt waits ends the run through the end lists, with
// no "*Break*" and no end prompt, and gives the terminal back.
TEST_F(ToolOnTerminal, SignalsFromOutsideEndTheRunAndRestoreTheTerminal) {
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signalNumber);
    start();
    ASSERT_TRUE(waitForPrompt(14, 27));
    session->send("abc");
    ASSERT_TRUE(session->waitForTextAt(14, 27, "abc"));
    session->sendSignal(signalNumber);
    expectEndsWith(128 + signalNumber);
    EXPECT_FALSE(session->screen().contains("*Break*"));
    EXPECT_FALSE(session->screen().contains("Hit any key"));
    EXPECT_TRUE(session->cursor().visible);
  }
}

// Ctrl-C at each prompt: "*Break*" right after the typed text, the end prompt at the start of the
// next row, and after a key the run ends with 130.
// A line answered, and where the next prompt waits for its typing.
struct Answer {
  std::string line;
  int nextRow;
  int nextColumn;
};

struct BreakCase {
  const char* name;
  // The lines typed before the prompt that is broken, each once its prompt shows: the prompt
  // for a name typed again stands where the first one stood, so waiting for the place alone
  // could find the first prompt.
  std::vector<Answer> answersBefore;
  int row;          // the row of that prompt
  int firstColumn;  // where its typing starts
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class ToolBreak : public ToolOnTerminal, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(ToolBreak, BreaksWithTheEndPrompt) {
  const BreakCase& c = GetParam();
  start();
  ASSERT_TRUE(waitForPrompt(14, 27));
  for (const Answer& answer : c.answersBefore) {
    session->send(answer.line);
    ASSERT_TRUE(waitForPrompt(answer.nextRow, answer.nextColumn)) << session->screenText();
  }
  session->send("ab");
  session->send("\x03");
  ASSERT_TRUE(session->waitForText("Hit any key to return to system")) << session->screenText();
  EXPECT_EQ(session->row(c.row).substr(static_cast<std::size_t>(c.firstColumn - 1), 9),
            "ab*Break*");
  EXPECT_EQ(session->row(c.row + 1).substr(0, 31), "Hit any key to return to system");
  pressAKeyUntilExit();
  expectEndsWith(130);
}

const Answer missingInput{"gone.htm\r", 19, 34};
const Answer outputName{"o.htm\r", 18, 34};
const Answer tryAgain{"a\r", 14, 27};

INSTANTIATE_TEST_SUITE_P(
    Prompts, ToolBreak,
    ::testing::Values(BreakCase{"InputName", {}, 14, 27},
                      BreakCase{"OutputName", {{"a.htm\r", 19, 34}}, 19, 34},
                      BreakCase{"MenuChoice", {missingInput, outputName}, 18, 34},
                      BreakCase{"NameAgain", {missingInput, outputName, tryAgain}, 14, 27}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quill::testing
