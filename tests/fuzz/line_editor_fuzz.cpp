// promptLine over the screen model with any key sequence, typed key by key or in bursts.
// Oracle, checked every time line entry waits for a key: lineText is at most 255 bytes,
// editIndex lies within it and the type-ahead has been put in; the cursor is inside the grid on
// the cell of editIndex; the cells from the first cell show lineText laid out as writeCell
// places it (wrapping at column 80, the first cell moving up only when the window scrolls), in
// the current attribute, with every cell an earlier text covered blank again. A finished line
// stores the value of the text the screen showed.
#include <deque>
#include <optional>
#include <string>

#include "console/line_editor.h"
#include "console/line_entry.h"
#include "console/screen.h"
#include "errors/ending.h"
#include "errors/error_trap.h"
#include "errors/errors.h"
#include "fuzz/fuzz_target.h"
#include "host/run_hooks.h"
#include "support/scripted_terminal.h"

namespace quill::fuzz {

namespace {

constexpr int lastWindowRow = 24;

// The entry as the key table says it goes: the editing verbs of line_editor.h applied to each
// key when line entry reads it, the type-ahead put in before every wait.
struct ModelEntry {
  LineEntry state;
  bool started = false;  // the first wait or key of this entry has been seen
  int firstRow = 0;      // where the first cell was then
  int firstColumn = 0;
  std::size_t furthestSegment = 0;  // the furthest 80-column segment the layout has reached
  std::size_t longestShown = 0;     // cells covered by any text shown in this entry
};

struct FuzzTerminal : testing::ScriptedTerminal {
  std::deque<bool> waiting;  // per key: whether it is already waiting when line entry asks
  ModelEntry entry;
  std::optional<Text> finishedValue;  // the value of the last line ended with Enter
  std::string keysSoFar;              // for messages

  bool keyWaiting() override { return !keys.empty() && !waiting.empty() && waiting.front(); }

  Key readKey() override {
    if (keys.empty()) return Key{KeyName::byte, 3};  // out of keys: the run ends by a break
    Key key = keys.front();
    keys.pop_front();
    waiting.pop_front();
    if (!entry.started) {
      // A burst gives no wait before its first key; no key of this entry has been handled yet,
      // so the cursor stands on the first cell.
      entry.started = true;
      entry.firstRow = screen().cursorRow;
      entry.firstColumn = screen().cursorColumn;
    }
    keysSoFar += describe(key);
    if (keysSoFar.size() > 400) keysSoFar.erase(0, keysSoFar.size() - 300);
    apply(key);
    return key;
  }

  static std::string describe(Key key) {
    if (key.name == KeyName::byte) return printable(std::string(1, static_cast<char>(key.code)));
    std::string text = "<";
    text += std::to_string(static_cast<int>(key.name));
    text += ':';
    text += std::to_string(key.code);
    text += '>';
    return text;
  }

  void apply(Key key) {
    LineEntry& s = entry.state;
    KeyRule rule = ruleForKey(key);
    if (rule.action == LineAction::type) {
      typeByte(s, key.code);
      return;
    }
    if (rule.action == LineAction::ignore) return;
    putTypeAhead();
    applyInsertEffect(s, rule.insertEffect);
    switch (rule.action) {
      case LineAction::enter:
        finishedValue = lineValue(s.lineText);
        entry = ModelEntry{};  // "Redo from start" begins a new entry; a value ends the prompt
        return;
      case LineAction::backspace:
        backspace(s);
        break;
      case LineAction::deleteUnderCursor:
        deleteUnderCursor(s);
        break;
      case LineAction::left:
        moveLeft(s);
        break;
      case LineAction::right:
        moveRight(s);
        break;
      case LineAction::home:
        s.editIndex = 0;
        break;
      case LineAction::end:
        s.editIndex = static_cast<uint16_t>(s.lineText.size());
        break;
      case LineAction::wordRight:
        moveWordRight(s);
        break;
      case LineAction::wordLeft:
        moveWordLeft(s);
        break;
      case LineAction::cutToEnd:
        cutToEnd(s);
        break;
      case LineAction::clearLine:
        clearLine(s);
        break;
      case LineAction::tab:
        tabToNextStop(s);
        break;
      default:
        break;
    }
    shown();
  }

  // Line entry shows the line after every key it handles and whenever it puts the type-ahead
  // in; each showing may scroll the window, even when no wait for a key follows it (a burst).
  void putTypeAhead() {
    if (entry.state.typeAhead.empty()) return;
    flushTypeAhead(entry.state);
    shown();
  }
  void shown() {
    const LineEntry& s = entry.state;
    std::size_t size = s.lineText.size();
    if (size > 0) entry.furthestSegment = std::max(entry.furthestSegment, segmentOf(size - 1));
    entry.furthestSegment = std::max(entry.furthestSegment, segmentOf(s.editIndex));
    entry.longestShown = std::max(entry.longestShown, size);
  }
  std::size_t segmentOf(std::size_t index) const {
    return (static_cast<std::size_t>(entry.firstColumn) - 1 + index) / screenColumns;
  }
  int columnOf(std::size_t index) const {
    return static_cast<int>((static_cast<std::size_t>(entry.firstColumn) - 1 + index) %
                            screenColumns) +
           1;
  }

  void present(const ScreenView& view) override {
    ScriptedTerminal::present(view);
    if (!view.cursorVisible) return;  // only the waits for a key show the entry
    check(view);
  }

  void check(const ScreenView& view) {
    LineEntry& s = entry.state;
    putTypeAhead();
    std::string context = " after keys ..." + keysSoFar + " line " + printable(s.lineText);
    FUZZ_REQUIRE(s.lineText.size() <= longestLine, "line too long" + context);
    FUZZ_REQUIRE(s.editIndex <= s.lineText.size(), "editIndex past the line" + context);
    FUZZ_REQUIRE(view.cursorRow >= 1 && view.cursorRow <= lastWindowRow && view.cursorColumn >= 1 &&
                     view.cursorColumn <= screenColumns,
                 "cursor outside the window" + context);
    if (!entry.started) {
      // The wait for the first key of an entry: the cursor stands on the first cell.
      FUZZ_REQUIRE(s.lineText.empty(), "a new entry does not start empty" + context);
      entry.started = true;
      entry.firstRow = view.cursorRow;
      entry.firstColumn = view.cursorColumn;
    }
    shown();
    std::size_t size = s.lineText.size();
    int scrolled =
        std::max(0, entry.firstRow + static_cast<int>(entry.furthestSegment) - lastWindowRow);
    int firstRow = entry.firstRow - scrolled;
    FUZZ_REQUIRE(firstRow >= 1, "the first cell left the window" + context);

    int expectedRow = firstRow + static_cast<int>(segmentOf(s.editIndex));
    FUZZ_REQUIRE(view.cursorRow == expectedRow && view.cursorColumn == columnOf(s.editIndex),
                 "cursor at (" + std::to_string(view.cursorRow) + ", " +
                     std::to_string(view.cursorColumn) + "), expected (" +
                     std::to_string(expectedRow) + ", " + std::to_string(columnOf(s.editIndex)) +
                     ")" + context);

    const CellGrid& cells = *view.cells;
    const uint8_t attribute = screen().attribute;
    // The text, then the cells that an earlier, longer text covered, and the blank that stands
    // after a text filling its last row when the cursor is after it.
    bool cursorOnOwnRow = size > 0 && s.editIndex == size && columnOf(size) == 1;
    std::size_t checked = std::max(entry.longestShown, cursorOnOwnRow ? size + 1 : size);
    for (std::size_t i = 0; i < checked; ++i) {
      int row = firstRow + static_cast<int>(segmentOf(i));
      const ScreenCell& cell = cells[row - 1][columnOf(i) - 1];
      uint8_t expected = i < size ? static_cast<uint8_t>(s.lineText[i]) : 32;
      FUZZ_REQUIRE(cell.glyph == expected && (i >= size || cell.attribute == attribute),
                   "cell " + std::to_string(i) + " at (" + std::to_string(row) + ", " +
                       std::to_string(columnOf(i)) + ") shows " +
                       printable(std::string(1, static_cast<char>(cell.glyph))) + context);
    }
  }
};

// Keys from the fuzz input: a byte is the key with that code; 0xFF opens a named key (its name
// and code follow) or, with 0xF0 and up, switches bursts on or off (keys already waiting).
void scriptKeys(FuzzInput& in, FuzzTerminal& terminal) {
  bool burst = false;
  while (!in.done()) {
    uint8_t b = in.byte();
    Key key{KeyName::byte, b};
    if (b == 0xFF) {
      uint8_t selector = in.byte();
      if (selector >= 0xF0 && selector != 0xFF) {
        burst = !burst;
        continue;
      }
      if (selector != 0xFF) {
        key.name = static_cast<KeyName>(1 + selector % static_cast<int>(KeyName::ctrlPrintScreen));
        key.code = in.byte();
      }
    }
    terminal.keys.push_back(key);
    terminal.waiting.push_back(burst);
  }
}

}  // namespace

void lineEditorTarget(Bytes input) {
  FuzzInput in{input};
  int row = 1 + in.byte() % lastWindowRow;
  int column = 1 + in.byte() % screenColumns;
  int colour = in.byte() % 32;
  bool questionMark = (in.byte() & 1) != 0;
  std::size_t promptLength = in.byte() % 100;

  resetRunState();
  FuzzTerminal terminal;
  RunHooks hooks;
  hooks.writeStandardOutput = writeStandardOutputText;
  setRunHooks(hooks);
  startConsole(terminal);
  clearScreen();
  setColor(static_cast<int16_t>(colour));
  locate(static_cast<int16_t>(row), static_cast<int16_t>(column));
  scriptKeys(in, terminal);

  Text target = "untouched";
  try {
    promptLine(std::string(promptLength, 'p'), questionMark, target);
    FUZZ_REQUIRE(terminal.finishedValue && target == *terminal.finishedValue,
                 "stored " + printable(target) + " after keys " + terminal.keysSoFar);
  } catch (const RunEnded&) {
    FUZZ_REQUIRE(target == "untouched", "a break changed the target");
  }
  resetRunState();
}

}  // namespace quill::fuzz

QUILL_FUZZ_ENTRY(quill::fuzz::lineEditorTarget)
