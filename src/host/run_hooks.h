// The one table of hooks a run is wired with: what the step machinery asks of the host between
// steps, what the host calls when a signal ends the run, and what the ending and the reserved
// console devices need from the console. Set once, by the wiring, before the run; the core calls
// through it and so knows neither the host nor the console.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/terminal.h"

namespace quill {

// The flag a host's signal handler sets for the run to act on; written from a handler, so the
// host keeps it as its async-signal-safe integer (the POSIX layer checks that this is it).
using HostEventFlag = int;

struct RunHooks {
  // The step machinery and raiseError: loads the host's floating-point settings afresh (at the
  // start of the run and when a raised error discards the arithmetic in progress).
  void (*loadFloatingPointSettings)() = nullptr;
  // Nonzero when the host has recorded a signal to act on; read between steps (and between the
  // filter's blocks) so that nothing is called while nothing happened.
  const volatile HostEventFlag* hostEventsWaiting = nullptr;
  // Acts on what was recorded: may end the run (an ending signal, Ctrl-C) and does not return
  // then; a stop request stops the process until it is continued.
  void (*actOnHostEvents)() = nullptr;

  // The main line's filter starts (both its channels are open) and ends (the summary begins):
  // meanwhile the host may show how far it has come, as a host event.
  void (*filterStarts)() = nullptr;
  void (*filterEnds)() = nullptr;

  // Called by the host: an ending signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT, or the keyboard's
  // terminal gone) ends the run; Ctrl-C typed while the run is busy outside line entry.
  void (*endOnSignal)(int signalNumber) = nullptr;
  void (*breakFromKeyboard)() = nullptr;

  // Asked by the host's terminal. Whether `key`, typed while the run is busy outside a key wait,
  // breaks the run (breakFromKeyboard then acts; the key stays typed ahead either way).
  bool (*breaksTheRun)(Key key) = nullptr;
  // The keyboard is gone (its terminal hung up, or redirected standard input read as keys has
  // ended): may end the run and not return; otherwise gives the key that stands for it.
  Key (*keyboardGone)() = nullptr;

  // The ending's console.
  void (*writeStandardOutput)(std::string_view bytes) = nullptr;  // teletype on the screen
  bool (*bothConsole)() = nullptr;           // standard input and output are both the console
  void (*discardAndWaitForKey)() = nullptr;  // pause briefly, drop typed keys, wait for one key
  void (*discardTypedKeys)() = nullptr;      // drop the keys typed ahead (a break)
  bool (*standardOutputLost)() = nullptr;    // the host refused bytes of redirected output

  // The reserved devices KYBD:, SCRN: and CONS:; a device whose hook is left null is unavailable.
  uint8_t (*readKeyboardByte)() = nullptr;                      // waits for a key's byte
  void (*writeScreenBytes)(std::string_view bytes) = nullptr;   // the screen's character rule
  void (*writeConsoleBytes)(std::string_view bytes) = nullptr;  // standard output, unchanged
};

// Replaces the table. Other hooks left null keep their defaults: no floating-point settings to
// load, no host events, nothing done as the filter starts or ends, no action on an ending signal
// or a break, no key that breaks, a gone keyboard that types Ctrl-C, and a console that writes
// nothing, is never both streams, waits for no key and loses nothing.
void setRunHooks(const RunHooks& hooks);

// The table itself, read on the hot paths through the inline functions below. It is writable
// only so that setRunHooks can fill it in place; nothing else may assign to it.
extern constinit RunHooks installedRunHooks;
inline const RunHooks& runHooks() { return installedRunHooks; }

// Whether the host recorded something to act on: the filter asks it between blocks.
inline bool hostEventsWaiting() { return *runHooks().hostEventsWaiting != 0; }

// Between steps and between the filter's blocks: acts on what the host recorded; two loads and
// no call when nothing happened.
inline void actOnHostEvents() {
  const RunHooks& hooks = runHooks();
  if (*hooks.hostEventsWaiting != 0) hooks.actOnHostEvents();
}

}  // namespace quill
