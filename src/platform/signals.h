// Signals are only recorded by their handlers; the run acts on them at its next wait, between
// steps, between the filter's blocks, and when a blocking read or write is interrupted.
// Crash signals, and every other signal whose default action ends the process, restore the
// terminal with async-signal-safe calls and die with the default action. SIGXFSZ is ignored: a
// write past the file-size limit fails like a write onto a full disk.
#pragma once

#include <signal.h>

#include <csignal>

#include "host/run_hooks.h"

namespace quill {

// Installs the handlers for SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT, the
// keyboard signal (keysArrivedSignal), the crash signals and the other ending defaults.
void installSignalHandlers();

// The signal the terminal layer asks the host to send when keys arrive while the run is busy
// elsewhere. Its default action is to ignore it, so that any other process that receives it
// (the terminal's whole foreground group, for the moment the request is being set up) is unharmed.
inline constexpr int keysArrivedSignal = SIGURG;

// The pending ending signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT), or 0; taking it clears it.
int takeEndingSignal();
// Whether an ending signal is pending; leaves it pending.
bool endingSignalPending();
// Ends the run as the ending signal `signalNumber` would, for an ending the host reports without
// a signal (the keyboard's terminal is gone: a hang-up). An ending signal already pending comes
// first. Returns only when the run's hooks wire no ending (endOnSignal left at its default).
void endAsOnSignal(int signalNumber);
// The same for a hang-up (SIGHUP).
void endAsOnHangUp();
// Whether the window was resized (SIGWINCH) / the process was continued (SIGCONT) / keys
// arrived (keysArrivedSignal) since the last call; taking it clears it.
bool takeResize();
bool takeContinue();
bool takeKeysArrived();
// SIGTSTP was received: the terminal layer hands the terminal back and then stops the process.
bool takeStop();

// Registers the async-signal-safe terminal restore run before a fatal signal kills the process.
// The function may only use async-signal-safe calls (write, tcsetattr, fcntl).
void setCrashRestore(void (*restore)());
// What a fatal signal does before it kills the process: the held transcript and outputs are
// written and the terminal restored, with async-signal-safe calls only.
void restoreAsOnCrash();

// What the terminal layer does, outside its own waits, with a stop, a continue or keys that
// arrived: hand the terminal back and stop, take it again, read the keys into the type-ahead.
// It gives true when Ctrl-C was among the keys; the run's breakFromKeyboard hook then acts.
void setTerminalSignalAction(bool (*action)());

// Set by every handler whose signal the run acts on; cleared when they are acted upon.
extern volatile HostEventFlag signalsWaiting;
void actOnWaitingSignals();
// If a signal waits, acts on it: an ending signal or Ctrl-C ends the run (and does not return),
// a stop request stops the process until it is continued. Called between steps, between the
// filter's blocks, after an interrupted read or write, and while waiting for keys or input; costs
// one load when nothing happened.
inline void actOnEndingSignal() {
  if (signalsWaiting != 0) actOnWaitingSignals();
}

// The signals whose handlers only record them for the run to act on (the ending signals, the
// terminal's and keysArrivedSignal): blocked around a test of what they recorded, so that none
// slips in between the test and a wait.
sigset_t signalsActedOn();

// Waits until `fd` is ready for reading (or writing), acting on every signal that arrives
// meanwhile, also one that comes just before the wait begins (a plain blocking read would sleep
// through it). False when the descriptor cannot be waited for; the transfer then goes ahead.
// Only when it would wait, `beforeWaiting` runs first (by default: what is gathered is written
// out, as far as the host takes it at once).
bool waitUntilReady(int fd, bool forWriting, void (*beforeWaiting)() = nullptr);

}  // namespace quill
