#include "main/wiring.h"

#include <cstdint>
#include <string_view>

#include "console/line_entry.h"
#include "console/progress_text.h"
#include "console/screen.h"
#include "errors/ending.h"
#include "errors/error_trap.h"
#include "errors/errors.h"
#include "files/channels.h"
#include "filter/filter.h"
#include "host/run_hooks.h"
#include "platform/floating_point.h"
#include "platform/processor.h"
#include "platform/progress_clock.h"
#include "platform/signals.h"

namespace quill {
namespace {

constexpr Key ctrlC{KeyName::byte, 3};

bool bothStreamsAreTheConsole() { return !screen().outputRedirected && !inputRedirected(); }

void discardTypedKeys() { consoleTerminal().discardTypedKeys(); }

// KYBD: the bytes of keys. Ctrl-C at a terminal keyboard is the break, never data; a keyboard
// that is redirected standard input ends with it, and reading past that end is 62.
uint8_t readKeyboardByte() {
  Terminal& terminal = consoleTerminal();
  if (!terminal.standardInputIsConsole()) {
    int byte = terminal.readStandardInput();
    if (byte < 0) raiseError(inputPastEnd);
    return static_cast<uint8_t>(byte);
  }
  for (;;) {
    Key key = terminal.readKey();
    if (key == ctrlC) breakRun();
    if (key.name == KeyName::byte) return key.code;
  }
}

// Ctrl-C typed while the run is busy outside line entry. Once the run is ending its keys are
// left to the end prompt: the end-of-run list is not cut short. While #1 reads the keyboard,
// the keys typed before the Ctrl-C are data: the keyboard read breaks when it reaches it.
void breakFromKeyboard() {
  const FileChannel* input = findChannel(1);
  if (input != nullptr && input->device == ChannelDevice::keyboard) return;
  if (!errorTrap.ending) breakRun();
}

// Raw mode makes Ctrl-C a key: typed while the run is busy it is the break, as at a key wait;
// every other key stays typed ahead for whoever reads the keys next.
bool breaksTheRun(Key key) { return key == ctrlC; }

// The keyboard is gone: the run ends as on a hang-up (an ending signal that came first ends it
// its own way). A run already ending goes on; Ctrl-C then ends the line being typed.
Key keyboardGone() {
  endAsOnHangUp();
  return ctrlC;
}

void writeConsoleBytes(std::string_view bytes) { consoleTerminal().writeStandardOutput(bytes); }

// Progress is shown only on a terminal, for a filter between host files or streams: a reserved
// device as input or output, or a character device as output (the terminal itself, say), would
// have its own bytes on the screen or none to count.
bool filterShowsProgress() {
  const FileChannel* input = findChannel(1);
  const FileChannel* output = findChannel(2);
  return !screen().outputRedirected && !errorTrap.inTrap && !errorTrap.ending && input != nullptr &&
         input->device == ChannelDevice::host && output != nullptr &&
         output->device == ChannelDevice::host && !output->isCharDevice;
}

void startFilterProgress() {
  if (filterShowsProgress()) startProgressClock();
}

// Row 25 shows the bytes the host has delivered on #1. A filter left by an error or an ending
// shows no more.
void showFilterProgress() {
  if (!filterShowsProgress()) {
    stopProgressClock();
    return;
  }
  const FileChannel& input = *findChannel(1);
  showProgressRow(progressText(input.bytesMoved, input.lengthAtOpen));
}

// The signals first: one of them may stop the process or end the run.
void actOnSignalsAndProgress() {
  const bool progressDue = takeProgressUpdate();
  actOnWaitingSignals();
  if (progressDue) showFilterProgress();
}

}  // namespace

const ProcessorFeatures& processorFilterFeatures() { return processorFeatures(); }

void wireFilter() {
  const ProcessorFeatures& offered = processorFilterFeatures();
  useFilterKernel(fastestFilterKernel(offered), offered);
}

void wireTool(Terminal& terminal, FileSystem& fileSystem) {
  RunHooks hooks;
  hooks.loadFloatingPointSettings = loadFloatingPointSettings;
  hooks.hostEventsWaiting = &signalsWaiting;
  hooks.actOnHostEvents = actOnSignalsAndProgress;
  hooks.filterStarts = startFilterProgress;
  hooks.filterEnds = stopProgressClock;
  hooks.endOnSignal = signalEnd;
  hooks.breakFromKeyboard = breakFromKeyboard;
  hooks.breaksTheRun = breaksTheRun;
  hooks.keyboardGone = keyboardGone;
  hooks.writeStandardOutput = writeStandardOutputText;
  hooks.bothConsole = bothStreamsAreTheConsole;
  hooks.discardAndWaitForKey = waitForEndPromptKey;
  hooks.discardTypedKeys = discardTypedKeys;
  hooks.standardOutputLost = standardOutputLost;
  hooks.readKeyboardByte = readKeyboardByte;
  hooks.writeScreenBytes = writeScreenBytes;
  hooks.writeConsoleBytes = writeConsoleBytes;
  setRunHooks(hooks);
  startConsole(terminal);
  useFileSystem(fileSystem);
  atEndOfRun(closeAllChannels);
  atHandBack(restoreConsole);
  wireFilter();
}

}  // namespace quill
