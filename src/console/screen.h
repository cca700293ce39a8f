// The text screen: an 80 x 25 grid of cells with a cursor, colours, print zones and a scrolling
// window of rows 1 to 24. Pure model; the attached Terminal shows it.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/terminal.h"
#include "values/text.h"

namespace quill {

enum class PrintEnding { newline, none, nextZone };

// Rows 1 to lastWindowRow scroll; a cursor column of pendingWrapColumn means the row is full and
// the next byte goes to the next row.
inline constexpr int lastWindowRow = 24;
inline constexpr int pendingWrapColumn = screenColumns + 1;

struct ScreenState {
  CellGrid cells{};
  uint8_t cursorRow = 1;     // 1 to 25
  uint8_t cursorColumn = 1;  // 1 to 81; 81 = wrap pending
  uint8_t attribute = 7;     // of every byte written; the background is always 0 (black)
  uint8_t fillAttribute = 7;
  bool functionKeyRowShown = false;
  bool cursorVisible = false;
  CursorShape cursorShape = CursorShape::underline;
  bool outputRedirected = false;
  uint8_t outputColumn = 1;
};

// The console's single state.
ScreenState& screen();

// Takes over `terminal` (never null: a terminal that draws nothing serves when both streams are
// redirected) and sets the start state. Run once before the main line.
void startConsole(Terminal& terminal);
Terminal& consoleTerminal();
// Hands the console back; the last screen stays.
void restoreConsole();

void clearScreen();
void locate(int16_t row, int16_t column);  // raises 5 out of range, changing nothing
void setColor(int16_t foreground);         // raises 5 out of range, changing nothing
void printText(std::string_view text, PrintEnding ending);
void printNumber(int16_t value, PrintEnding ending);
void printNumber(Single value, PrintEnding ending);
void beep();

// The character rule and the newline rule, shared with line entry.
void writeCell(uint8_t byte);
void newlineCursor();

// Bytes that printing and line entry's prompt would show: to the screen, or to standard output
// (counting outputColumn) while output is redirected.
void outputBytes(std::string_view bytes);
void outputNewline();

// Switches the function-key row on row 25 and draws or blanks it at once.
void setFunctionKeyRow(bool shown);

// How far a long filter has come, on row 25 in colour 7 over what the row shows: drawn and shown
// at once, leaving the cursor and the colours as they are; a console whose output is redirected
// shows none. clearProgressRow puts back the row it covered. clearScreen removes it with the rest
// of the screen, and the bytes of an ending (writeStandardOutputText) and restoreConsole take it
// away before they show anything.
void showProgressRow(std::string_view text);
void clearProgressRow();

// The console's character rule, what SCRN: writes with: 13 moves to column 1, 10 makes a
// newline (scrolling at the bottom), every other byte is a cell.
void writeScreenBytes(std::string_view bytes);

// Standard-output bytes of the fatal report, the end prompt and "*Break*": written to standard
// output, and acted out on the model as a teletype when standard output is the screen (the
// character rule, with 7 ringing the bell).
void writeStandardOutputText(std::string_view bytes);

// Hands the current screen to the terminal (before a key wait, a bell and at the end).
void presentScreen();
// Writes the held transcript of redirected output now (presentScreen and every ending do).
void writeHeldTranscript();
// Whether some of the transcript of redirected output never reached it (the host refused it).
bool standardOutputLost();

}  // namespace quill
