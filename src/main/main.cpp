// quillwand: the process-level setup (memory running out, standard streams, signals, the POSIX
// terminal and file system), then the tool wired onto them runs its main line. --help and --version
// print their text and end before the terminal is taken. With file arguments (or a usage error) the
// command line runs instead, with only its own signal handlers. --safe selects the render-safe
// rules in both.
#include <new>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_line.h"
#include "errors/steps.h"
#include "filter/filter.h"
#include "main/main_line.h"
#include "main/usage.h"
#include "main/wiring.h"
#include "platform/memory_running_out.h"
#include "platform/posix_command_line_host.h"
#include "platform/posix_file_system.h"
#include "platform/posix_terminal.h"
#include "platform/signals.h"
#include "platform/standard_streams.h"

int main(int argumentCount, char** arguments) {
  using namespace quill;
  if (!prepareForMemoryRunningOut()) return notEnoughMemoryToStart();
  fillClosedStandardStreams();
  ignoreBrokenPipes();
  const std::vector<std::string_view> given(arguments + 1, arguments + argumentCount);
  const ReadArguments read = readArguments(given);
  if (read.meaning == ArgumentsMeaning::files || read.meaning == ArgumentsMeaning::usageError) {
    installCommandLineSignals();
    PosixCommandLineHost host;
    return runCommandLine(read, host, fastestFilterKernel(processorFilterFeatures()));
  }
  if (read.meaning == ArgumentsMeaning::help || read.meaning == ArgumentsMeaning::version) {
    const CommandLineRequest asked = read.meaning == ArgumentsMeaning::help
                                         ? CommandLineRequest::help
                                         : CommandLineRequest::version;
    // Text that never arrived is no success, as with the transcript of a run.
    return writeWholeToStandardOutput(requestText(asked)) ? 0 : 1;
  }
  if (read.options.safe) useFilterRules(FilterRules::safe);
  // Until the run's errors are wired, a failed allocation has no error to be.
  try {
    installSignalHandlers();
    static PosixFileSystem hostFiles;
    wireTool(openPosixTerminal(), hostFiles);
  } catch (const std::bad_alloc&) {
    return notEnoughMemoryToStart();
  }
  return runProgram(mainLineSteps());
}
