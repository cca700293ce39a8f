// The renderer's bytes, checked by what a terminal emulator shows after receiving them.
#include "terminal/render.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "e2e/vterm_screen.h"
#include "terminal/cp437.h"

namespace quill {
namespace {

using testing::ansiIndexOfPcColour;
using testing::VtermScreen;

CellGrid filledGrid(ScreenCell cell) {
  CellGrid grid;
  for (ScreenRow& row : grid) row.fill(cell);
  return grid;
}

// The view keeps a pointer to the grid, so the grid must outlive it, and later changes to the grid
// are seen through the same view. Row and column count from 1.
ScreenView viewOf(const CellGrid& grid, int row = 1, int column = 1, bool visible = false) {
  ScreenView view;
  view.cells = &grid;
  view.cursorRow = row;
  view.cursorColumn = column;
  view.cursorVisible = visible;
  return view;
}

// Every visible cell of the emulator shows the grid's glyph in the grid's colours.
void expectShows(const VtermScreen& terminal, const CellGrid& grid, int rows = screenRows,
                 int columns = screenColumns) {
  // The emulator counts rows and columns from 1, the grid from 0. The first wrong cell ends this
  // function, since ASSERT returns from it, but not the calling test.
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      ScreenCell want = grid[row - 1][column - 1];
      testing::CellLook look = terminal.cell(row, column);
      ASSERT_EQ(look.codePoint, cp437CodePoint(want.glyph)) << row << "," << column;
      // The attribute byte holds the foreground in its low four bits, the background in the next
      // three and blink in the top bit: 0x8E is foreground 14 on background 0, blinking.
      ASSERT_EQ(look.foreground, ansiIndexOfPcColour(want.attribute & 15)) << row << "," << column;
      ASSERT_EQ(look.background, ansiIndexOfPcColour((want.attribute >> 4) & 7))
          << row << "," << column;
      ASSERT_EQ(look.blink, (want.attribute & 0x80) != 0) << row << "," << column;
    }
  }
}

// Keeps the renderer's record of the screen and the emulator in step: the bytes of each frame are
// fed to the emulator at once, so the state describes what it shows. A test that feeds the
// emulator directly changes the screen without the state knowing.
struct Renderer {
  RenderState state;
  VtermScreen terminal{screenRows, screenColumns};
  std::string last;

  explicit Renderer(TerminalSize size = {}) : terminal(size.rows, size.columns) {
    forgetShown(state, size);
  }
  std::size_t show(const ScreenView& view) {
    last.clear();
    renderView(state, view, last);
    terminal.feed(last);
    return last.size();
  }
};

TEST(CodePage437, GlyphsOfTheControlAndUpperBytes) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0, " "},        {32, " "},       {1, "\u263A"},   {2, "\u263B"},   {7, "\u2022"},
      {13, "\u266A"},  {26, "\u2192"},  {31, "\u25BC"},  {65, "A"},       {126, "~"},
      {127, "\u2302"}, {128, "\u00C7"}, {155, "\u00A2"}, {176, "\u2591"}, {196, "\u2500"},
      {219, "\u2588"}, {224, "\u03B1"}, {227, "\u03C0"}, {254, "\u25A0"}, {255, "\u00A0"},
  };
  // int{byte} makes a failure print the number; a uint8_t would be printed as a character.
  for (auto [byte, glyph] : cases) EXPECT_EQ(cp437Glyph(byte), glyph) << int{byte};
}

// Every attribute (16 foregrounds, 8 backgrounds, blink on and off) drawn on an unknown
// terminal, then each cell changed to another attribute: the emulator shows every cell in its
// colours, whatever the colours of the cell drawn before it.
TEST(Render, EveryAttributeIsShownInItsColours) {
  Renderer renderer;
  CellGrid grid = filledGrid({32, 7});
  // The 256 cells fill three rows of 80 and 16 cells of a fourth. Index 200 lands in grid[2][40]
  // with attribute 0xC8: foreground 8, background 4, blinking.
  for (int index = 0; index < 256; ++index) {
    grid[index / screenColumns][index % screenColumns] = {'#', static_cast<uint8_t>(index)};
  }
  renderer.show(viewOf(grid));
  expectShows(renderer.terminal, grid);
  for (int index = 0; index < 256; ++index) {
    // Modulo 256 this gives each attribute exactly once again, as 97 is odd, and never the cell's
    // old one, as index * 96 + 13 is odd and so no multiple of 256. Index 0 goes to 13, index 1 to
    // 110.
    grid[index / screenColumns][index % screenColumns].attribute =
        static_cast<uint8_t>(index * 97 + 13);
  }
  renderer.show(viewOf(grid));
  expectShows(renderer.terminal, grid);
}

TEST(Render, FirstFrameDrawsEveryCellWithExplicitColours) {
  Renderer renderer;
  // Leaves text in two places and the current colour red. The state knows nothing of this, so the
  // first frame has to draw its blanks too and set its own colours.
  renderer.terminal.feed("\x1b[1;1Hleft over\x1b[31m\x1b[25;70Hred");
  CellGrid grid = filledGrid({32, 7});
  grid[0][0] = {'A', 0x1E};
  renderer.show(viewOf(grid));
  expectShows(renderer.terminal, grid);
  EXPECT_FALSE(renderer.terminal.cursor().visible);
}

TEST(Render, AnUnchangedViewSendsNothing) {
  Renderer renderer;
  CellGrid grid = filledGrid({'x', 0x0C});
  renderer.show(viewOf(grid, 3, 4, true));
  EXPECT_EQ(renderer.show(viewOf(grid, 3, 4, true)), 0u);
  // Six bytes are just the length of ESC [ ? 2 5 l, which leaves no room for a cell or a cursor
  // move.
  EXPECT_EQ(renderer.show(viewOf(grid, 3, 4, false)), 6u);  // only the cursor hides
}

TEST(Render, ATypedCharacterCostsAFewBytes) {
  Renderer renderer;
  CellGrid grid = filledGrid({32, 15});
  ScreenView view = viewOf(grid, 14, 27, true);
  view.screenCleared = true;
  renderer.show(view);
  // The cursor already stands on this cell, and writing the glyph moves it to column 28, where the
  // view wants it. Drawing the whole row again would break the limit of 12 bytes.
  grid[13][26] = {'p', 15};
  view.cursorColumn = 28;
  EXPECT_LE(renderer.show(view), 12u) << renderer.last;
  expectShows(renderer.terminal, grid);
  EXPECT_EQ(renderer.terminal.cursor().row, 14);
  EXPECT_EQ(renderer.terminal.cursor().column, 28);
}

TEST(Render, CursorShapesAndVisibility) {
  Renderer renderer;
  CellGrid grid = filledGrid({32, 7});
  ScreenView view = viewOf(grid, 5, 6, true);
  renderer.show(view);
  EXPECT_NE(renderer.last.find("\x1b[4 q"), std::string::npos);
  EXPECT_EQ(renderer.terminal.cursor().shape, testing::CursorLookShape::underline);
  EXPECT_TRUE(renderer.terminal.cursor().visible);
  view.cursorShape = CursorShape::block;
  renderer.show(view);
  // Compared whole, not searched: with the grid unchanged, a new shape must send its own sequence
  // and nothing else.
  EXPECT_EQ(renderer.last, "\x1b[2 q");
  EXPECT_EQ(renderer.terminal.cursor().shape, testing::CursorLookShape::block);
  view.cursorVisible = false;
  renderer.show(view);
  EXPECT_EQ(renderer.last, "\x1b[?25l");
  EXPECT_FALSE(renderer.terminal.cursor().visible);
}

TEST(Render, HandBackResetsColoursAndShowsTheDefaultCursor) {
  Renderer renderer;
  CellGrid grid = filledGrid({32, 7});
  // A blinking, coloured cell in the last column, where a terminal can be left with a wrap
  // pending. The z fed later must land on this cell, not on the next row, and without these
  // colours.
  grid[4][79] = {'9', 0x8E};
  ScreenView view = viewOf(grid, 5, 80, false);
  renderer.show(view);
  std::string out;
  renderHandBack(renderer.state, view, out);
  renderer.terminal.feed(out);
  renderer.terminal.feed("z");  // what the shell writes next
  EXPECT_TRUE(renderer.terminal.cursor().visible);
  EXPECT_TRUE(renderer.terminal.cursor().blinking);
  EXPECT_EQ(renderer.terminal.cell(5, 80).glyph, "z");
  EXPECT_EQ(renderer.terminal.cell(5, 80).foreground, -1);
  EXPECT_FALSE(renderer.terminal.cell(5, 80).blink);
  EXPECT_EQ(out.substr(out.size() - handBackSequence().size()), handBackSequence());
}

struct HandBackPlaceCase {
  const char* reason;
  TerminalSize size;
  std::vector<std::pair<int, int>> textAt;  // row, column of one glyph each
  HandBackPlace place;
};

TEST(Render, HandBackPlaceIsBelowTheLastTextTheTerminalShows) {
  const HandBackPlaceCase cases[] = {
      {"an empty grid: row 1", {25, 80}, {}, {1, false}},
      {"below the last text", {25, 80}, {{3, 1}, {7, 80}}, {8, false}},
      {"text on row 25: a newline there", {25, 80}, {{25, 1}}, {25, true}},
      {"a taller terminal: a newline at row 25 too", {50, 100}, {{25, 40}}, {25, true}},
      {"rows below a short terminal show nothing", {10, 40}, {{5, 1}, {20, 1}}, {6, false}},
      {"its last row holds text: a newline there", {10, 40}, {{10, 19}, {23, 60}}, {10, true}},
      {"columns past a narrow terminal show nothing", {10, 40}, {{3, 40}, {8, 41}}, {4, false}},
      {"only hidden text: row 1", {10, 40}, {{11, 1}, {2, 41}}, {1, false}},
  };
  for (const HandBackPlaceCase& c : cases) {
    CellGrid grid = filledGrid({32, 7});
    grid[0][0] = {0, 7};  // byte 0 shows as a blank: no text
    for (auto [row, column] : c.textAt) grid[row - 1][column - 1] = {'x', 7};
    // Text counts only where the terminal shows it. With 10 rows and 40 columns, text on rows 10
    // and 23 gives row 10 with a newline: the second is out of sight, and below the first no row
    // is left.
    HandBackPlace place = handBackPlace(grid, c.size);
    EXPECT_EQ(place.row, c.place.row) << c.reason;
    EXPECT_EQ(place.newline, c.place.newline) << c.reason;
  }
}

// The crash restore writes what the hand-back writes after the grid: the cursor to column 1 of
// the hand-back place, the reset, and the newline where the place asks for one.
TEST(Render, CrashHandBackIsTheHandBackWithoutTheGrid) {
  struct Case {
    const char* reason;
    TerminalSize size;
    int textRow;  // 0: none
    std::string_view cursorTo;
    bool newline;
  };
  const Case cases[] = {
      {"an empty grid: row 1", {25, 80}, 0, "\x1b[1H", false},
      {"below the last text", {25, 80}, 7, "\x1b[8H", false},
      {"a two-digit row", {25, 80}, 11, "\x1b[12H", false},
      {"text on row 25: a newline there", {25, 80}, 25, "\x1b[25H", true},
      {"a short terminal's last row", {10, 40}, 10, "\x1b[10H", true},
  };
  for (const Case& c : cases) {
    CellGrid grid = filledGrid({32, 7});
    if (c.textRow > 0) grid[c.textRow - 1][0] = {'x', 7};
    // The bytes go into the caller's fixed buffer and the returned size says how many count, so
    // the string compared below is built from that length, not up to a terminating zero.
    char bytes[crashHandBackCapacity];
    std::size_t size = crashHandBackBytes(grid, c.size, bytes);
    // ESC [ 8 H names only a row; the column left out means 1. The newline is expected after the
    // reset, not before it.
    std::string expected = std::string(c.cursorTo) + std::string(handBackSequence());
    if (c.newline) expected += "\r\n";
    EXPECT_EQ(std::string(bytes, size), expected) << c.reason;

    // Both leave the cursor in the same place of a terminal showing the grid.
    Renderer crashed(c.size);
    // Both emulators start from the same frame with the cursor at row 3, column 3, so only the
    // bytes fed next can make their cursors differ.
    crashed.show(viewOf(grid, 3, 3, true));
    crashed.terminal.feed(std::string_view(bytes, size));
    Renderer handedBack(c.size);
    handedBack.show(viewOf(grid, 3, 3, true));
    std::string out;
    renderHandBackBelowText(handedBack.state, viewOf(grid, 3, 3, true), out);
    handedBack.terminal.feed(out);
    EXPECT_EQ(crashed.terminal.cursor().row, handedBack.terminal.cursor().row) << c.reason;
    EXPECT_EQ(crashed.terminal.cursor().column, handedBack.terminal.cursor().column) << c.reason;
  }
}

TEST(Render, SmallerTerminalIsClippedWithoutWrappingOrScrolling) {
  Renderer renderer({20, 60});
  CellGrid grid = filledGrid({'.', 7});
  // Row 20 is the last one this terminal has, and its text runs 20 columns past the edge. Sending
  // column 61 as well would wrap and scroll the screen, and the changing letters would give the
  // shift away.
  for (int column = 1; column <= 80; ++column) {
    grid[19][column - 1] = {static_cast<uint8_t>('a' + column % 26), 0x0A};
  }
  renderer.show(viewOf(grid, 25, 80, true));
  expectShows(renderer.terminal, grid, 20, 60);
  EXPECT_EQ(renderer.terminal.cursor().row, 20);
  EXPECT_EQ(renderer.terminal.cursor().column, 60);
  // The bottom right cell of the terminal is changed alone, the place where one glyph too many
  // would scroll.
  grid[19][59] = {'!', 0x0A};
  grid[0][0] = {'?', 0x0A};
  renderer.show(viewOf(grid, 1, 2, true));
  expectShows(renderer.terminal, grid, 20, 60);
}

TEST(Render, ClearedScreenClearsALargerTerminalOnce) {
  Renderer renderer({30, 100});
  // Both scraps lie outside the 25 by 80 grid, so drawing cells cannot remove them; it takes an
  // erase.
  renderer.terminal.feed("\x1b[28;90Hjunk\x1b[2;95Hzz");
  CellGrid grid = filledGrid({32, 7});
  grid[1][1] = {'H', 15};
  ScreenView view = viewOf(grid);
  view.screenCleared = true;
  renderer.show(view);
  EXPECT_FALSE(renderer.terminal.contains("junk"));
  EXPECT_FALSE(renderer.terminal.contains("zz"));
  expectShows(renderer.terminal, grid);
  EXPECT_EQ(renderer.last.find("\x1b[J"), renderer.last.rfind("\x1b[J"));

  renderer.terminal.feed("\x1b[28;90Hlater");  // not ours to clear again
  grid[1][1] = {'I', 15};
  // The view still says screenCleared, but the clearing was done with the frame before. The
  // changed letter gives this frame something to send, and the text outside the grid must survive
  // it.
  renderer.show(view);
  EXPECT_TRUE(renderer.terminal.contains("later"));
}

TEST(Render, RunsOfBlanksAreErasedWhole) {
  for (TerminalSize size : {TerminalSize{25, 80}, TerminalSize{25, 100}}) {
    Renderer renderer(size);
    CellGrid grid = filledGrid({'x', 0x0C});
    renderer.show(viewOf(grid));
    // With 70 blanks at the start of row 3 and 75 at the end of row 4, 145 cells change in under
    // 40 bytes, so they cannot be sent one by one. The second run uses byte 0, which is drawn as a
    // blank too. expectShows checks the colours of blanks as well.
    std::fill(grid[2].begin(), grid[2].begin() + 70, ScreenCell{32, 0x0C});
    std::fill(grid[3].begin() + 5, grid[3].end(), ScreenCell{0, 0x09});
    renderer.show(viewOf(grid));
    EXPECT_LT(renderer.last.size(), 40u) << renderer.last;
    expectShows(renderer.terminal, grid);
  }
}

TEST(Render, ClearingAFullScreenCostsLittle) {
  Renderer renderer;
  CellGrid grid = filledGrid({'x', 0x0C});
  ScreenView view = viewOf(grid);
  view.screenCleared = true;
  renderer.show(view);
  // Assigned in place, so the view's pointer still leads to the new content. All 2000 cells
  // change, yet the limit below is 40 bytes.
  grid = filledGrid({32, 0x0F});
  const std::string word = "Finished.";
  for (std::size_t i = 0; i < word.size(); ++i) {
    grid[1][1 + i] = {static_cast<uint8_t>(word[i]), 0x0F};
  }
  renderer.show(view);
  EXPECT_LT(renderer.last.size(), 40u) << renderer.last;
  expectShows(renderer.terminal, grid);
}

TEST(Render, ForgettingTheTerminalRepaintsEverything) {
  Renderer renderer;
  CellGrid grid = filledGrid({'#', 0x09});
  renderer.show(viewOf(grid));
  renderer.terminal.feed("\x1b[0m\x1b[2J\x1b[5;5Hnoise");
  // Without this call the renderer would compare the view with its last frame, find nothing
  // changed and leave the noise on the screen.
  forgetShown(renderer.state, {});
  renderer.show(viewOf(grid));
  expectShows(renderer.terminal, grid);
}

// Random screens, each drawn over the one before: the emulator always shows the latest one.
TEST(Render, SuccessiveRandomScreensAreShownExactly) {
  // The fixed seed gives the same screens in every run, so a failing frame can be repeated.
  std::mt19937 random(4);
  for (TerminalSize size : {TerminalSize{25, 80}, TerminalSize{25, 81}, TerminalSize{22, 70}}) {
    Renderer renderer(size);
    CellGrid grid = filledGrid({32, 7});
    ScreenView view = viewOf(grid);
    const uint8_t attributes[] = {0x07, 0x0F, 0x04, 0x8C, 0x09, 0x1E, 0x08, 0x00};
    // Three 32s and the 0 are blanks, four of thirteen entries, so short blank runs arise between
    // the other glyphs.
    const uint8_t glyphs[] = {32, 32, 32, 0, 'a', 'Z', 1, 127, 128, 176, 255, 219, '~'};
    for (int frame = 0; frame < 60; ++frame) {
      int changes = static_cast<int>(random() % 400);
      for (int i = 0; i < changes; ++i) {
        ScreenCell& cell = grid[random() % screenRows][random() % screenColumns];
        cell.glyph = glyphs[random() % std::size(glyphs)];
        cell.attribute = attributes[random() % std::size(attributes)];
      }
      if (frame % 9 == 0) {  // a run of blanks, as clearing and scrolling leave
        ScreenCell blank{32, attributes[random() % std::size(attributes)]};
        auto row = random() % screenRows;
        std::fill(grid[row].begin() + static_cast<long>(random() % 40), grid[row].end(), blank);
      }
      if (frame % 13 == 12) {
        grid = filledGrid({32, attributes[random() % 4]});
        // Set first at frame 12 and not unset again, so later frames of this size carry it too,
        // even when only some of their cells change.
        view.screenCleared = true;
      }
      view.cursorRow = 1 + static_cast<int>(random() % screenRows);
      view.cursorColumn = 1 + static_cast<int>(random() % screenColumns);
      view.cursorVisible = random() % 2 == 0;
      view.cursorShape = random() % 2 ? CursorShape::block : CursorShape::underline;
      renderer.show(view);
      SCOPED_TRACE("frame " + std::to_string(frame) + " size " + std::to_string(size.columns));
      expectShows(renderer.terminal, grid, std::min(size.rows, 25), std::min(size.columns, 80));
      ASSERT_EQ(renderer.terminal.cursor().visible, view.cursorVisible);
      if (view.cursorVisible) {
        // The view's cursor can lie outside the 22 by 70 terminal; row 25 is then expected at row
        // 22. The place of a hidden cursor is not checked.
        ASSERT_EQ(renderer.terminal.cursor().row, std::min(view.cursorRow, size.rows));
        ASSERT_EQ(renderer.terminal.cursor().column, std::min(view.cursorColumn, size.columns));
      }
    }
  }
}

}  // namespace
}  // namespace quill
