// Counts the bytes the screen sends to the terminal: (a) the intro screen drawn after
// clearScreen, (b) one typed character at a prompt, (c) 1,000 printed lines that scroll the
// window before the next key wait. Prints each figure with its target; exit 1 if one is missed.
#include <cstdio>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "support/tool_screens.h"
#include "terminal/render.h"

namespace {

using namespace quill;

// A terminal that renders like the real one and counts what it would write.
struct CountingTerminal final : Terminal {
  RenderState state;
  std::size_t lastPresentBytes = 0;

  CountingTerminal() { forgetShown(state, {}); }
  bool standardInputIsConsole() override { return true; }
  bool standardOutputIsConsole() override { return true; }
  void present(const ScreenView& view) override {
    std::string out;
    renderView(state, view, out);
    lastPresentBytes = out.size();
  }
  void bell() override {}
  bool keyWaiting() override { return false; }
  Key readKey() override { return Key{KeyName::byte, 13}; }
  void discardTypedKeys() override {}
  void writeStandardOutput(std::string_view) override {}
  int readStandardInput() override { return -1; }
  void handBack(const ScreenView&) override {}
};

// The line entry's wait for a key: the cursor shown as an underline, then the screen presented.
std::size_t presentForKeyWait(CountingTerminal& terminal) {
  screen().cursorVisible = true;
  screen().cursorShape = CursorShape::underline;
  presentScreen();
  screen().cursorVisible = false;
  return terminal.lastPresentBytes;
}

bool report(const char* what, std::size_t bytes, std::size_t target, const std::string& rule) {
  bool met = bytes <= target;
  std::printf("%-52s %6zu bytes   target <= %zu (%s)   %s\n", what, bytes, target, rule.c_str(),
              met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main() {
  CountingTerminal terminal;
  startConsole(terminal);

  // (a) The intro screen up to the first prompt's key wait.
  clearScreen();
  std::size_t textBytes = 0;
  std::size_t colourBytes = 0;
  // The intro screen as the tests watch it, the first prompt last, as line entry writes it.
  for (const quill::testing::ScreenLine& line : quill::testing::introLines) {
    setColor(line.colour);
    locate(line.row, line.column);
    if (line.row == 14) {
      outputBytes(line.text);
    } else {
      printText(line.text, PrintEnding::newline);
    }
    textBytes += line.text.size();
  }
  // The colour changes in reading order (top to bottom): 8, 7, 15, 4, each as a full
  // foreground-and-background sequence.
  for (std::string_view sequence : {"\x1b[90;40m", "\x1b[37;40m", "\x1b[97;40m", "\x1b[31;40m"}) {
    colourBytes += sequence.size();
  }
  std::size_t intro = presentForKeyWait(terminal);

  // (b) One typed character echoed at the prompt.
  writeCell('p');
  std::size_t typed = presentForKeyWait(terminal);

  // (c) 1,000 lines that scroll the window, then the next key wait.
  newlineCursor();
  for (int line = 1; line <= 1000; ++line) {
    printText("line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog",
              PrintEnding::newline);
  }
  std::size_t scrolled = presentForKeyWait(terminal);

  // One full repaint of that last grid on a terminal whose content is unknown.
  RenderState fresh;
  forgetShown(fresh, {});
  ScreenView view;
  view.cells = &screen().cells;
  view.cursorRow = screen().cursorRow;
  view.cursorColumn = screen().cursorColumn;
  view.cursorVisible = true;
  std::string repaint;
  renderView(fresh, view, repaint);

  std::printf("screen_bench: bytes written to the terminal\n");
  bool met = true;
  met &= report("(a) intro screen after clearScreen", intro, 2 * (textBytes + colourBytes),
                "2 x (" + std::to_string(textBytes) + " text + " + std::to_string(colourBytes) +
                    " colour bytes)");
  met &= report("(b) one typed character at a prompt", typed, 32, "fixed");
  met &= report("(c) 1,000 scrolling lines before the next key wait", scrolled, repaint.size(),
                "one full repaint");
  return met ? 0 : 1;
}
