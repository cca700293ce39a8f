// Signals are only recorded by their handlers; the run acts on them at its next wait or step.
// Crash signals restore the terminal with async-signal-safe calls and die with the default action.
#pragma once

#include <csignal>

namespace quill {

// Installs the handlers for SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT and the
// crash signals (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL).
void installSignalHandlers();

// The pending ending signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT), or 0; taking it clears it.
int takeEndingSignal();
// Whether the window was resized (SIGWINCH) / the process was continued (SIGCONT) since the
// last call; taking it clears it.
bool takeResize();
bool takeContinue();
// SIGTSTP was received: the terminal layer hands the terminal back and then stops the process.
bool takeStop();

// Registers the async-signal-safe terminal restore run before a crash signal kills the process.
// The function may only use async-signal-safe calls (write, tcsetattr).
void setCrashRestore(void (*restore)());

// What to do with a pending ending signal: set at the start of the run to the ending of the run
// (signalEnd), so that the host layers need not know the error machinery.
void setEndingSignalAction(void (*action)(int signalNumber));
// If an ending signal is pending, takes it and calls the action. Called between steps and while
// waiting for keys or input; costs one load when none is pending.
extern volatile std::sig_atomic_t pendingEndingSignal;
void actOnPendingEndingSignal();
inline void actOnEndingSignal() {
  if (pendingEndingSignal != 0) actOnPendingEndingSignal();
}

}  // namespace quill
