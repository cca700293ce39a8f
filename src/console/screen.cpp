/*
 * Keeps the text screen as one grid of cells and a cursor, and sends printed bytes down one of two
 * paths. When output is redirected they go to the attached terminal and only a column is counted;
 * otherwise they become cells, which the terminal sees once presentScreen or the hand-back passes
 * it a view. startConsole picks the path and resets the shared state, so it has to run before any
 * printing. Row 25 stays out of the scrolling and serves both the function keys and the progress
 * text.
 */
#include "console/screen.h"

#include <algorithm>

#include "console/number_form.h"
#include "errors/errors.h"

namespace quill {

namespace {

constexpr int functionKeyRow = 25;
constexpr int zoneWidth = 14;

// Stands in before startConsole: shows nothing, reads nothing.
struct DetachedTerminal final : Terminal {
  bool standardInputIsConsole() override { return false; }
  bool standardOutputIsConsole() override { return false; }
  void present(const ScreenView&) override {}
  void bell() override {}
  bool keyWaiting() override { return false; }
  Key readKey() override { return Key{KeyName::byte, 3}; }
  void discardTypedKeys() override {}
  void writeStandardOutput(std::string_view) override {}
  int readStandardInput() override { return -1; }
  void handBack(const ScreenView&) override {}
};

DetachedTerminal detachedTerminal;
ScreenState state;
Terminal* attached = &detachedTerminal;
bool clearedOnce = false;
bool progressShown = false;
ScreenRow rowUnderProgress;

ScreenRow blankRow(uint8_t attribute) {
  ScreenRow row;
  row.fill(ScreenCell{blank, attribute});
  return row;
}

// Ten fields of functionKeyFieldWidth columns, each starting with its key's number: 1 to 9, then
// "10" in the two first columns of the last field.
constexpr int functionKeyFieldWidth = 8;

// Key 3 lands at index 16, column 17. The row takes the colour in force when it is drawn; a later
// setColor does not repaint it.
void drawFunctionKeyRow() {
  ScreenRow row = blankRow(state.attribute);
  for (int key = 1; key <= 10; ++key) {
    auto fieldStart = static_cast<std::size_t>((key - 1) * functionKeyFieldWidth);
    if (key < 10) {
      row[fieldStart].glyph = static_cast<uint8_t>('0' + key);
    } else {
      row[fieldStart].glyph = '1';
      row[fieldStart + 1].glyph = '0';
    }
  }
  state.cells[functionKeyRow - 1] = row;
}

ScreenView currentView() {
  ScreenView view;
  view.cells = &state.cells;
  view.cursorRow = state.cursorRow;
  // A pending wrap leaves the cursor at 81, a column the grid lacks, so it is shown at 80.
  view.cursorColumn = std::min<int>(state.cursorColumn, screenColumns);
  view.cursorVisible = state.cursorVisible;
  view.cursorShape = state.cursorShape;
  view.screenCleared = clearedOnce;
  return view;
}

// The column that the fit check and the print zones count from.
int printColumn() { return state.outputRedirected ? state.outputColumn : state.cursorColumn; }

// Stops at 255 because outputColumn is one byte: 250 plus 10 would otherwise wrap to 4.
void advanceOutputColumn(std::size_t count) {
  state.outputColumn = static_cast<uint8_t>(std::min<std::size_t>(state.outputColumn + count, 255));
}

// Redirected output is held and goes out in one write before the next key wait, bell or ending.
void sendToStandardOutput(std::string_view bytes) {
  // When the terminal declines to hold the bytes, the earlier ones are written first and holding
  // is tried again; the direct write comes last, so the transcript keeps its order.
  if (attached->holdStandardOutput(bytes)) return;
  writeHeldTranscript();
  if (!attached->holdStandardOutput(bytes)) attached->writeStandardOutput(bytes);
}

}  // namespace

void writeHeldTranscript() { attached->writeHeldStandardOutput(); }

bool standardOutputLost() { return attached->standardOutputLost(); }

ScreenState& screen() { return state; }

void startConsole(Terminal& terminal) {
  attached = &terminal;
  state = ScreenState{};
  state.cells.fill(blankRow(7));
  clearedOnce = false;
  progressShown = false;
  state.outputRedirected = !terminal.standardOutputIsConsole();
}

// Whoever uses the terminal directly (a key wait, bytes for CONS:) comes after the transcript.
Terminal& consoleTerminal() {
  writeHeldTranscript();
  return *attached;
}

void restoreConsole() {
  writeHeldTranscript();
  clearProgressRow();
  if (state.functionKeyRowShown) setFunctionKeyRow(false);
  attached->handBack(currentView());
}

void writeCell(uint8_t byte) {
  // The wrap waits for the next byte, so filling column 80 of row 24 does not scroll by itself.
  if (state.cursorColumn == pendingWrapColumn) newlineCursor();
  state.cells[state.cursorRow - 1][state.cursorColumn - 1] = ScreenCell{byte, state.attribute};
  ++state.cursorColumn;
}

void newlineCursor() {
  state.cursorColumn = 1;
  // Also true on row 25, which locate can reach: rows 2 to 24 move up one, row 25 keeps its cells
  // and the cursor lands on row 24.
  if (state.cursorRow >= lastWindowRow) {
    std::move(state.cells.begin() + 1, state.cells.begin() + lastWindowRow, state.cells.begin());
    state.cells[lastWindowRow - 1] = blankRow(state.fillAttribute);
    state.cursorRow = lastWindowRow;
  } else {
    ++state.cursorRow;
  }
}

void clearScreen() {
  // Without this a later clearProgressRow would put the saved row back onto the cleared screen.
  progressShown = false;
  state.cells.fill(blankRow(state.fillAttribute));
  if (state.functionKeyRowShown) drawFunctionKeyRow();
  state.cursorRow = 1;
  state.cursorColumn = 1;
  clearedOnce = true;
}

void locate(int16_t row, int16_t column) {
  int lastRow = state.functionKeyRowShown ? lastWindowRow : functionKeyRow;
  if (row < 1 || row > lastRow) raiseError(illegalFunctionCall);
  if (column < 1 || column > screenColumns) raiseError(illegalFunctionCall);
  state.cursorRow = static_cast<uint8_t>(row);
  state.cursorColumn = static_cast<uint8_t>(column);
}

void setColor(int16_t foreground) {
  // 16 to 31 are the colours 0 to 15 with the blink bit: 20 gives 4 + 128 = 132.
  if (foreground < 0 || foreground > 31) raiseError(illegalFunctionCall);
  // No operation changes the background from 0, so the attribute is the colour and the blink bit.
  state.attribute = static_cast<uint8_t>(foreground % 16 + (foreground >= 16 ? 128 : 0));
  state.fillAttribute = state.attribute;
}

void outputBytes(std::string_view bytes) {
  if (state.outputRedirected) {
    sendToStandardOutput(bytes);
    advanceOutputColumn(bytes.size());
    return;
  }
  for (unsigned char byte : bytes) writeCell(byte);
}

void outputNewline() {
  if (state.outputRedirected) {
    sendToStandardOutput("\r\n");
    state.outputColumn = 1;
    return;
  }
  newlineCursor();
}

void printText(std::string_view text, PrintEnding ending) {
  int column = printColumn();
  // At column 75 six columns are left, so a 7-byte text starts on a new line; at column 1 a text
  // of any length starts in place.
  int columnsLeft = pendingWrapColumn - column;
  // Past column 81 (redirected output only) no column is left, but an empty text still
  // causes no newline.
  if (column > 1 && !text.empty() && static_cast<int>(text.size()) > columnsLeft) {
    outputNewline();
  }
  outputBytes(text);
  switch (ending) {
    case PrintEnding::none:
      break;
    case PrintEnding::newline:
      outputNewline();
      break;
    case PrintEnding::nextZone: {
      column = printColumn();
      // The next zone is used only if all its 14 columns fit. From column 56 one blank reaches 57,
      // as 1 + 14 is within the 25 left; from 57 the sum is 28 with 24 left, so a newline is made.
      int toNextZone = zoneWidth - (column - 1) % zoneWidth;
      if (toNextZone + zoneWidth <= pendingWrapColumn - column) {
        outputBytes(std::string(static_cast<std::size_t>(toNextZone), static_cast<char>(blank)));
      } else {
        outputNewline();
      }
      break;
    }
  }
}

void printNumber(int16_t value, PrintEnding ending) { printText(integerText(value), ending); }
void printNumber(Single value, PrintEnding ending) { printText(singleText(value), ending); }

void beep() {
  presentScreen();
  attached->bell();
}

void setFunctionKeyRow(bool shown) {
  if (shown == state.functionKeyRowShown) return;
  // Must precede the change: the row saved under the progress text would otherwise come back later
  // over the new row 25.
  clearProgressRow();
  state.functionKeyRowShown = shown;
  if (shown) {
    drawFunctionKeyRow();
  } else {
    state.cells[functionKeyRow - 1] = blankRow(state.fillAttribute);
  }
}

namespace {

void writeCharacter(unsigned char byte) {
  if (byte == 13) {
    state.cursorColumn = 1;
  } else if (byte == 10) {
    newlineCursor();
  } else {
    writeCell(byte);
  }
}

}  // namespace

void writeStandardOutputText(std::string_view bytes) {
  clearProgressRow();
  if (state.outputRedirected) {
    sendToStandardOutput(bytes);
    for (unsigned char byte : bytes) {
      if (byte == 13 || byte == 10) {
        state.outputColumn = 1;
      } else {
        advanceOutputColumn(1);
      }
    }
    return;
  }
  for (unsigned char byte : bytes) {
    if (byte == 7) {
      // beep presents the screen first, so the text before the bell is visible when it rings.
      beep();
    } else {
      writeCharacter(byte);
    }
  }
}

void showProgressRow(std::string_view text) {
  if (state.outputRedirected) return;
  ScreenRow& row = state.cells[functionKeyRow - 1];
  // Saved only when no progress text is up; saving again would store that text and lose the
  // covered row.
  if (!progressShown) rowUnderProgress = row;
  progressShown = true;
  ScreenRow drawn = blankRow(7);
  for (std::size_t i = 0; i < std::min<std::size_t>(text.size(), screenColumns); ++i)
    drawn[i].glyph = static_cast<uint8_t>(text[i]);
  if (drawn == row) return;
  row = drawn;
  presentScreen();
}

// Changes the grid alone; the terminal sees the restored row at the next present.
void clearProgressRow() {
  if (!progressShown) return;
  progressShown = false;
  state.cells[functionKeyRow - 1] = rowUnderProgress;
}

void writeScreenBytes(std::string_view bytes) {
  for (unsigned char byte : bytes) writeCharacter(byte);
}

void presentScreen() {
  writeHeldTranscript();
  attached->present(currentView());
}

}  // namespace quill
