#include "console/line_entry.h"

#include <algorithm>
#include <array>

#include "console/line_editor.h"
#include "console/screen.h"
#include "errors/ending.h"
#include "errors/errors.h"

namespace quill {

namespace {

// A line of longestLine bytes from column 80 covers five rows, and the cursor after it a sixth.
constexpr std::size_t maxSegments = (screenColumns - 1 + longestLine) / screenColumns + 2;
constexpr int endPromptPauseMilliseconds = 250;

// Where the line stands on the screen: the row of each 80-column segment, counted from the
// first cell's row, and what the cells show. Rows move up when the window scrolls.
struct EntryLayout {
  std::array<int, maxSegments> segmentRow{};
  std::size_t segmentsPlaced = 1;
  int firstColumn = 1;
  Text shown;
};

struct Offset {
  std::size_t segment;
  int column;
};
Offset offsetOf(const EntryLayout& layout, std::size_t index) {
  std::size_t cells = static_cast<std::size_t>(layout.firstColumn - 1) + index;
  return {cells / screenColumns, static_cast<int>(cells % screenColumns) + 1};
}

void placeCursor(int row, int column) {
  screen().cursorRow = static_cast<uint8_t>(row);
  screen().cursorColumn = static_cast<uint8_t>(column);
}

// Moves the cursor, standing just past column 80 of `segment`, to column 1 of the next one.
// A segment not yet on the screen is reached by a newline, which scrolls at row 24.
void enterSegment(EntryLayout& layout, std::size_t segment) {
  if (segment < layout.segmentsPlaced) {
    placeCursor(layout.segmentRow[segment], 1);
    return;
  }
  bool scrolls = screen().cursorRow >= lastWindowRow;
  newlineCursor();
  if (scrolls) {
    for (std::size_t s = 0; s < layout.segmentsPlaced; ++s) {
      if (layout.segmentRow[s] <= lastWindowRow) --layout.segmentRow[s];
    }
  }
  layout.segmentRow[segment] = screen().cursorRow;
  layout.segmentsPlaced = segment + 1;
}

// Shows `text` from the first cell, rewriting only from the first byte that changed and blanking
// cells the old text covered, then puts the cursor on the cell of `editIndex`.
void showLine(EntryLayout& layout, const Text& text, std::size_t editIndex) {
  const Text& old = layout.shown;
  std::size_t changed =
      std::mismatch(old.begin(), old.begin() + std::min(old.size(), text.size()), text.begin())
          .first -
      old.begin();
  std::size_t covered = std::max(old.size(), text.size());
  if (changed < covered) {
    if (changed == 0) {
      placeCursor(layout.segmentRow[0], layout.firstColumn);
    } else {
      Offset last = offsetOf(layout, changed - 1);
      placeCursor(layout.segmentRow[last.segment], last.column + 1);
    }
    for (std::size_t i = changed; i < covered; ++i) {
      if (screen().cursorColumn == pendingWrapColumn) {
        enterSegment(layout, offsetOf(layout, i).segment);
      }
      writeCell(i < text.size() ? static_cast<uint8_t>(text[i]) : blank);
    }
  }
  layout.shown = text;

  Offset cursor = offsetOf(layout, editIndex);
  if (cursor.segment < layout.segmentsPlaced) {
    placeCursor(layout.segmentRow[cursor.segment], cursor.column);
    return;
  }
  // The text fills its last row exactly and the cursor stands after it: column 1 of the next
  // row, which shows a blank.
  placeCursor(layout.segmentRow[cursor.segment - 1], pendingWrapColumn);
  enterSegment(layout, cursor.segment);
  writeCell(blank);
  placeCursor(screen().cursorRow, 1);
}

// Applies an editing key's action to the line; the keys that type, break or end the line
// are the caller's.
void applyEditKey(LineEntry& state, LineAction action) {
  switch (action) {
    case LineAction::backspace:
      backspace(state);
      break;
    case LineAction::deleteUnderCursor:
      deleteUnderCursor(state);
      break;
    case LineAction::left:
      moveLeft(state);
      break;
    case LineAction::right:
      moveRight(state);
      break;
    case LineAction::home:
      state.editIndex = 0;
      break;
    case LineAction::end:
      state.editIndex = static_cast<uint16_t>(state.lineText.size());
      break;
    case LineAction::wordRight:
      moveWordRight(state);
      break;
    case LineAction::wordLeft:
      moveWordLeft(state);
      break;
    case LineAction::cutToEnd:
      cutToEnd(state);
      break;
    case LineAction::clearLine:
      clearLine(state);
      break;
    case LineAction::tab:
      if (!tabToNextStop(state)) beep();
      break;
    case LineAction::switchFunctionKeyRow:
      setFunctionKeyRow(!screen().functionKeyRowShown);
      break;
    case LineAction::refuse:
      beep();
      break;
    case LineAction::switchInsert:
    case LineAction::enter:
    case LineAction::nothing:
    case LineAction::breakRun:
    case LineAction::type:
    case LineAction::ignore:
      break;
  }
}

// One entry in progress: its state, its place on the screen and where its keys come from.
struct Entry {
  Terminal& terminal;
  bool fromStandardInput;
  bool echo;
  LineEntry state;
  EntryLayout layout;

  void show() {
    if (echo) showLine(layout, state.lineText, state.editIndex);
  }
  void putTypeAhead() {
    if (state.typeAhead.empty()) return;
    if (!flushTypeAhead(state)) beep();
    show();
  }

  Key nextKey() {
    if (fromStandardInput) {
      int byte = terminal.readStandardInput();
      if (byte < 0) {
        state.editIndex = static_cast<uint16_t>(state.lineText.size());
        show();
        raiseError(inputPastEnd);
      }
      // Byte 0 would open an extra key on a PC keyboard; from a file it is typed as 254.
      return Key{KeyName::byte, static_cast<uint8_t>(byte == 0 ? 254 : byte)};
    }
    if (!terminal.keyWaiting()) {
      putTypeAhead();
      screen().cursorVisible = true;
      screen().cursorShape = state.insertMode ? CursorShape::block : CursorShape::underline;
      presentScreen();
    }
    Key key = terminal.readKey();
    screen().cursorVisible = false;
    return key;
  }

  // Types one byte; a byte that does not fit beeps.
  void typeKey(uint8_t code) {
    if (!typeByte(state, code)) beep();
    // Standard input gives no sign of further bytes waiting, so each byte goes in at once.
    if (fromStandardInput) putTypeAhead();
  }

  // Shows the whole line, then ends the run as Ctrl-C does.
  void breakFromTheLine() {
    state.editIndex = static_cast<uint16_t>(state.lineText.size());
    show();
    breakRun();
  }

  // Handles one key; true when it was Enter.
  bool handle(Key key) {
    KeyRule rule = ruleForKey(key);
    if (rule.action == LineAction::type) {
      typeKey(key.code);
      return false;
    }
    if (rule.action == LineAction::ignore) return false;
    putTypeAhead();
    applyInsertEffect(state, rule.insertEffect);
    if (rule.action == LineAction::breakRun) breakFromTheLine();
    if (rule.action == LineAction::enter) return true;
    applyEditKey(state, rule.action);
    if (fromStandardInput) putTypeAhead();  // the blank of Right at the end of the line
    show();
    return false;
  }
};

// The line editor: from the cursor's cell until Enter; gives the finished line.
Text editLine(Terminal& terminal, bool fromStandardInput, bool echo) {
  Entry entry{terminal, fromStandardInput, echo, {}, {}};
  if (echo) {
    ScreenState& s = screen();
    if (s.cursorColumn == pendingWrapColumn) {
      writeCell(blank);
      s.cursorColumn = static_cast<uint8_t>(s.cursorColumn - 1);
    }
    entry.layout.segmentRow[0] = s.cursorRow;
    entry.layout.firstColumn = s.cursorColumn;
  }
  if (fromStandardInput) presentScreen();
  while (!entry.handle(entry.nextKey())) {
  }
  return entry.state.lineText;
}

}  // namespace

bool inputRedirected() { return !consoleTerminal().standardInputIsConsole(); }

void promptLine(std::string_view prompt, bool showQuestionMark, Text& target) {
  Terminal& terminal = consoleTerminal();
  const bool fromStandardInput = inputRedirected();
  const bool toStandardOutput = screen().outputRedirected;
  const bool echo = !(fromStandardInput && toStandardOutput);
  for (;;) {
    outputBytes(prompt);
    if (showQuestionMark) outputBytes("? ");
    Text line = editLine(terminal, fromStandardInput, echo);
    if (toStandardOutput) {
      outputBytes(line);
      outputNewline();
    }
    if (echo) {
      newlineCursor();
      // The entered line shows before the work it starts: a pasted name ending in Enter is on
      // the screen while the filter runs.
      presentScreen();
    }
    std::optional<Text> value = lineValue(line);
    if (value) {
      target = *value;
      return;
    }
    outputNewline();
    outputBytes("Redo from start");
    outputNewline();
  }
}

void waitForEndPromptKey() {
  presentScreen();
  Terminal& terminal = consoleTerminal();
  terminal.pause(endPromptPauseMilliseconds);
  terminal.discardTypedKeys();
  terminal.readKey();
}

Text upperCase(std::string_view text) {
  Text result(text);
  for (char& c : result) c = upperAscii(c);
  return result;
}

}  // namespace quill
