// The renderer: what the terminal shows now plus the view it must show gives the bytes to send.
// Pure; it writes nothing itself.
//
// Protocol. The grid is drawn at the top left of the terminal; rows and columns beyond the
// terminal's size are not drawn. The renderer emits only these sequences (ESC = 0x1b):
//
//   ESC [ r ; c H     cursor to row r, column c (ESC [ r H for column 1, ESC [ H for 1,1)
//   ESC [ n C         cursor forward n columns on its row (ESC [ C for one)
//   ESC [ J           erase from the cursor to the end of the screen; sent from 1,1 only, when
//                     the grid has been cleared (it also clears the rest of a larger terminal)
//   ESC [ K           erase to the end of the row; only where the row ends at column 80 of the
//                     terminal or the area beyond it was cleared before
//   ESC [ n X         erase n cells from the cursor, the cursor staying
//   ESC [ p;...;p m   colours: 0 reset (only when the terminal's colours are unknown, and at the
//                     hand-back), 5 blink on, 25 blink off, 30-37 and 90-97 foreground,
//                     40-47 background
//   ESC [ ? 25 l      hide the cursor           ESC [ ? 25 h   show the cursor
//   ESC [ 4 SP q      underline cursor          ESC [ 2 SP q   block cursor
//   ESC [ 0 SP q      the terminal's default cursor shape (hand-back only)
//   UTF-8 text        the code page 437 glyph of each cell's byte (0 and 32 as a blank)
//
// Erasing sequences are sent with the colours of the cells they blank set, so erased cells carry
// explicit colours too (terminals erase in the current background colour). PC colour n (0-7)
// is ANSI colour a(n) with a = 0, 4, 2, 6, 1, 5, 3, 7; colours 8-15 use the bright codes 90-97.
// A cell written in the terminal's last column leaves the cursor position unknown (terminals
// differ in how they hold the pending wrap), so the next cell is reached with ESC [ r ; c H.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/terminal.h"

namespace quill {

struct TerminalSize {
  int rows = screenRows;
  int columns = screenColumns;
};

// What the renderer knows the terminal shows.
struct RenderState {
  TerminalSize size;
  CellGrid shown{};
  bool shownKnown = false;      // false: the next render draws every visible cell
  bool outsideCleared = false;  // the terminal beyond the grid has been cleared
  int pen = -1;                 // attribute of the terminal's colours; -1 unknown
  int cursorRow = 0;            // terminal cursor; 0 when unknown
  int cursorColumn = 0;
  int cursorVisible = -1;  // -1 unknown, 0 hidden, 1 shown
  int cursorShape = -1;    // -1 unknown or default, else a CursorShape
};

// Forgets what the terminal shows (a resize, a continue, bytes written behind the renderer's
// back): the next render repaints the whole visible grid.
void forgetShown(RenderState& state, TerminalSize size);

// Appends to `out` the bytes that make the terminal show `view`, sending only cells that differ
// from what it shows, and records the result in `state`.
void renderView(RenderState& state, const ScreenView& view, std::string& out);

// Like renderView, then leaves the cursor shown at the view's cursor in the default shape with
// the colours reset: the terminal as the run found it, the last screen still on it.
void renderHandBack(RenderState& state, const ScreenView& view, std::string& out);

// The bytes that reset colours and show the cursor in its default shape, sent by every hand-back
// (the crash restore's too) once the cursor is in its place; only the newline of the hand-back
// place may follow them.
std::string_view handBackSequence();

// Where the hand-back leaves the cursor so that the shell's prompt starts on a line of its own:
// column 1 of the row below the last row that shows text in a terminal of `size` (cells past its
// rows and columns are not drawn, so they show none). When the last row shown holds text the
// cursor goes to that row and a newline follows, which scrolls when it is the terminal's last
// row. Only reads memory: the crash restore calls it from a signal handler.
struct HandBackPlace {
  int row = 1;
  bool newline = false;
};
HandBackPlace handBackPlace(const CellGrid& cells, TerminalSize size);

// renderHandBack with the cursor at column 1 of the hand-back place, and the newline there when
// the place asks for one: the last screen stays and the shell's prompt starts below it.
void renderHandBackBelowText(RenderState& state, const ScreenView& view, std::string& out);

// The crash restore's hand-back: the cursor to the hand-back place of `cells` as drawn for
// `size`, the hand-back sequence, the newline when the place asks for one. Written into `out`
// (crashHandBackCapacity bytes) without allocating, so a signal handler may call it; gives the
// count of bytes written.
inline constexpr std::size_t crashHandBackCapacity = 64;
std::size_t crashHandBackBytes(const CellGrid& cells, TerminalSize size, char* out);

}  // namespace quill
