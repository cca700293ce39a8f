// Asks for one file name at (14, 10) on the process's own terminal, as the main line does, and
// prints what was stored on row 20. The tool's own wiring serves it: Ctrl-C at the prompt ends the
// run with a break and the end prompt.
#include <string>

#include "console/line_entry.h"
#include "console/screen.h"
#include "errors/ending.h"
#include "errors/steps.h"
#include "main/wiring.h"
#include "platform/posix_file_system.h"
#include "platform/posix_terminal.h"

namespace {

using namespace quill;

Text storedName = "untouched";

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
  static PosixFileSystem hostFiles;
  wireTool(openPosixTerminal(), hostFiles);
  return runProgram(driverSteps);
}
