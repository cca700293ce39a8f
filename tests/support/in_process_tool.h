// Runs the whole main line in-process, wired as the program wires it, on a given file system (the
// in-memory double, or any host wrapped to fail on demand) and a scripted terminal whose standard
// output is redirected (so every printed text is captured).
#pragma once

#include <cstddef>
#include <string>

#include "errors/ending.h"
#include "errors/error_trap.h"
#include "errors/steps.h"
#include "files/channels.h"
#include "main/main_line.h"
#include "main/program_state.h"
#include "main/wiring.h"
#include "support/fake_file_system.h"
#include "support/scripted_terminal.h"

namespace quill::testing {

struct InProcessRun {
  int exitCode = -1;
  std::string printed;          // standard output
  bool channelsClosed = false;  // no channel was left open at the end of the run
};

// The main line from the step labelled `label` to its end; empty when no step has that label.
inline StepList mainLineFrom(StepLabel label) {
  StepList steps = mainLineSteps();
  for (std::size_t at = 0; at < steps.size(); ++at)
    if (steps[at].label == label) return steps.subspan(at);
  return {};
}

// `keys` are typed at the prompts one after another. Every channel is closed and the run state
// reset afterwards, so runs can follow one another in one process.
inline InProcessRun runToolInProcess(FileSystem& host, const std::string& keys) {
  ScriptedTerminal terminal;
  terminal.outputIsConsole = false;
  terminal.typeText(keys);

  resetRunState();
  resetProgramState();
  wireTool(terminal, host);

  InProcessRun run;
  run.exitCode = runProgram(mainLineSteps());
  run.printed = terminal.standardOutput;
  run.channelsClosed = true;
  for (int16_t n = 1; n <= 255; ++n)
    if (findChannel(n) != nullptr) run.channelsClosed = false;
  closeAllChannels();
  resetRunState();
  return run;
}

}  // namespace quill::testing
