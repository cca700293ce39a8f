// Runs a script of console operations on the process's real terminal, for the end-to-end tests.
// Each argument is a word of the script:
//   clear | locate R C | color N | text T ENDING | int N ENDING | single X ENDING
//   bytes B,B,...      writeCell of each byte      | lines N   N numbered lines, each a newline
//   beep | present | fkeys on|off | stdout T      (standard-output bytes of the ending)
//   wait               present, then wait for a key with the cursor hidden
//   key underline|block  show the cursor, wait for a key, print "key <name> <code>" on a row
//   crash              a segmentation fault     | exit N   restore the console, exit with N
// ENDING is newline, none or zone. T may hold \xNN escapes. The script ends by restoring the
// console and exiting 0. The tool's own wiring serves it, so an ending signal ends it as it ends
// the tool's run: the console restored, exit 128 + the signal. Only a keyboard that is gone types
// Ctrl-C instead of ending as a hang-up, so that a script reading past redirected input goes on.
#include <signal.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "errors/ending.h"
#include "errors/errors.h"
#include "host/run_hooks.h"
#include "main/wiring.h"
#include "platform/posix_file_system.h"
#include "platform/posix_terminal.h"
#include "platform/signals.h"

namespace {

using namespace quill;

struct DriverEnded {
  int exitCode;
};

std::string unescape(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

PrintEnding endingOf(std::string_view word) {
  if (word == "none") return PrintEnding::none;
  if (word == "zone") return PrintEnding::nextZone;
  return PrintEnding::newline;
}

Key waitForKey(bool showCursor, CursorShape shape) {
  screen().cursorVisible = showCursor;
  screen().cursorShape = shape;
  presentScreen();
  Key key = consoleTerminal().readKey();
  screen().cursorVisible = false;
  return key;
}

void run(int argc, char** argv) {
  int i = 1;
  auto next = [&]() -> std::string {
    if (i >= argc) std::exit(2);
    return argv[i++];
  };
  auto number = [&]() { return static_cast<int16_t>(std::stoi(next())); };
  while (i < argc) {
    std::string word = next();
    if (word == "clear") {
      clearScreen();
    } else if (word == "locate") {
      int16_t row = number();
      locate(row, number());
    } else if (word == "color") {
      setColor(number());
    } else if (word == "text") {
      std::string text = unescape(next());
      printText(text, endingOf(next()));
    } else if (word == "int") {
      int16_t value = number();
      printNumber(value, endingOf(next()));
    } else if (word == "single") {
      Single value = std::stof(next());
      printNumber(value, endingOf(next()));
    } else if (word == "bytes") {
      std::string list = next();
      for (std::size_t at = 0; at < list.size();) {
        std::size_t used = 0;
        writeCell(static_cast<uint8_t>(std::stoi(list.substr(at), &used)));
        at += used + 1;
      }
    } else if (word == "lines") {
      int count = number();
      for (int line = 1; line <= count; ++line) {
        printText("line " + std::to_string(line), PrintEnding::newline);
      }
    } else if (word == "beep") {
      beep();
    } else if (word == "present") {
      presentScreen();
    } else if (word == "fkeys") {
      setFunctionKeyRow(next() == "on");
    } else if (word == "stdout") {
      writeStandardOutputText(unescape(next()));
    } else if (word == "wait") {
      waitForKey(false, CursorShape::underline);
    } else if (word == "key") {
      CursorShape shape = next() == "block" ? CursorShape::block : CursorShape::underline;
      Key key = waitForKey(true, shape);
      printText(
          "key " + std::to_string(static_cast<int>(key.name)) + " " + std::to_string(key.code),
          PrintEnding::newline);
    } else if (word == "crash") {
      presentScreen();
      raise(SIGSEGV);
    } else if (word == "exit") {
      throw DriverEnded{number()};
    } else {
      std::exit(2);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  installSignalHandlers();
  static PosixFileSystem hostFiles;
  wireTool(openPosixTerminal(), hostFiles);
  RunHooks hooks = runHooks();
  hooks.keyboardGone = nullptr;  // left to the default, which types Ctrl-C
  setRunHooks(hooks);
  int exitCode = 0;
  try {
    run(argc, argv);
  } catch (const RunEnded& ended) {
    return ended.exitCode;  // the run's ending has handed the console back
  } catch (const DriverEnded& ended) {
    exitCode = ended.exitCode;
  } catch (const RunTimeError& error) {
    writeStandardOutputText("error " + std::to_string(error.number));
    exitCode = 3;
  }
  restoreConsole();
  return exitCode;
}
