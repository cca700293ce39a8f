/*
 * Compares a wanted grid with a RenderState that mirrors the terminal's cells, colours and cursor,
 * and appends the escape sequences that turn one into the other. Painter updates the state as it
 * appends, so bytes and state must stay in step: later moves and colour changes are shortened on
 * the strength of what it records. renderCells works on copies of the state when it weighs a plain
 * diff against clearing first, and keeps the copy whose bytes are sent. The hand-back functions
 * draw the same way, then put the cursor where a shell can go on.
 */
#include "terminal/render.h"

#include <algorithm>
#include <array>

#include "terminal/cp437.h"

namespace quill {

namespace {

// PC colours hold blue in bit 0 and red in bit 2, ANSI the reverse, so 1 and 4 swap, and so do 3
// and 6.
constexpr std::array<int, 8> ansiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t blinkBit = 0x80;
// Below this many blanks in a row, writing them is about as cheap as erasing them.
constexpr int shortestErase = 8;
// A diff longer than this is compared with clearing the screen and drawing what is not blank.
constexpr std::size_t clearWorthTrying = 64;

constexpr std::string_view handBackBytes = "\x1b[0m\x1b[0 q\x1b[?25h";

// Attribute 0x1E has foreground 14: 14 - 8 = 6, which maps to 3 and gives 93. Its background is 1,
// which maps to 4 and gives 44.
int foregroundCode(uint8_t attribute) {
  int colour = attribute & 15;
  return colour < 8 ? 30 + ansiOfPc[colour] : 90 + ansiOfPc[colour - 8];
}
// Bit 7 is the blink bit, so the mask keeps three bits and the background has no bright codes.
int backgroundCode(uint8_t attribute) { return 40 + ansiOfPc[(attribute >> 4) & 7]; }
bool blinks(uint8_t attribute) { return (attribute & blinkBit) != 0; }

bool isBlank(uint8_t glyph) { return glyph == 0 || glyph == 32; }
// Bytes 0 and 32 look the same: both are drawn as a blank.
bool looksSame(ScreenCell a, ScreenCell b) {
  return a.attribute == b.attribute &&
         (a.glyph == b.glyph || (isBlank(a.glyph) && isBlank(b.glyph)));
}

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

// The bounds are fixed at construction as the smaller of terminal and grid, so the drawing loops
// stay inside `shown` and `wanted`. A size of zero or less draws nothing.
struct Painter {
  RenderState& state;
  std::string& out;
  int rows = std::min(state.size.rows, screenRows);
  int columns = std::min(state.size.columns, screenColumns);

  void setPen(uint8_t attribute) {
    if (state.pen == attribute) return;
    std::string parameters;
    auto add = [&](int code) {
      if (!parameters.empty()) parameters += ';';
      appendNumber(parameters, code);
    };
    // With the colours unknown, the leading 0 settles blink as off, so only blink on needs a code.
    if (state.pen < 0) {
      add(0);
      if (blinks(attribute)) add(5);
      add(foregroundCode(attribute));
      add(backgroundCode(attribute));
    } else {
      // Only what differs is sent: from 0x07 to 0x1F gives ESC [ 97;44 m. The list can't end up
      // empty, which would mean a reset, because two different attributes differ in at least one
      // of the three parts.
      auto pen = static_cast<uint8_t>(state.pen);
      if (blinks(pen) != blinks(attribute)) add(blinks(attribute) ? 5 : 25);
      if (foregroundCode(pen) != foregroundCode(attribute)) add(foregroundCode(attribute));
      if (backgroundCode(pen) != backgroundCode(attribute)) add(backgroundCode(attribute));
    }
    out += "\x1b[";
    out += parameters;
    out += 'm';
    state.pen = attribute;
  }

  void jumpTo(int row, int column) {
    out += "\x1b[";
    if (row != 1 || column != 1) appendNumber(out, row);
    if (column != 1) {
      out += ';';
      appendNumber(out, column);
    }
    out += 'H';
  }

  // Cells between the cursor and `column` on its row that are already right and in the current
  // colours can simply be written again, which is often shorter than a cursor sequence.
  std::size_t rewriteCost(int row, int column) const {
    // npos means the cells can't be rewritten. During a full repaint `shown` still holds stale
    // cells, so it must not be used here.
    if (!state.shownKnown) return std::string::npos;
    std::size_t cost = 0;
    for (int c = state.cursorColumn; c < column; ++c) {
      ScreenCell cell = state.shown[row - 1][c - 1];
      if (cell.attribute != state.pen) return std::string::npos;
      // Counts UTF-8 bytes, not cells, as a line-drawing glyph takes three.
      cost += cp437Glyph(cell.glyph).size();
    }
    return cost;
  }

  void moveTo(int row, int column) {
    if (state.cursorRow == row && state.cursorColumn == column) return;
    if (state.cursorRow == row && state.cursorColumn > 0 && state.cursorColumn < column) {
      int gap = column - state.cursorColumn;
      // ESC [ C takes 3 bytes, plus the digits of a gap above 1. Four ASCII cells in the pen's
      // colours cost 4 against 4 and are rewritten; five cost 5 against 4, so ESC [ 5 C is sent.
      std::size_t forwardCost = gap == 1 ? 3 : 3 + std::to_string(gap).size();
      std::size_t rewrite = rewriteCost(row, column);
      if (rewrite != std::string::npos && rewrite <= forwardCost) {
        for (int c = state.cursorColumn; c < column; ++c) {
          out += cp437Glyph(state.shown[row - 1][c - 1].glyph);
        }
      } else {
        out += "\x1b[";
        if (gap > 1) appendNumber(out, gap);
        out += 'C';
      }
    } else {
      jumpTo(row, column);
    }
    state.cursorRow = row;
    state.cursorColumn = column;
  }

  void writeCell(int row, int column, ScreenCell cell) {
    // Moving before the colour change lets cells on the way be rewritten in the old pen.
    moveTo(row, column);
    setPen(cell.attribute);
    out += cp437Glyph(cell.glyph);
    state.shown[row - 1][column - 1] = cell;
    // Tests the terminal's width, not the grid's: after column 80 of a 100-column terminal the
    // cursor is known to be at 81.
    state.cursorColumn = column == state.size.columns ? 0 : column + 1;
    if (state.cursorColumn == 0) state.cursorRow = 0;
  }

  // The number of cells from `column` on that are blanks of one colour without blink.
  int blankRun(const ScreenRow& wanted, int column) const {
    // `end` is a 1-based column, so wanted[end] is the cell after it. Blanks in columns 5 to 12
    // move `end` from 5 to 12 and give 8, just enough for an erase.
    ScreenCell first = wanted[column - 1];
    if (!isBlank(first.glyph) || blinks(first.attribute)) return 0;
    int end = column;
    while (end < columns && looksSame(wanted[end], first)) ++end;
    return end - column + 1;
  }

  void erase(int row, int column, int count, uint8_t attribute) {
    moveTo(row, column);
    setPen(attribute);
    // ESC [ K reaches past the grid in a wider terminal, so it must wait until that area has been
    // cleared. Neither erase moves the cursor, which is why the cursor fields stay as moveTo left
    // them.
    bool toRowEnd = column + count - 1 == columns &&
                    (state.size.columns <= screenColumns || state.outsideCleared);
    if (toRowEnd) {
      out += "\x1b[K";
    } else {
      out += "\x1b[";
      appendNumber(out, count);
      out += 'X';
    }
    for (int c = column; c < column + count; ++c) state.shown[row - 1][c - 1] = {32, attribute};
  }

  void drawCells(const CellGrid& wanted) {
    for (int row = 1; row <= rows; ++row) {
      const ScreenRow& want = wanted[row - 1];
      const ScreenRow& have = state.shown[row - 1];
      int column = 1;
      while (column <= columns) {
        // `have` refers to the live state, so it reflects cells already drawn in this pass. With
        // `shown` unknown no cell is skipped.
        if (state.shownKnown && looksSame(have[column - 1], want[column - 1])) {
          ++column;
          continue;
        }
        int run = blankRun(want, column);
        if (run >= shortestErase) {
          erase(row, column, run, want[column - 1].attribute);
          column += run;
          continue;
        }
        writeCell(row, column, want[column - 1]);
        ++column;
      }
    }
    // Set only after the loops: set earlier, stale cells further on would pass for right ones and
    // be skipped.
    state.shownKnown = true;
  }

  // Clears the whole terminal in the colours most blank cells want, then draws the rest.
  void clearAndDraw(const CellGrid& wanted) {
    std::array<int, 256> blanksOfAttribute{};
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        ScreenCell cell = wanted[row - 1][column - 1];
        if (isBlank(cell.glyph) && !blinks(cell.attribute)) ++blanksOfAttribute[cell.attribute];
      }
    }
    // max_element gives the first maximum, so a tie goes to the lower attribute, and a grid
    // without steady blanks is cleared with attribute 0.
    auto fill =
        static_cast<uint8_t>(std::max_element(blanksOfAttribute.begin(), blanksOfAttribute.end()) -
                             blanksOfAttribute.begin());
    // The pen must be set before ESC [ J, which erases in the current background colour.
    setPen(fill);
    moveTo(1, 1);
    out += "\x1b[J";
    for (ScreenRow& row : state.shown) row.fill(ScreenCell{32, fill});
    state.shownKnown = true;
    state.outsideCleared = true;
    drawCells(wanted);
  }

  void placeCursor(const ScreenView& view) {
    // The inner max keeps the upper bound at 1 or more, since std::clamp needs low <= high.
    moveTo(std::clamp(view.cursorRow, 1, std::max(rows, 1)),
           std::clamp(view.cursorColumn, 1, std::max(columns, 1)));
  }
};

void renderCells(RenderState& state, const ScreenView& view, std::string& out) {
  if (!view.cells) return;
  // A diff can't reach the area beyond the grid, so the first clear is sent whatever it costs.
  if (view.screenCleared && !state.outsideCleared) {
    Painter{state, out}.clearAndDraw(*view.cells);
    return;
  }
  // Both attempts start from the same state, so each needs its own copy; `state` takes over only
  // the winner's. On equal length the diff wins.
  RenderState diffState = state;
  std::string diff;
  Painter{diffState, diff}.drawCells(*view.cells);
  if (view.screenCleared && diff.size() > clearWorthTrying) {
    RenderState clearState = state;
    std::string cleared;
    Painter{clearState, cleared}.clearAndDraw(*view.cells);
    if (cleared.size() < diff.size()) {
      out += cleared;
      state = clearState;
      return;
    }
  }
  out += diff;
  state = diffState;
}

}  // namespace

void forgetShown(RenderState& state, TerminalSize size) {
  state.size = size;
  state.shownKnown = false;
  state.outsideCleared = false;
  state.pen = -1;
  state.cursorRow = 0;
  state.cursorColumn = 0;
  state.cursorVisible = -1;
  state.cursorShape = -1;
}

void renderView(RenderState& state, const ScreenView& view, std::string& out) {
  // Hidden before drawing and shown again only after placeCursor, so the cursor isn't seen jumping
  // about.
  if (!view.cursorVisible && state.cursorVisible != 0) {
    out += "\x1b[?25l";
    state.cursorVisible = 0;
  }
  renderCells(state, view, out);
  if (!view.cursorVisible) return;
  Painter{state, out}.placeCursor(view);
  auto shape = static_cast<int>(view.cursorShape);
  if (state.cursorShape != shape) {
    out += view.cursorShape == CursorShape::block ? "\x1b[2 q" : "\x1b[4 q";
    state.cursorShape = shape;
  }
  if (state.cursorVisible != 1) {
    out += "\x1b[?25h";
    state.cursorVisible = 1;
  }
}

void renderHandBack(RenderState& state, const ScreenView& view, std::string& out) {
  renderCells(state, view, out);
  Painter{state, out}.placeCursor(view);
  out += handBackBytes;
  // After the reset the terminal has its own default colours, which no attribute describes, so the
  // next setPen must start from unknown.
  state.pen = -1;
  state.cursorVisible = 1;
  state.cursorShape = -1;
}

std::string_view handBackSequence() { return handBackBytes; }

HandBackPlace handBackPlace(const CellGrid& cells, TerminalSize size) {
  // Keeps the resulting row between 1 and 25, which crashHandBackBytes relies on for its two
  // digits.
  int rows = std::clamp(size.rows, 1, screenRows);
  int columns = std::clamp(size.columns, 1, screenColumns);
  int lastTextRow = 0;
  for (int row = 1; row <= rows; ++row) {
    const ScreenRow& cellsOfRow = cells[static_cast<std::size_t>(row - 1)];
    for (int column = 1; column <= columns; ++column) {
      if (!isBlank(cellsOfRow[static_cast<std::size_t>(column - 1)].glyph)) {
        lastTextRow = row;
        break;
      }
    }
  }
  // On 24 rows, text last seen in row 10 gives row 11, a blank screen gives row 1, and text in row
  // 24 gives row 24 with a newline.
  if (lastTextRow == rows) return HandBackPlace{rows, true};
  return HandBackPlace{lastTextRow + 1, false};
}

void renderHandBackBelowText(RenderState& state, const ScreenView& view, std::string& out) {
  ScreenView shown = view;
  // Reads the cells directly, so unlike renderView this needs a view whose `cells` is set.
  HandBackPlace place = handBackPlace(*view.cells, state.size);
  shown.cursorRow = place.row;
  shown.cursorColumn = 1;
  renderHandBack(state, shown, out);
  if (place.newline) out += "\r\n";
}

std::size_t crashHandBackBytes(const CellGrid& cells, TerminalSize size, char* out) {
  HandBackPlace place = handBackPlace(cells, size);
  std::size_t count = 0;
  // Copies without a bound: the longest output is 2 + 2 + 1 + 15 + 2 = 22 bytes, within the
  // capacity.
  auto put = [&](std::string_view bytes) {
    for (char byte : bytes) out[count++] = byte;
  };
  // ESC [ r H: the row has one or two digits (1 to 25).
  put("\x1b[");
  if (place.row >= 10) out[count++] = static_cast<char>('0' + place.row / 10);
  out[count++] = static_cast<char>('0' + place.row % 10);
  put("H");
  put(handBackBytes);
  if (place.newline) put("\r\n");
  return count;
}

}  // namespace quill
