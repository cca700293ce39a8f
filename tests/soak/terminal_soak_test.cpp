// A soak of the whole tool on a terminal: 200 runs of the binary in a pseudo-terminal, each with
// its own seeded random keys typed at every prompt it shows (text, control keys, key sequences,
// bytes above 127, now and then Ctrl-C). Every run must end by itself with one of the tool's exit
// codes (0 finished, 1 failed or quit, 130 break) and leave the terminal as it found it: the same
// settings and a visible cursor. Typed names never hold a separator or a colon, so every file the
// tool touches lies in the run's own temporary directory.
#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/terminal_session.h"
#include "support/run_process.h"

namespace quill::testing {
namespace {

constexpr int soakRuns = 200;
constexpr int batchesPerRun = 10;  // then Ctrl-C ends a run that is still asking

constexpr std::array<std::string_view, 3> promptTexts = {
    "Which HTML file? ", "do you want to call it? ", "Enter your choice. "};

// Line entry waits for a key on an empty line right after one of the tool's prompts.
bool waitsAtAnEmptyPrompt(const VtermScreen& screen) {
  CursorLook cursor = screen.cursor();
  if (!cursor.visible) return false;
  for (int c = cursor.column; c <= screen.columns(); ++c)
    if (screen.cell(cursor.row, c).glyph != " ") return false;
  std::string before;
  for (int c = 1; c < cursor.column; ++c) {
    const std::string glyph = screen.cell(cursor.row, c).glyph;
    before += glyph.size() == 1 ? glyph : "?";
  }
  for (std::string_view prompt : promptTexts)
    if (before.size() >= prompt.size() &&
        std::string_view(before).substr(before.size() - prompt.size()) == prompt)
      return true;
  return false;
}

// Rows 1 to 24 and the cursor: what tells one prompt from the next (row 25 is left out because
// Ctrl-T switches it while a line is typed).
std::string signature(const VtermScreen& screen) {
  std::string text;
  for (int row = 1; row <= 24; ++row) text += screen.rowText(row) + "\n";
  CursorLook cursor = screen.cursor();
  return text + std::to_string(cursor.row) + "," + std::to_string(cursor.column);
}

// Random keys for one prompt, ending with Enter.
std::string randomBatch(std::mt19937& random) {
  static const std::string safeText =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "
      "._-,\"'~!@#$%^&()[]{}=+;<>|*?";
  static const std::vector<std::string> sequences = {
      "\x1b[A",    "\x1b[B",    "\x1b[C",   "\x1b[D",   "\x1b[H",    "\x1b[F",
      "\x1b[2~",   "\x1b[3~",   "\x1b[5~",  "\x1b[6~",  "\x1b[1;5C", "\x1b[1;5D",
      "\x1b[1;5F", "\x1b[1;5H", "\x1bOP",   "\x1b[15~", "\x1b[24~",  "\x1b[Z",
      "\x1bx",     "\x1b[1;2P", "\x1b[99~", "\x1bOA",   "\x1b[[A",   "\x1b[1;9Z",
  };
  static const std::string controls = {1,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17,
                                       18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 127};
  std::string keys;
  int count = std::uniform_int_distribution<int>(0, 40)(random);
  for (int i = 0; i < count; ++i) {
    int kind = std::uniform_int_distribution<int>(0, 199)(random);
    if (kind < 120) {
      keys += safeText[random() % safeText.size()];
    } else if (kind < 150) {
      keys += controls[random() % controls.size()];
    } else if (kind < 180) {
      keys += sequences[random() % sequences.size()];
    } else if (kind < 198) {
      keys += static_cast<char>(128 + random() % 128);
    } else {
      keys += '\x03';  // Ctrl-C: the break
    }
  }
  return keys + "\r";
}

enum class Waited { prompt, endPrompt, exited, nothing };

// Waits until the program asks again (a prompt other than `before`), shows the end prompt, or
// ends.
Waited waitForNextState(TerminalSession& session, const std::string& before) {
  for (int slice = 0; slice < 100; ++slice) {
    if (session.waitForExit(std::chrono::milliseconds(0))) return Waited::exited;
    bool changed = session.waitUntil(
        [&](const VtermScreen& s) {
          return s.contains("Hit any key to return to system") ||
                 (waitsAtAnEmptyPrompt(s) && signature(s) != before);
        },
        std::chrono::milliseconds(50));
    if (changed)
      return session.screen().contains("Hit any key to return to system") ? Waited::endPrompt
                                                                          : Waited::prompt;
  }
  return Waited::nothing;
}

struct RunOutcome {
  std::optional<ExitStatus> status;
  bool terminalRestored = false;
  bool cursorVisible = false;
  int batches = 0;
  bool brokeOff = false;  // still asking after every batch: ended with Ctrl-C
  std::string screen;
};

RunOutcome soakOnce(int run) {
  std::mt19937 random(static_cast<unsigned>(run) * 7919u + 1u);
  TempDirectory dir;
  dir.write("page.htm",
            "<html>\r\n <body>\r\n  <p>A  page  for the soak.</p>\r\n </body>\r\n</html>\r\n");
  SessionOptions options;
  options.workingDirectory = dir.path();
  TerminalSession session({QUILLWAND_BINARY}, options);

  RunOutcome outcome;
  std::string before;
  bool ended = false;
  while (!ended) {
    switch (waitForNextState(session, before)) {
      case Waited::prompt:
        if (outcome.batches == batchesPerRun) {
          outcome.brokeOff = true;
          session.send("\x03");
          before = signature(session.screen());
          break;
        }
        before = signature(session.screen());
        // Now and then the names of a run that works, so that some runs reach the summary.
        if (outcome.batches < 2 && random() % 2 == 0) {
          session.send(outcome.batches == 0 ? "page.htm\r" : "out.htm\r");
        } else {
          session.send(randomBatch(random));
        }
        ++outcome.batches;
        break;
      case Waited::endPrompt:
        // The end prompt drops keys typed during its short pause: press one until it is taken.
        for (int tries = 0; tries < 50 && !session.waitForExit(std::chrono::milliseconds(100));
             ++tries)
          session.send("x");
        ended = true;
        break;
      case Waited::exited:
      case Waited::nothing:
        ended = true;
        break;
    }
  }
  outcome.status = session.waitForExit();
  outcome.terminalRestored = sameSettings(session.settings(), session.startSettings());
  outcome.cursorVisible = session.cursor().visible;
  outcome.screen = session.screenText();
  return outcome;
}

TEST(TerminalSoak, EveryRunWithRandomKeysEndsWithAKnownCodeAndTheTerminalRestored) {
  std::map<int, int> exitCodes;
  int batches = 0;
  int brokenOff = 0;
  for (int run = 0; run < soakRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RunOutcome outcome = soakOnce(run);
    ASSERT_TRUE(outcome.status.has_value()) << "the tool did not end:\n" << outcome.screen;
    ASSERT_TRUE(outcome.status->exited()) << "killed by signal " << outcome.status->signal << "\n"
                                          << outcome.screen;
    int code = outcome.status->code;
    EXPECT_TRUE(code == 0 || code == 1 || code == 130) << "exit code " << code << "\n"
                                                       << outcome.screen;
    EXPECT_TRUE(outcome.terminalRestored) << outcome.screen;
    EXPECT_TRUE(outcome.cursorVisible) << outcome.screen;
    ++exitCodes[code];
    batches += outcome.batches;
    brokenOff += outcome.brokeOff ? 1 : 0;
  }
  std::cout << "soak: " << soakRuns << " runs, " << batches << " prompts answered with random keys;"
            << " exit codes";
  for (auto [code, runs] : exitCodes) std::cout << " " << code << ":" << runs;
  std::cout << "; " << brokenOff << " ended by Ctrl-C after " << batchesPerRun << " prompts\n";
}

}  // namespace
}  // namespace quill::testing
