// Asks for one file name at (14, 10) on the process's own terminal, as the main line does, and
// prints what was stored on row 20. Ctrl-C at the prompt ends the run with a break.
#include <string>

#include "console/line_entry.h"
#include "console/screen.h"
#include "errors/ending.h"
#include "errors/steps.h"
#include "host/run_hooks.h"
#include "platform/posix_terminal.h"
#include "platform/signals.h"

namespace {

using namespace quill;

Text storedName = "untouched";

bool bothConsole() {
  return consoleTerminal().standardInputIsConsole() && consoleTerminal().standardOutputIsConsole();
}
void discardAndWaitForKey() {
  consoleTerminal().discardTypedKeys();
  presentScreen();
  consoleTerminal().readKey();
}
void discardTypedKeys() { consoleTerminal().discardTypedKeys(); }

void clearStep() { clearScreen(); }
void askStep() {
  locate(14, 10);
  promptLine("Which HTML file", true, storedName);
}
void showStep() {
  locate(20, 1);
  printText("stored [" + storedName + "]", PrintEnding::newline);
}
void endStep() { endRun(); }

const Step driverSteps[] = {
    {{1, 0}, clearStep},
    {{2, 0}, askStep},
    {{3, 0}, showStep},
    {{4, 0}, endStep},
};

}  // namespace

int main() {
  startConsole(openPosixTerminal());
  RunHooks hooks;
  hooks.hostEventsWaiting = &signalsWaiting;
  hooks.actOnHostEvents = actOnWaitingSignals;
  hooks.writeStandardOutput = writeStandardOutputText;
  hooks.bothConsole = bothConsole;
  hooks.discardAndWaitForKey = discardAndWaitForKey;
  hooks.discardTypedKeys = discardTypedKeys;
  setRunHooks(hooks);
  atHandBack(restoreConsole);
  return runProgram(driverSteps);
}
