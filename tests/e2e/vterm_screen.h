// A terminal emulator in memory (libvterm): feed it the bytes a program writes, then read back
// what a user would see: cell glyphs and colours, the cursor, the bells.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace quill::testing {

enum class CursorLookShape { block, underline, bar };

struct CursorLook {
  int row = 1;  // 1-based
  int column = 1;
  bool visible = true;
  CursorLookShape shape = CursorLookShape::block;
  bool blinking = true;
};

// What one cell shows. Colours are palette indexes 0-15 (ANSI order: 1 red, 4 blue, 9 bright
// red ...), -1 for the terminal's default colour.
struct CellLook {
  std::string glyph;  // UTF-8; an empty or erased cell reads as " "
  char32_t codePoint = U' ';
  int foreground = -1;
  int background = -1;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
  bool underline = false;
};

// The palette index a PC colour 0-15 is drawn with (PC 1 blue is ANSI 4, PC 12 light red is 9).
int ansiIndexOfPcColour(int pcColour);

class VtermScreen {
 public:
  VtermScreen(int rows, int columns);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes);
  // What the emulator answers (to queries such as a cursor position report); taking clears it.
  std::string takeAnswers();
  void resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // The glyphs of a row (1-based), one per cell, as UTF-8.
  std::string rowText(int row) const;
  // Every row, joined with newlines: for failure messages.
  std::string text() const;
  bool contains(std::string_view text) const;
  CellLook cell(int row, int column) const;
  CursorLook cursor() const;
  int bells() const { return bells_; }

 private:
  static int onProperty(int prop, void* value, void* user);
  static int onBell(void* user);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int columns_;
  bool cursorVisible_ = true;
  int cursorShape_ = 1;
  bool cursorBlink_ = true;
  int bells_ = 0;
};

}  // namespace quill::testing
