// The console's seam to the host: a grid to show, keys to read, and the standard streams.
// One POSIX implementation (posix_terminal.h); tests use a scripted double.
//
// May end the run: a call marked so waits, and while it waits it acts on what the host records
// through the run's hooks: an ending signal ends the run there (the keyboard's terminal gone
// does too, through keyboardGone), and the call does not return; a stop request hands the
// terminal back and stops the process meanwhile. The ending leaves the call by throwing RunEnded
// (errors/ending.h), or, when the run is already ending, an exception of the ending's own. An
// implementation lets every exception a hook throws pass unchanged: it may put its own state in
// order and rethrow, never catch one and go on. Every other call returns.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quill {

inline constexpr int screenRows = 25;
inline constexpr int screenColumns = 80;

// One character cell: the byte shown and its PC attribute
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct ScreenCell {
  uint8_t glyph = 32;
  uint8_t attribute = 7;
  friend bool operator==(ScreenCell, ScreenCell) = default;
};
using ScreenRow = std::array<ScreenCell, screenColumns>;
using CellGrid = std::array<ScreenRow, screenRows>;  // [row - 1][column - 1]

enum class CursorShape : uint8_t { underline, block };

// What the terminal must show: the cells and the cursor (row 1-25, column 1-80).
struct ScreenView {
  const CellGrid* cells = nullptr;
  int cursorRow = 1;
  int cursorColumn = 1;
  bool cursorVisible = false;
  CursorShape cursorShape = CursorShape::underline;
  // The grid has been cleared at least once: from then on the terminal may also clear what lies
  // outside the 80 x 25 area (a larger window).
  bool screenCleared = false;
};

// A key as line entry sees it. Keys that have a byte code in the PC key table (Enter 13,
// Ctrl-C 3, Tab 9, typed bytes ...) arrive as `byte` with that code; the rest by name.
enum class KeyName : uint8_t {
  byte,
  up,
  down,
  left,
  right,
  home,
  end,
  insert,
  del,
  pageUp,
  pageDown,
  ctrlLeft,
  ctrlRight,
  ctrlEnd,
  ctrlHome,
  ctrlPageUp,
  ctrlPageDown,
  function,          // F1 to F12, number in `code`
  modifiedFunction,  // F1 to F12 with Shift, Ctrl or Alt
  shiftTab,
  alt,  // Alt with a letter or digit, the key in `code`
  ctrlPrintScreen,
};
struct Key {
  KeyName name = KeyName::byte;
  uint8_t code = 0;
  friend bool operator==(Key, Key) = default;
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Whether each standard stream is the console terminal; fixed at start.
  virtual bool standardInputIsConsole() = 0;
  virtual bool standardOutputIsConsole() = 0;

  // Makes the terminal show `view`, sending only what changed, in one write.
  virtual void present(const ScreenView& view) = 0;
  // Sounds the bell once.
  virtual void bell() = 0;

  // Keys from the keyboard (the terminal in raw mode). keyWaiting never waits; readKey waits
  // for a key and may end the run. Ctrl-C is a key to readKey like any other.
  virtual bool keyWaiting() = 0;
  virtual Key readKey() = 0;
  virtual void discardTypedKeys() = 0;

  // Waits `milliseconds` without reading keys: keys typed meanwhile stay typed. A terminal that
  // shows nothing has nothing to wait for and goes on at once.
  virtual void pause(int milliseconds) { (void)milliseconds; }

  // Raw bytes to and from the standard streams. readStandardInput waits for a byte and may end
  // the run; it gives -1 at the end.
  virtual void writeStandardOutput(std::string_view bytes) = 0;
  virtual int readStandardInput() = 0;
  // Redirected standard output, held to go out in one piece: appends `bytes` to what is held, or
  // gives false (nothing held) when they do not fit. writeHeldStandardOutput writes what is held
  // in one write; the host also writes it when the process crashes or exits. A terminal that
  // holds nothing gives false, and each piece is written on its own.
  virtual bool holdStandardOutput(std::string_view bytes) {
    (void)bytes;
    return false;
  }
  virtual void writeHeldStandardOutput() {}
  // True once the host has refused a write to redirected standard output (a full disk, a pipe
  // whose reader has gone). The run goes on without those bytes; only its exit code tells.
  virtual bool standardOutputLost() { return false; }

  // Hands the terminal back (settings saved at start, cursor shown) and takes it again.
  virtual void handBack(const ScreenView& finalView) = 0;
};

}  // namespace quill
