// A small program that runs one scripted step list through the real step machinery, so that the
// tests can check how a real process ends: its exit code and the bytes on standard output.
// Usage: ending_driver <scenario> [signal number]
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "errors/ending.h"
#include "errors/errors.h"
#include "errors/steps.h"
#include "host/run_hooks.h"
#include "platform/signals.h"

namespace {

using namespace quill;

// Unbuffered, so these bytes are already out when a signal kills the process. A failed write
// leaves through _Exit with 120 and skips the end lists, so it does not pass for a scenario's own
// ending.
void out(std::string_view bytes) {
  if (::write(1, bytes.data(), bytes.size()) < 0) std::_Exit(120);
}
void err(std::string_view bytes) {
  if (::write(2, bytes.data(), bytes.size()) < 0) std::_Exit(121);
}

bool bothConsole() { return isatty(0) && isatty(1); }
void discardAndWaitForKey() {
  tcflush(0, TCIFLUSH);
  // Comes after the flush: the test types its key on reading this line, so a key sent then is not
  // thrown away.
  err("waiting-for-key\n");
  char key = 0;
  for (;;) {
    ssize_t got = ::read(0, &key, 1);
    // A key, end of input or a real error ends the wait. Only a read interrupted by a signal goes
    // round again, after the signal has had its chance to end the run.
    if (got >= 0 || errno != EINTR) return;
    actOnEndingSignal();
  }
}

void endOfRunMarker() { out("[end-of-run]"); }
void handBackMarker() { out("[hand-back]"); }

// Closing the channels when one output channel's last block cannot be written: the rest are
// closed, then the failure is raised. Run a second time, it would show.
int closeAttempts = 0;
void closeFailingChannel() {
  if (++closeAttempts > 1) out("[closed again]");
  out("[close fails]");
  raiseError(61);
}
void closeOtherChannel() { out("[other closed]"); }

// Set from the second argument before the run starts. It stays 0 without one, and raise(0) sends
// no signal.
int crashSignal = 0;
void crashRestoreMarker() {
  // Calls write alone, which may be used in a signal handler. sizeof counts the closing null, so
  // 11 - 1 = 10 bytes go out.
  constexpr char restored[] = "[restored]";
  ssize_t ignored = ::write(1, restored, sizeof restored - 1);
  (void)ignored;
}

void printRun() { out("run;"); }
void printTrap() { out("trap;"); }
void printTyped() { out("typed"); }
void raise53() { raiseError(53); }
void raise61() { raiseError(61); }
void raise62() { raiseError(62); }
void endRunStep() { endRun(); }
void breakStep() { breakRun(); }
void announceReady() { err("ready\n"); }
// Sleeps for up to 20 ms and then names itself as the next step, so the list never reaches its end
// and the run keeps passing the gap between steps, where waiting signals are acted on.
void idle() {
  poll(nullptr, 0, 20);
  continueWith(StepLabel{2, 0});
}
void crash() { std::raise(crashSignal); }

constexpr Step quitTrap[] = {{{1, 0}, printTrap}, {{2, 0}, endRunStep}};
constexpr Step failingTrap[] = {{{1, 0}, printTrap}, {{2, 0}, raise61}};
// With no second step to resume or end the run, this trap runs past its end.
constexpr Step openEndedTrap[] = {{{1, 0}, printTrap}};
void armQuitTrap() { armTrap(quitTrap); }
void armFailingTrap() { armTrap(failingTrap); }
void armOpenEndedTrap() { armTrap(openEndedTrap); }

struct Scenario {
  std::string_view name;
  std::vector<Step> mainLine;
  bool failingClose = false;
};

// Built on the first call and kept until exit, so main can hold a pointer to an entry.
const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all{
      {"finish", {{{1, 0}, printRun}, {{2, 0}, endRunStep}}},
      {"run-off-end", {{{1, 0}, printRun}}},
      {"fatal-before-arm", {{{1, 0}, raise62}}},
      {"trap-quit", {{{1, 0}, armQuitTrap}, {{2, 0}, raise53}}},
      {"fail-in-trap", {{{1, 0}, armFailingTrap}, {{2, 0}, raise53}}},
      {"no-resume", {{{1, 0}, armOpenEndedTrap}, {{2, 0}, raise53}}},
      {"break", {{{1, 0}, printTyped}, {{2, 0}, breakStep}}},
      {"close-fails", {{{1, 0}, printRun}, {{2, 0}, endRunStep}}, true},
      {"wait-for-signal", {{{1, 0}, announceReady}, {{2, 0}, idle}}},
      {"crash", {{{1, 0}, crash}}},
  };
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 125;
  const Scenario* chosen = nullptr;
  for (const Scenario& scenario : scenarios())
    if (scenario.name == argv[1]) chosen = &scenario;
  if (!chosen) return 125;
  if (argc > 2) crashSignal = std::atoi(argv[2]);

  installSignalHandlers();
  setCrashRestore(crashRestoreMarker);
  RunHooks hooks;
  hooks.hostEventsWaiting = &signalsWaiting;
  hooks.actOnHostEvents = actOnWaitingSignals;
  hooks.endOnSignal = signalEnd;
  hooks.writeStandardOutput = out;
  hooks.bothConsole = bothConsole;
  hooks.discardAndWaitForKey = discardAndWaitForKey;
  setRunHooks(hooks);
  // The marker is registered between the two closing actions, so the output shows that the list
  // goes on after the first one fails.
  if (chosen->failingClose) atEndOfRun(closeFailingChannel);
  atEndOfRun(endOfRunMarker);
  if (chosen->failingClose) atEndOfRun(closeOtherChannel);
  atHandBack(handBackMarker);
  return runProgram(chosen->mainLine);
}
