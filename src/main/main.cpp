// quillwand: the process-level setup (standard streams, signals, the POSIX terminal and file
// system), then the tool wired onto them runs its main line.
#include "errors/steps.h"
#include "main/main_line.h"
#include "main/wiring.h"
#include "platform/posix_file_system.h"
#include "platform/posix_terminal.h"
#include "platform/signals.h"
#include "platform/standard_streams.h"

int main() {
  using namespace quill;
  fillClosedStandardStreams();
  ignoreBrokenPipes();
  installSignalHandlers();
  static PosixFileSystem hostFiles;
  wireTool(openPosixTerminal(), hostFiles);
  return runProgram(mainLineSteps());
}
