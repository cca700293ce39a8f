#include "platform/signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <type_traits>

#include "gathering/gathered_files.h"
#include "host/run_hooks.h"
#include "platform/progress_clock.h"
#include "platform/standard_streams.h"

namespace quill {

static_assert(std::is_same_v<std::sig_atomic_t, HostEventFlag>,
              "the run's hooks read the flag as the integer a signal handler may write");
volatile HostEventFlag signalsWaiting = 0;

namespace {

volatile std::sig_atomic_t pendingEndingSignal = 0;
volatile std::sig_atomic_t resizePending = 0;
volatile std::sig_atomic_t continuePending = 0;
volatile std::sig_atomic_t stopPending = 0;
volatile std::sig_atomic_t keysPending = 0;
void (*volatile crashRestore)() = nullptr;
bool (*terminalSignalAction)() = nullptr;

constexpr int endingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int terminalSignals[] = {SIGWINCH, SIGTSTP, SIGCONT, keysArrivedSignal};
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
// The other signals whose default action ends the process (SIGPIPE is ignored, SIGXFSZ too).
constexpr int otherEndingDefaults[] = {
    SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGTRAP, SIGSYS, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

extern "C" void recordEndingSignal(int signalNumber) {
  if (pendingEndingSignal == 0) pendingEndingSignal = signalNumber;
  signalsWaiting = 1;
}

extern "C" void recordTerminalSignal(int signalNumber) {
  if (signalNumber == SIGWINCH) resizePending = 1;
  if (signalNumber == SIGCONT) continuePending = 1;
  if (signalNumber == SIGTSTP) stopPending = 1;
  if (signalNumber == keysArrivedSignal) keysPending = 1;
  signalsWaiting = 1;
}

// Installed with SA_RESETHAND and SA_NODEFER: the raise below meets the default action and the
// process dies by the signal it received.
extern "C" void restoreAndDie(int signalNumber) {
  restoreAsOnCrash();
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
  // No SA_RESTART: a blocked read, write or poll returns with EINTR so the run can act at once.
  for (int signalNumber : endingSignals) install(signalNumber, recordEndingSignal, 0);
  for (int signalNumber : terminalSignals) install(signalNumber, recordTerminalSignal, 0);
  for (int signalNumber : crashSignals)
    install(signalNumber, restoreAndDie, SA_RESETHAND | SA_NODEFER);
  for (int signalNumber : otherEndingDefaults)
    install(signalNumber, restoreAndDie, SA_RESETHAND | SA_NODEFER);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    install(signalNumber, restoreAndDie, SA_RESETHAND | SA_NODEFER);
  install(SIGXFSZ, SIG_IGN, 0);
}

int takeEndingSignal() {
  int signalNumber = pendingEndingSignal;
  pendingEndingSignal = 0;
  return signalNumber;
}

bool endingSignalPending() { return pendingEndingSignal != 0; }

void endAsOnSignal(int signalNumber) {
  // Recorded with the ending signals blocked, so that one arriving meanwhile cannot overwrite the
  // record half-way: the first ending recorded is the one acted on.
  sigset_t endings;
  sigemptyset(&endings);
  for (int ending : endingSignals) sigaddset(&endings, ending);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &endings, &previous);
  recordEndingSignal(signalNumber);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  actOnWaitingSignals();
}

void endAsOnHangUp() { endAsOnSignal(SIGHUP); }

bool takeResize() { return take(resizePending); }
bool takeContinue() { return take(continuePending); }
bool takeKeysArrived() { return take(keysPending); }
bool takeStop() { return take(stopPending); }

void setCrashRestore(void (*restore)()) { crashRestore = restore; }

void restoreAsOnCrash() {
  writeHeldTranscriptNow();
  gathered::writeAllHeldOnCrash();
  void (*restore)() = crashRestore;
  if (restore) restore();
}

void setTerminalSignalAction(bool (*action)()) { terminalSignalAction = action; }

sigset_t signalsActedOn() {
  sigset_t recorded;
  sigemptyset(&recorded);
  for (int signalNumber : endingSignals) sigaddset(&recorded, signalNumber);
  for (int signalNumber : terminalSignals) sigaddset(&recorded, signalNumber);
  return recorded;
}

bool waitUntilReady(int fd, bool forWriting, void (*beforeWaiting)()) {
  const sigset_t recorded = signalsActedOn();
  // First asked without waiting: only a transfer that would wait writes out what is gathered
  // before it (a device that always has data, /dev/zero, is read a byte a request).
  bool written = false;
  const timespec now{0, 0};
  const timespec progressTick{0, progressEveryMs * 1'000'000};
  for (;;) {
    // Blocked while the flag is tested; the wait unblocks them, so none slips in between.
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &recorded, &previous);
    if (signalsWaiting != 0) {
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      // While the filter's progress shows, the run's own handler acts on the signals, so that an
      // update that fell due in the wait is drawn too.
      if (progress_detail::clockRunning) {
        runHooks().actOnHostEvents();
      } else {
        actOnWaitingSignals();
      }
      continue;
    }
    // A wait while the progress shows wakes at each of its updates: an idle input still shows
    // how far the filter has come.
    pollfd wanted{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    const timespec* limit = !written                        ? &now
                            : progress_detail::clockRunning ? &progressTick
                                                            : nullptr;
    int ready = ppoll(&wanted, 1, limit, &previous);
    int waitError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (ready > 0) return true;
    if (ready == 0 && written) {
      noteHostTransfer();
      continue;
    }
    if (ready == 0) {
      if (beforeWaiting != nullptr) {
        beforeWaiting();
      } else {
        gathered::writeAllHeld();
      }
      written = true;
      continue;
    }
    if (ready < 0 && waitError == EINTR) continue;
    return false;
  }
}

void actOnWaitingSignals() {
  // Cleared first: a signal that comes while these are acted upon sets it again.
  signalsWaiting = 0;
  // Whatever may be seen next (a stop, the ending, the break) comes after the output is written.
  gathered::writeAllHeld();
  if (int signalNumber = takeEndingSignal(); signalNumber != 0)
    runHooks().endOnSignal(signalNumber);
  if (terminalSignalAction) {
    if (terminalSignalAction()) runHooks().breakFromKeyboard();
  } else {
    // Nobody holds the terminal: a stop request stops the process as the default would.
    if (take(stopPending)) raise(SIGSTOP);
    take(continuePending);
    take(keysPending);
    take(resizePending);
  }
}

}  // namespace quill
