// A soak of the whole tool on a terminal: 200 runs of the binary in a pseudo-terminal, each with
// its own seeded random keys typed at every prompt it shows. At each prompt a burst of random
// keys (text, control keys, key sequences, bytes above 127) is typed and then wiped with Ctrl-U,
// and an answer chosen from the names that lead somewhere is typed with keys that leave it as it
// is; now and then Ctrl-C breaks the run instead. A small model of the prompts says which prompt
// must come next and how the run must end: the summary, the quit path of the not-found menu, the
// unrecoverable screen with its number, or the break. Every run must end that way with the exit
// code of that ending, keep the input file, write the compressed page when it finishes and leave
// the terminal as it found it: the same settings and a visible cursor. Together the seeds reach
// every ending. Typed names never hold a separator or a colon, so every file the tool touches lies
// in the run's own temporary directory.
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
constexpr int answersPerRun = 10;  // then Ctrl-C ends a run that is still asking

const std::string page =
    "<html>\r\n <body>\r\n  <p>A  page  for the soak.</p>\r\n </body>\r\n</html>\r\n";
const std::string compressedPage = "<html> <body> <p>A page for the soak.</p> </body></html>";

// The tool's prompts, and what each shows before the cursor.
enum class Prompt { inputName, outputName, menuChoice, nameAgain };

std::string_view promptText(Prompt prompt) {
  switch (prompt) {
    case Prompt::inputName:
    case Prompt::nameAgain:
      return "Which HTML file? ";
    case Prompt::outputName:
      return "do you want to call it? ";
    case Prompt::menuChoice:
      return "Enter your choice. ";
  }
  return "";
}

// The prompt before the cursor while line entry waits for a key; nullopt otherwise. The cells
// after the cursor may still show what the row held before the prompt was written over it.
std::optional<std::string> promptAtCursor(const VtermScreen& screen) {
  CursorLook cursor = screen.cursor();
  if (!cursor.visible) return std::nullopt;
  std::string before;
  for (int c = 1; c < cursor.column; ++c) {
    const std::string glyph = screen.cell(cursor.row, c).glyph;
    before += glyph.size() == 1 ? glyph : "?";
  }
  for (Prompt prompt : {Prompt::inputName, Prompt::outputName, Prompt::menuChoice}) {
    std::string_view text = promptText(prompt);
    if (before.size() >= text.size() &&
        std::string_view(before).substr(before.size() - text.size()) == text)
      return std::string(text);
  }
  return std::nullopt;
}

// Where a prompt waits and what the other rows of the window show. While keys are typed at one
// prompt the cursor may come back to its first cell, but the line never leaves its row: a new
// prompt stands elsewhere or comes with a changed screen (a scrolled window, say).
struct PromptPlace {
  int row = 0;
  int column = 0;
  std::string otherRows;
  friend bool operator==(const PromptPlace&, const PromptPlace&) = default;
};

PromptPlace placeOf(const VtermScreen& screen) {
  PromptPlace place;
  CursorLook cursor = screen.cursor();
  place.row = cursor.row;
  place.column = cursor.column;
  // Row 25 is left out because Ctrl-T switches it while a line is typed.
  for (int row = 1; row <= 24; ++row)
    if (row != cursor.row) place.otherRows += screen.rowText(row) + "\n";
  return place;
}

// How a run ends, as the user sees it.
const std::string finished = "the summary";
const std::string quit = "the quit path";
const std::string unrecoverable5 = "Unrecoverable error-- 5";
const std::string unrecoverable52 = "Unrecoverable error-- 52";
const std::string broken = "the break";

int exitCodeOf(const std::string& ending) {
  if (ending == finished) return 0;
  if (ending == broken) return 130;
  return 1;
}

// The main line and the trap routine as far as these answers take them, in a directory that holds
// page.htm and nothing else: the prompt that comes next, or the ending.
struct PromptModel {
  Prompt next = Prompt::inputName;
  std::string inputName, outputName, sourceName;
  int failedStep = 0;  // the step the not-found menu came from: 11 the rename, 12 the open
  std::optional<std::string> ending;
  bool renamed = false;

  static bool exists(const std::string& name) { return name == "page.htm"; }

  // The not-found menu, or the run's ending, after opening `sourceName` (step 12) and, when it
  // opens, creating the output (step 13, which cannot fail here) and compressing.
  void openInput() {
    if (sourceName.empty()) {
      ending = unrecoverable52;
    } else if (exists(sourceName)) {
      ending = finished;
    } else {
      failedStep = 12;
      next = Prompt::menuChoice;
    }
  }

  // `value` is what line entry stores; nullopt for "Redo from start", which asks again.
  void answer(const std::optional<std::string>& value) {
    if (!value) return;
    switch (next) {
      case Prompt::inputName:
        inputName = *value;
        next = Prompt::outputName;
        return;
      case Prompt::outputName:
        outputName = *value;
        sourceName = inputName;
        if (inputName != outputName) return openInput();
        if (inputName.size() < 3) {
          ending = unrecoverable5;  // no three bytes to replace by "old"
        } else if (exists(inputName)) {
          renamed = true;  // page.htm becomes page.old, which is then read
          ending = finished;
        } else {
          failedStep = 11;
          next = Prompt::menuChoice;
        }
        return;
      case Prompt::menuChoice:
        if (*value == "a" || *value == "A") {
          next = Prompt::nameAgain;
        } else {
          ending = quit;
        }
        return;
      case Prompt::nameAgain:
        sourceName = *value;
        // The rename runs again on the name that is still missing: not found again.
        if (failedStep == 11) {
          next = Prompt::menuChoice;
        } else {
          openInput();
        }
        return;
    }
  }
};

// An answer: the value line entry must store (nullopt: "Redo from start"), and whether the keys
// break the run instead.
struct Answer {
  std::optional<std::string> value;
  bool breaks = false;
};

template <std::size_t n>
std::string_view pick(std::mt19937& random, const std::array<std::string_view, n>& choices) {
  return choices[random() % n];
}

Answer chooseAnswer(std::mt19937& random, const PromptModel& model) {
  if (random() % 12 == 0) return {std::nullopt, true};
  if (random() % 10 == 0) return {std::nullopt, false};  // a line the value rule refuses
  switch (model.next) {
    case Prompt::inputName:
      return {std::string(pick<4>(random, {"page.htm", "missing.htm", "ab", ""}))};
    case Prompt::outputName:
      return {random() % 2 == 0 ? std::string("out.htm") : model.inputName};
    case Prompt::menuChoice:
      return {std::string(pick<4>(random, {"a", "A", "b", ""}))};
    case Prompt::nameAgain:
      // A free name: the rename of the still missing file then fails as not found again.
      if (model.failedStep == 11) return {std::string("other.htm")};
      return {std::string(pick<4>(random, {"page.htm", "page.htm", "missing.htm", ""}))};
  }
  return {};
}

// Random keys that lengthen the line by at most 40 bytes, so that from any prompt it stays on its
// row and never scrolls the window. No Enter and no Ctrl-C.
std::string randomKeys(std::mt19937& random) {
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
  int budget = static_cast<int>(random() % 41);  // bytes the line may grow by
  while (budget > 0) {
    unsigned kind = random() % 200;
    if (kind < 130) {
      keys += safeText[random() % safeText.size()];
    } else if (kind < 160) {
      char control = controls[random() % controls.size()];
      if (control == '\t' && budget < 8) continue;
      if (control == '\t') budget -= 7;  // a Tab puts up to 8 blanks in
      keys += control;
    } else if (kind < 180) {
      keys += sequences[random() % sequences.size()];  // Right at the end types a blank
    } else {
      keys += static_cast<char>(128 + random() % 128);
    }
    --budget;
  }
  return keys;
}

// Keys that change neither the line nor where the next byte goes (the cursor stays at the end).
const std::array<std::string_view, 15> harmlessKeys = {
    "\x1b[A", "\x1b[B",  "\x1b[5~", "\x1b[6~", "\x1bOP", "\x1b[15~", "\x1b[24~",     "\x1b[Z",
    "\x14",   "\x1b[2~", "\x12",    "\x07",    "\n",     "\x1b[99~", "\x1b[H\x1b[F",
};

// Ctrl-U twice wipes the random keys: the first may end a sequence they left open.
constexpr std::string_view wipe = "\x15\x15";

// The keys for one prompt: random keys, the wipe, then the answer typed with harmless keys in
// between and Enter (or Ctrl-C for a break).
std::string keysFor(std::mt19937& random, const Answer& answer) {
  std::string typed;
  if (answer.breaks) {
    typed = std::string(pick<3>(random, {"", "page", "a,"}));
  } else if (!answer.value) {
    typed = std::string(pick<3>(random, {"a,b", "x,", "\"abc\" x"}));
  } else if (random() % 3 == 0) {
    typed = "\"" + *answer.value + "\"";  // quoted: the same value
  } else {
    typed = *answer.value;
  }
  typed = std::string(random() % 3, ' ') + typed + std::string(random() % 3, ' ');

  std::string keys = randomKeys(random) + std::string(wipe);
  for (char byte : typed) {
    if (random() % 4 == 0) keys += pick(random, harmlessKeys);
    keys += byte;
  }
  if (random() % 4 == 0) keys += pick(random, harmlessKeys);
  if (!answer.breaks && random() % 5 == 0) keys += "\x1b[C";  // Right at the end: a blank
  return keys + (answer.breaks ? "\x03" : "\r");
}

enum class Waited { prompt, endPrompt, exited, nothing };

// Waits until the program asks again (a prompt other than `before`), shows the end prompt, or
// ends.
Waited waitForNextState(TerminalSession& session, const PromptPlace& before) {
  for (int slice = 0; slice < 100; ++slice) {
    if (session.waitForExit(std::chrono::milliseconds(0))) return Waited::exited;
    bool changed = session.waitUntil(
        [&](const VtermScreen& s) {
          return s.contains("Hit any key to return to system") ||
                 (promptAtCursor(s) && placeOf(s) != before);
        },
        std::chrono::milliseconds(50));
    if (changed)
      return session.screen().contains("Hit any key to return to system") ? Waited::endPrompt
                                                                          : Waited::prompt;
  }
  return Waited::nothing;
}

// The ending the last screen and the exit code show.
std::string endingShown(const VtermScreen& screen, const ExitStatus& status) {
  if (status.code == 0 && screen.contains("Finished.")) return finished;
  if (status.code == 130 && screen.contains("*Break*")) return broken;
  if (status.code != 1) return "exit code " + std::to_string(status.code);
  std::string first = screen.rowText(1);
  std::size_t end = first.find_last_not_of(' ');
  if (first.starts_with("Unrecoverable error--")) return first.substr(0, end + 1);
  if (screen.contains("QUILLWAND V.1.00")) return quit;  // the credits alone
  return "an unknown screen";
}

struct RunOutcome {
  std::optional<ExitStatus> status;
  std::string expectedEnding;
  std::string ending;
  std::vector<std::string> wrongPrompts;  // prompts shown where the model expected another
  bool inputKept = false;
  std::optional<std::string> output;  // the compressed page, when the run finished
  bool terminalRestored = false;
  bool cursorVisible = false;
  int answers = 0;
  std::string screen;
};

RunOutcome soakOnce(int run) {
  std::mt19937 random(static_cast<unsigned>(run) * 7919u + 1u);
  TempDirectory dir;
  dir.write("page.htm", page);
  SessionOptions options;
  options.workingDirectory = dir.path();
  TerminalSession session({QUILLWAND_BINARY}, options);

  RunOutcome outcome;
  PromptModel model;
  PromptPlace before;
  bool ended = false;
  while (!ended) {
    switch (waitForNextState(session, before)) {
      case Waited::prompt: {
        before = placeOf(session.screen());
        std::string shown = promptAtCursor(session.screen()).value_or("");
        bool expected = !model.ending && shown == promptText(model.next);
        if (!expected) {
          outcome.wrongPrompts.push_back(shown);
        }
        if (!expected || outcome.answers == answersPerRun) {
          model.ending = broken;
          session.send("\x03");
          break;
        }
        Answer answer = chooseAnswer(random, model);
        session.send(keysFor(random, answer));
        ++outcome.answers;
        if (answer.breaks) {
          model.ending = broken;
        } else {
          model.answer(answer.value);
        }
        break;
      }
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
  outcome.expectedEnding = model.ending.value_or("still asking");
  if (outcome.status) outcome.ending = endingShown(session.screen(), *outcome.status);
  outcome.inputKept = dir.read(model.renamed ? "page.old" : "page.htm") == page;
  if (model.ending == finished) outcome.output = dir.read(model.renamed ? "page.htm" : "out.htm");
  outcome.terminalRestored = sameSettings(session.settings(), session.startSettings());
  outcome.cursorVisible = session.cursor().visible;
  outcome.screen = session.screenText();
  return outcome;
}

TEST(TerminalSoak, RandomKeysEndEveryRunAsItsAnswersSayAndRestoreTheTerminal) {
  std::map<std::string, int> endings;
  int answers = 0;
  for (int run = 0; run < soakRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RunOutcome outcome = soakOnce(run);
    ASSERT_TRUE(outcome.status.has_value()) << "the tool did not end:\n" << outcome.screen;
    ASSERT_TRUE(outcome.status->exited()) << "killed by signal " << outcome.status->signal << "\n"
                                          << outcome.screen;
    EXPECT_TRUE(outcome.wrongPrompts.empty())
        << "unexpected prompt [" << outcome.wrongPrompts.front() << "]\n"
        << outcome.screen;
    EXPECT_EQ(outcome.ending, outcome.expectedEnding) << outcome.screen;
    EXPECT_EQ(outcome.status->code, exitCodeOf(outcome.expectedEnding)) << outcome.screen;
    EXPECT_TRUE(outcome.inputKept) << "the input file changed or went";
    if (outcome.output) {
      EXPECT_EQ(*outcome.output, compressedPage);
    }
    EXPECT_TRUE(outcome.terminalRestored) << outcome.screen;
    EXPECT_TRUE(outcome.cursorVisible) << outcome.screen;
    ++endings[outcome.ending];
    answers += outcome.answers;
  }
  std::cout << "soak: " << soakRuns << " runs, " << answers << " prompts answered; endings";
  for (const auto& [ending, runs] : endings) std::cout << " [" << ending << "]:" << runs;
  std::cout << "\n";
  for (const std::string& ending : {finished, quit, unrecoverable5, unrecoverable52, broken})
    EXPECT_TRUE(endings.contains(ending)) << "no seed reached " << ending;
}

}  // namespace
}  // namespace quill::testing
