// The tool wired as the program wires it, in-process: what only the whole wiring gives a run.
#include <gtest/gtest.h>

#include <csignal>

#include "host/run_hooks.h"
#include "support/fake_file_system.h"
#include "support/in_process_tool.h"

namespace quill::testing {
namespace {

// CONS: as the output name takes the reserved device, so the kept bytes go to standard output
// unchanged and the summary follows them.
TEST(Wiring, TheConsoleDeviceAsOutputWritesTheKeptBytesToStandardOutput) {
  FakeFileSystem host;
  host.addFile("/web/page.htm", "<p>\r\n  kept  text</p>");
  InProcessRun run = runToolInProcess(host, "page.htm\rCONS:\r");
  EXPECT_EQ(run.exitCode, 0) << run.printed;
  EXPECT_NE(run.printed.find("<p> kept text</p>"), std::string::npos) << run.printed;
  EXPECT_NE(run.printed.find("Finished."), std::string::npos) << run.printed;
  EXPECT_TRUE(run.channelsClosed);
}

// Of the keys the terminal finds typed while the run is busy, Ctrl-C alone breaks it; the rest
// stay typed ahead.
TEST(Wiring, OnlyCtrlCTypedWhileTheRunIsBusyBreaksIt) {
  FakeFileSystem host;
  ScriptedTerminal terminal;
  resetRunState();
  wireTool(terminal, host);
  const struct {
    Key key;
    bool breaks;
  } cases[] = {
      {{KeyName::byte, 3}, true},   {{KeyName::byte, 'c'}, false},   {{KeyName::byte, 13}, false},
      {{KeyName::byte, 26}, false}, {{KeyName::function, 3}, false}, {{KeyName::alt, 'c'}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runHooks().breaksTheRun(c.key), c.breaks)
        << int(c.key.name) << " " << int(c.key.code);
  setRunHooks({});
}

// A terminal whose keyboard goes away at the first key wait.
struct GoneKeyboard : ScriptedTerminal {
  Key readKey() override { return runHooks().keyboardGone(); }
};

// The keyboard gone at the prompt ends the run as a hang-up does: 128 + SIGHUP, every channel
// closed, no break.
TEST(Wiring, AKeyboardThatIsGoneEndsTheRunAsAHangUp) {
  FakeFileSystem host;
  GoneKeyboard terminal;
  terminal.outputIsConsole = false;
  resetRunState();
  resetProgramState();
  wireTool(terminal, host);
  int exitCode = runProgram(mainLineSteps());
  EXPECT_EQ(exitCode, 128 + SIGHUP) << terminal.standardOutput;
  EXPECT_EQ(terminal.standardOutput.find("*Break*"), std::string::npos) << terminal.standardOutput;
  for (int16_t n = 1; n <= 255; ++n) EXPECT_EQ(findChannel(n), nullptr) << n;
  closeAllChannels();
  resetRunState();
  setRunHooks({});
}

}  // namespace
}  // namespace quill::testing
