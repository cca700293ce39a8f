// Every way a run ends: the end-of-run and hand-back lists, the end prompt and the exit code.
#pragma once

#include <string_view>

namespace quill {

// Thrown when the run is over; runProgram catches it and returns the exit code.
struct RunEnded {
  int exitCode;
};

using EndAction = void (*)();
void atEndOfRun(EndAction action);  // e.g. closeAllChannels
void atHandBack(EndAction action);  // e.g. restoreConsole

// Exit 0 when called from the main line (the finished run), 1 from inside the trap routine
// (the quit and unrecoverable paths). A run that would end with 0 ends with 1 when the host
// refused some of its redirected standard output.
[[noreturn]] void endRun();
[[noreturn]] void breakRun();                   // Ctrl-C at a prompt: "*Break*", exit 130
[[noreturn]] void fatalReport();                // the report line, exit 1
[[noreturn]] void endOfProgram();               // a list ran past its end; 19 inside the trap
[[noreturn]] void signalEnd(int signalNumber);  // SIGTERM and friends: exit 128 + signal

}  // namespace quill
