// The whole tool on a real terminal: the binary runs in a pseudo-terminal and the emulator shows
// the screens a user sees, at their rows, columns and colours.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "e2e/terminal_session.h"
#include "support/fifo_writer.h"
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

TEST_F(ToolOnTerminal, AFilterFailureShowsTheUnrecoverableLineInTheColourInForce) {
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

// --- how far a long filter has come, on row 25 ---

// A page whose filter runs long only where one of its ends is slow: 1 MiB and more.
std::string longPage() {
  std::string page;
  for (int i = 0; page.size() < (std::size_t{1} << 20); ++i)
    page += "<p>  line  " + std::to_string(i) + "</p>\r\n";
  return page;
}

const std::regex progressOfAFile("Compressing: [0-9,]+ of [0-9,]+ bytes  [0-9]+ % *");
const std::regex progressOfAStream("Compressing: [0-9,]+ bytes *");

bool rowShows(const VtermScreen& screen, int row, const std::regex& text) {
  return std::regex_match(screen.rowText(row), text);
}

// What the terminal shows at the end of a run: every cell, the cursor and the bells.
struct FinalScreen {
  std::vector<std::string> rows;
  std::vector<int> colours;  // foreground, background and blink of every cell
  int cursorRow = 0;
  int cursorColumn = 0;
  int bells = 0;
  friend bool operator==(const FinalScreen&, const FinalScreen&) = default;
};

void PrintTo(const FinalScreen& shown, std::ostream* out) {
  for (const std::string& row : shown.rows) *out << "\n" << row;
  *out << "\ncursor " << shown.cursorRow << "," << shown.cursorColumn << ", bells " << shown.bells;
}

FinalScreen finalScreen(TerminalSession& session) {
  FinalScreen shown;
  for (int row = 1; row <= 25; ++row) {
    shown.rows.push_back(session.row(row));
    for (int column = 1; column <= 80; ++column) {
      CellLook cell = session.cell(row, column);
      shown.colours.push_back(cell.foreground * 1000 + cell.background * 10 + cell.blink);
    }
  }
  shown.cursorRow = session.cursor().row;
  shown.cursorColumn = session.cursor().column;
  shown.bells = session.screen().bells();
  return shown;
}

class ToolProgress : public ToolOnTerminal {
 protected:
  // Compresses `page` from page.htm into out.htm, both plain files, in a directory of its own: no
  // filter of 1 MiB takes a second there. Gives the last screen and keeps the output.
  FinalScreen quickRun(const std::string& page) {
    TempDirectory quick;
    quick.write("page.htm", page);
    SessionOptions options;
    options.workingDirectory = quick.path();
    TerminalSession run({QUILLWAND_BINARY}, options);
    typeBothNames(run);
    EXPECT_TRUE(run.waitForText("Happy compressing!")) << run.screenText();
    EXPECT_TRUE(run.waitForExit());
    quickOutput = quick.read("out.htm");
    return finalScreen(run);
  }
  // page.htm and out.htm, each once its prompt is up.
  static void typeBothNames(TerminalSession& run) {
    auto promptAt = [&](int row, int column) {
      return run.waitUntil([&](const VtermScreen& s) {
        CursorLook c = s.cursor();
        return c.visible && c.row == row && c.column == column;
      });
    };
    ASSERT_TRUE(promptAt(14, 27)) << run.screenText();
    run.send("page.htm\r");
    ASSERT_TRUE(promptAt(19, 34)) << run.screenText();
    run.send("out.htm\r");
  }
  // Waits for row 25 to show `progress` in colour 7 on black, then for it to show more.
  void expectProgressShownAndUpdated(const std::regex& progress) {
    std::string first;
    ASSERT_TRUE(session->waitUntil([&](const VtermScreen& s) {
      if (!rowShows(s, 25, progress)) return false;
      first = s.rowText(25);
      return true;
    })) << session->screenText();
    for (int column = 1; column <= 80; ++column) {
      CellLook cell = session->cell(25, column);
      SCOPED_TRACE(column);
      EXPECT_EQ(cell.foreground, ansiIndexOfPcColour(7));
      EXPECT_EQ(cell.background, 0);
      EXPECT_FALSE(cell.blink);
    }
    EXPECT_TRUE(session->waitUntil([&](const VtermScreen& s) {
      return rowShows(s, 25, progress) && s.rowText(25) != first;
    })) << "row 25 stays at "
        << first;
  }

  std::string quickOutput;
};

TEST_F(ToolProgress, ASlowStreamInputShowsBytesReadAndTheSameSummary) {
  const std::string page = longPage();
  const FinalScreen expected = quickRun(page);
  PacedFifoWriter slowInput(dir.path() / "page.htm", page, {4096, 10ms});
  start();
  typeBothNames(*session);
  expectProgressShownAndUpdated(progressOfAStream);
  slowInput.hurry();
  ASSERT_TRUE(session->waitForText("Happy compressing!")) << session->screenText();
  expectEndsWith(0);
  EXPECT_EQ(finalScreen(*session), expected);
  EXPECT_TRUE(dir.read("out.htm") == quickOutput) << "the output differs";
}

TEST_F(ToolProgress, ASlowOutputShowsBytesReadOfTheLengthAndTheSameSummary) {
  const std::string page = longPage();
  const FinalScreen expected = quickRun(page);
  dir.write("page.htm", page);
  PacedFifoReader slowOutput(dir.path() / "out.htm", {4096, 10ms});
  ASSERT_TRUE(slowOutput.ready());
  start();
  typeBothNames(*session);
  expectProgressShownAndUpdated(progressOfAFile);
  ASSERT_EQ(page.size(), 1048586u);
  EXPECT_NE(session->row(25).find(" of 1,048,586 bytes "), std::string::npos) << session->row(25);
  slowOutput.hurry();
  ASSERT_TRUE(session->waitForText("Happy compressing!")) << session->screenText();
  expectEndsWith(0);
  EXPECT_EQ(finalScreen(*session), expected);
  EXPECT_TRUE(slowOutput.waitForEnd() == quickOutput) << "the output differs";
}

// An input that stays idle from its first byte on: the wait for it still shows the progress, and
// the bytes sent later move it on.
TEST_F(ToolProgress, AnIdleStreamInputShowsTheProgressWhileItWaits) {
  IdleFifoWriter idleInput(dir.path() / "page.htm");
  ASSERT_TRUE(idleInput.ready());
  start();
  typeBothNames(*session);
  ASSERT_TRUE(session->waitUntil([](const VtermScreen& s) {
    return std::regex_match(s.rowText(25), std::regex("Compressing: 0 bytes *"));
  })) << session->screenText();
  ASSERT_TRUE(idleInput.send("<p>  a</p>"));
  ASSERT_TRUE(session->waitUntil([](const VtermScreen& s) {
    return std::regex_match(s.rowText(25), std::regex("Compressing: 10 bytes *"));
  })) << session->screenText();
  idleInput.finish("");
  ASSERT_TRUE(session->waitForText("Happy compressing!")) << session->screenText();
  expectEndsWith(0);
  EXPECT_EQ(session->row(25), std::string(80, ' '));
  EXPECT_EQ(dir.read("out.htm"), "<p> a</p>");
}

// Standard output redirected: the grid is on the controlling terminal and the transcript in a
// file; neither shows the progress of a filter that runs well past a second.
TEST_F(ToolProgress, ARedirectedRunNeverShowsIt) {
  PacedFifoWriter slowInput(dir.path() / "page.htm", longPage(), {4096, 10ms});
  SessionOptions options;
  options.standardOutput = dir.path() / "transcript.txt";
  start(options);
  ASSERT_TRUE(waitForPrompt(14, 10)) << session->screenText();
  session->send("page.htm\r");
  ASSERT_TRUE(waitForPrompt(19, 10)) << session->screenText();
  session->send("out.htm\r");
  // Every screen the terminal shows until the transcript has the credits' last line.
  std::string rowShown;
  ASSERT_TRUE(session->waitUntil(
      [&](const VtermScreen& s) {
        if (s.rowText(25) != std::string(80, ' ')) rowShown = s.rowText(25);
        return dir.read("transcript.txt").find("Happy compressing!") != std::string::npos;
      },
      20s))
      << session->screenText();
  expectEndsWith(0);
  EXPECT_EQ(rowShown, "");
  const std::string transcript = dir.read("transcript.txt");
  EXPECT_NE(transcript.find("Finished."), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("Compressing"), std::string::npos) << transcript;
}

// A break or a signal while the progress shows: row 25 is clear before "*Break*" shows, and at
// the hand-back, which leaves the intro's rows where they were.
TEST_F(ToolProgress, AnEndDuringTheFilterClearsTheRowFirst) {
  for (bool ctrlC : {true, false}) {
    SCOPED_TRACE(ctrlC ? "Ctrl-C" : "SIGTERM");
    start();
    ASSERT_TRUE(waitForPrompt(14, 27));
    session->send("/dev/zero\r");
    ASSERT_TRUE(waitForPrompt(19, 34)) << session->screenText();
    session->send("out.htm\r");
    ASSERT_TRUE(session->waitUntil([](const VtermScreen& s) {
      return rowShows(s, 25, progressOfAStream);
    })) << session->screenText();
    if (ctrlC) {
      session->send("\x03");
      std::string rowWithBreak;
      ASSERT_TRUE(session->waitUntil([&](const VtermScreen& s) {
        rowWithBreak = s.rowText(25);
        return s.contains("*Break*");
      })) << session->screenText();
      EXPECT_EQ(rowWithBreak, std::string(80, ' '));
      ASSERT_TRUE(session->waitForText("Hit any key to return to system")) << session->screenText();
      EXPECT_EQ(session->row(20).substr(0, 7), "*Break*");
      pressAKeyUntilExit();
      expectEndsWith(130);
    } else {
      session->sendSignal(SIGTERM);
      expectEndsWith(128 + SIGTERM);
      // Nothing below the intro's note: the shell's prompt comes on row 24.
      EXPECT_EQ(session->cursor().row, 24) << session->screenText();
    }
    EXPECT_EQ(session->row(25), std::string(80, ' '));
    expectLines(*session, {{23, 18, 4, "* Note: primary source file will not be deleted."}});
  }
}

}  // namespace
}  // namespace quill::testing
