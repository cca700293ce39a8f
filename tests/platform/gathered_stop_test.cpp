// The tool in a terminal, stopped part-way through a gathered output: whatever it has gathered is
// on the disk whenever it can be seen, when it is stopped, waits at the end prompt or has ended.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/fifo_writer.h"
#include "support/tool_session.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;
constexpr auto generousBound = 3s;

// The tool's input is a stream of endless zeros, which it reads ahead no more than a pipe holds:
// every byte it has read and not written is read ahead, in its channels' blocks or gathered.
class GatheredStop : public ToolSessionTest {
 public:
  // The bytes the tool has read so far from every source.
  std::uintmax_t bytesRead() const {
    std::ifstream io("/proc/" + std::to_string(session->pid()) + "/io");
    std::string key;
    std::uintmax_t value = 0;
    while (io >> key >> value)
      if (key == "rchar:") return value;
    return 0;
  }
  // Types the names and waits until the filter copies endless zeros (every byte kept) from a
  // FIFO to out.htm.
  void startFilter() {
    std::filesystem::remove(dir.path() / "zero.fif");
    writer = std::make_unique<EndlessFifoWriter>(dir.path() / "zero.fif");
    start();
    ASSERT_TRUE(waitForPrompt(14, 27)) << session->screenText();
    startUpRead = bytesRead();
    session->send("zero.fif\r");
    ASSERT_TRUE(waitForPrompt(19, 34)) << session->screenText();
    session->send("out.htm\r");
    ASSERT_TRUE(session->waitUntil([&](const VtermScreen&) { return outputSize() > 300000; }))
        << session->screenText();
  }
  // Waits until the tool holds many bytes it has read and not yet written to the disk, so that
  // what follows shows whether they reach it.
  void waitUntilHolding() {
    ASSERT_TRUE(session->waitUntil([&](const VtermScreen&) {
      return bytesRead() > startUpRead + outputSize() + holding;
    })) << "read "
        << bytesRead() << ", stored " << outputSize();
  }
  // Every byte read from the FIFO is on the disk but for those the tool has read ahead or still
  // holds in its channels' blocks; the rest it read are its start-up files (read before the
  // first prompt), the names typed and keys.
  void expectAllReadOnTheDisk(std::uintmax_t read) {
    std::uintmax_t stored = outputSize() + startUpRead;
    ASSERT_LE(stored, read);
    EXPECT_LT(read - stored, notCopied) << "read " << read << ", stored " << stored;
  }
  // The FIFO's bytes read ahead, the input block not yet filtered, and the output block with the
  // chunk that may run past it.
  static constexpr std::uintmax_t notCopied = 64 * 1024 + 512 + 512 + 80;
  // Far more than that, and less than a gathered request.
  static constexpr std::uintmax_t holding = 160 * 1024;
  std::uintmax_t startUpRead = 0;
  std::unique_ptr<EndlessFifoWriter> writer;
};

TEST_F(GatheredStop, AStoppedToolHasWrittenAllItGathered) {
  startFilter();
  for (int stop = 0; stop < 3; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    waitUntilHolding();
    session->sendSignal(SIGTSTP);
    ASSERT_TRUE(session->waitForStop(generousBound)) << "the filter did not stop";
    expectAllReadOnTheDisk(bytesRead());
    session->sendSignal(SIGCONT);
  }
  session->sendSignal(SIGTERM);
  ASSERT_TRUE(session->waitForExit(generousBound));
}

// Stopped where it cannot act (SIGSTOP), then ended by a signal: an ending signal's end writes all
// it gathered, and a crash signal loses no more than the channels' blocks, as with one block a
// request.
TEST_F(GatheredStop, AnEndingOrCrashSignalWritesAllItGathered) {
  struct Case {
    int signalNumber;
    bool crash;
  };
  for (Case c :
       {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGSEGV, true}, Case{SIGBUS, true}}) {
    SCOPED_TRACE("signal " + std::to_string(c.signalNumber));
    std::filesystem::remove(dir.path() / "out.htm");
    startFilter();
    waitUntilHolding();
    session->sendSignal(SIGSTOP);
    ASSERT_TRUE(session->waitForStop(generousBound));
    std::uintmax_t read = bytesRead();
    session->sendSignal(c.signalNumber);
    session->sendSignal(SIGCONT);
    auto status = session->waitForExit(generousBound);
    ASSERT_TRUE(status);
    if (c.crash) {
      EXPECT_EQ(status->signal, c.signalNumber);
    } else {
      EXPECT_EQ(status->code, 128 + c.signalNumber);
    }
    EXPECT_GE(startUpRead + outputSize() + notCopied, read);
    session.reset();
    writer.reset();
  }
}

// Ctrl-C breaks the run; at the end prompt, a wait, all it read is on the disk.
TEST_F(GatheredStop, CtrlCShowsTheEndPromptWithAllItGatheredWritten) {
  startFilter();
  waitUntilHolding();
  session->send("\x03");
  ASSERT_TRUE(session->waitForText("Hit any key to return to system", generousBound))
      << session->screenText();
  ASSERT_TRUE(
      session->waitUntil([&](const VtermScreen&) { return processState(session->pid()) == 'S'; }));
  expectAllReadOnTheDisk(bytesRead());
  pressAKeyUntilExit();
  auto status = session->waitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 130);
}

// Keys typed as the input: the full blocks of them are on the disk while the tool waits for more.
TEST_F(GatheredStop, AToolWaitingForAKeyHasWrittenAllItGathered) {
  start();
  ASSERT_TRUE(waitForPrompt(14, 27)) << session->screenText();
  session->send("KYBD:\r");
  ASSERT_TRUE(waitForPrompt(19, 34)) << session->screenText();
  session->send("out.htm\r");
  session->send(std::string(1100, 'k'));
  EXPECT_TRUE(session->waitUntil([&](const VtermScreen&) { return outputSize() == 1024; }))
      << "stored " << outputSize();
  session->sendSignal(SIGTERM);
  ASSERT_TRUE(session->waitForExit(generousBound));
  EXPECT_EQ(dir.read("out.htm"), std::string(1100, 'k'));
}

// A FIFO whose writer has gone idle: what the tool gathered is on the disk while it waits.
TEST_F(GatheredStop, AToolWaitingForAnIdleFifoHasWrittenAllItGathered) {
  IdleFifoWriter writer(dir.path() / "idle.fif");
  ASSERT_TRUE(writer.ready());
  std::string bytes(1100, 'f');
  ASSERT_TRUE(writer.send(bytes));
  start();
  ASSERT_TRUE(waitForPrompt(14, 27)) << session->screenText();
  session->send("idle.fif\r");
  ASSERT_TRUE(waitForPrompt(19, 34)) << session->screenText();
  session->send("out.htm\r");
  EXPECT_TRUE(session->waitUntil([&](const VtermScreen&) { return outputSize() == 1024; }))
      << "stored " << outputSize();
  session->sendSignal(SIGTERM);
  ASSERT_TRUE(session->waitForExit(generousBound));
  writer.finish({});
  EXPECT_EQ(dir.read("out.htm"), bytes);
}

}  // namespace
}  // namespace quill::testing
