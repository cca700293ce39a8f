// quillwand: the process-level setup (standard streams, signals, the POSIX terminal and file
// system), then the tool wired onto them runs its main line. --help and --version print their
// text and end before the terminal is taken; --safe selects the render-safe rules.
#include "errors/steps.h"
#include "filter/filter.h"
#include "main/main_line.h"
#include "main/usage.h"
#include "main/wiring.h"
#include "platform/posix_file_system.h"
#include "platform/posix_terminal.h"
#include "platform/signals.h"
#include "platform/standard_streams.h"

int main(int argumentCount, char** arguments) {
  using namespace quill;
  fillClosedStandardStreams();
  ignoreBrokenPipes();
  if (CommandLineRequest request = commandLineRequest(argumentCount, arguments);
      request != CommandLineRequest::run) {
    // Text that never arrived is no success, as with the transcript of a run.
    return writeWholeToStandardOutput(requestText(request)) ? 0 : 1;
  }
  if (safeRulesAsked(argumentCount, arguments)) useFilterRules(FilterRules::safe);
  installSignalHandlers();
  static PosixFileSystem hostFiles;
  wireTool(openPosixTerminal(), hostFiles);
  return runProgram(mainLineSteps());
}
