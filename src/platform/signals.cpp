#include "platform/signals.h"

#include <signal.h>

#include "platform/transcript.h"

namespace quill {

volatile std::sig_atomic_t pendingEndingSignal = 0;

namespace {

volatile std::sig_atomic_t resizePending = 0;
volatile std::sig_atomic_t continuePending = 0;
volatile std::sig_atomic_t stopPending = 0;
void (*volatile crashRestore)() = nullptr;
void (*endingSignalAction)(int) = nullptr;

constexpr int endingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int terminalSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

extern "C" void recordEndingSignal(int signalNumber) {
  if (pendingEndingSignal == 0) pendingEndingSignal = signalNumber;
}

extern "C" void recordTerminalSignal(int signalNumber) {
  if (signalNumber == SIGWINCH) resizePending = 1;
  if (signalNumber == SIGCONT) continuePending = 1;
  if (signalNumber == SIGTSTP) stopPending = 1;
}

// Installed with SA_RESETHAND and SA_NODEFER: the raise below meets the default action and the
// process dies by the signal it received.
extern "C" void restoreAndDie(int signalNumber) {
  writeHeldTranscriptNow();
  void (*restore)() = crashRestore;
  if (restore) restore();
  raise(signalNumber);
}

void install(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, nullptr);
}

bool take(volatile std::sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}

}  // namespace

void installSignalHandlers() {
  // No SA_RESTART: a blocked read or poll returns with EINTR so the run can act at once.
  for (int signalNumber : endingSignals) install(signalNumber, recordEndingSignal, 0);
  for (int signalNumber : terminalSignals) install(signalNumber, recordTerminalSignal, 0);
  for (int signalNumber : crashSignals)
    install(signalNumber, restoreAndDie, SA_RESETHAND | SA_NODEFER);
}

int takeEndingSignal() {
  int signalNumber = pendingEndingSignal;
  pendingEndingSignal = 0;
  return signalNumber;
}

bool takeResize() { return take(resizePending); }
bool takeContinue() { return take(continuePending); }
bool takeStop() { return take(stopPending); }

void setCrashRestore(void (*restore)()) { crashRestore = restore; }

void setEndingSignalAction(void (*action)(int signalNumber)) { endingSignalAction = action; }

void actOnPendingEndingSignal() {
  int signalNumber = takeEndingSignal();
  if (signalNumber != 0 && endingSignalAction) endingSignalAction(signalNumber);
}

}  // namespace quill
