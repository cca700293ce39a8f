// quillwand: takes over the console, installs the host layers and runs the main line.
#include <csignal>
#include <ctime>
#include <string_view>

#include "console/line_entry.h"
#include "console/screen.h"
#include "errors/ending.h"
#include "errors/steps.h"
#include "files/channels.h"
#include "main/main_line.h"
#include "platform/posix_file_system.h"
#include "platform/posix_terminal.h"
#include "platform/signals.h"

namespace quill {
namespace {

bool bothStreamsAreTheConsole() { return !screen().outputRedirected && !inputRedirected(); }

// The end prompt: a short fixed pause so that a key pressed just before the failure is not taken
// as the answer, then the typed keys are dropped and one key is awaited.
void pauseAndWaitForKey() {
  presentScreen();
  timespec pause{0, 250'000'000};
  while (nanosleep(&pause, &pause) != 0) {
  }
  consoleTerminal().discardTypedKeys();
  consoleTerminal().readKey();
}

void discardTypedKeys() { consoleTerminal().discardTypedKeys(); }

uint8_t readKeyboardByte() {
  for (;;) {
    Key key = consoleTerminal().readKey();
    if (key.name == KeyName::byte) return key.code;
  }
}

// SCRN: bytes through the screen's character rule: 13 to column 1, 10 a newline.
void writeScreenBytes(std::string_view bytes) {
  for (unsigned char byte : bytes) {
    if (byte == 13) {
      screen().cursorColumn = 1;
    } else if (byte == 10) {
      newlineCursor();
    } else {
      writeCell(byte);
    }
  }
}

void writeConsoleBytes(std::string_view bytes) { consoleTerminal().writeStandardOutput(bytes); }

}  // namespace
}  // namespace quill

int main() {
  using namespace quill;
  // Standard output that goes away (a closed pipe) is ignored like any failed write to it.
  std::signal(SIGPIPE, SIG_IGN);
  installSignalHandlers();
  setEndingSignalAction(signalEnd);

  startConsole(openPosixTerminal());
  static PosixFileSystem hostFiles;
  useFileSystem(hostFiles);
  setConsoleDeviceHooks({readKeyboardByte, writeScreenBytes, writeConsoleBytes});
  setEndingHost(
      {writeStandardOutputText, bothStreamsAreTheConsole, pauseAndWaitForKey, discardTypedKeys});
  atEndOfRun(closeAllChannels);
  atHandBack(restoreConsole);
  return runProgram(mainLineSteps());
}
