#include "host/run_hooks.h"

namespace quill {

namespace {

// Until the tool is wired (and for hooks a test leaves out) the run has no host and no console:
// it writes nothing, prompts never and waits for no key.
constexpr HostEventFlag nothingWaiting = 0;
void doNothing() {}
void noEndingAction(int) {}
void writeNothing(std::string_view) {}
bool never() { return false; }
bool breaksNever(Key) { return false; }
Key typesCtrlC() { return Key{KeyName::byte, 3}; }

constexpr RunHooks withDefaults(RunHooks hooks) noexcept {
  auto fill = [](auto& hook, auto standIn) {
    if (hook == nullptr) hook = standIn;
  };
  fill(hooks.loadFloatingPointSettings, doNothing);
  fill(hooks.hostEventsWaiting, &nothingWaiting);
  fill(hooks.actOnHostEvents, doNothing);
  fill(hooks.filterStarts, doNothing);
  fill(hooks.filterEnds, doNothing);
  fill(hooks.endOnSignal, noEndingAction);
  fill(hooks.breakFromKeyboard, doNothing);
  fill(hooks.breaksTheRun, breaksNever);
  fill(hooks.keyboardGone, typesCtrlC);
  fill(hooks.writeStandardOutput, writeNothing);
  fill(hooks.bothConsole, never);
  fill(hooks.discardAndWaitForKey, doNothing);
  fill(hooks.discardTypedKeys, doNothing);
  fill(hooks.standardOutputLost, never);
  return hooks;
}

}  // namespace

constinit RunHooks installedRunHooks = withDefaults({});

void setRunHooks(const RunHooks& hooks) { installedRunHooks = withDefaults(hooks); }

}  // namespace quill
