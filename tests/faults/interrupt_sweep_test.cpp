// Whole runs of the tool in-process, with a signal arriving at every host transfer in turn: an
// ending signal that interrupts a read or write (as the POSIX layer acts on EINTR), an ending
// signal, Ctrl-C or a stop request that the filter must take before its next block. A stop lets the
// run go on to the same output; an ending or a break ends it at once with its exit code, every
// channel closed, the input unchanged and the output holding the bytes kept so far.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "errors/ending.h"
#include "host/run_hooks.h"
#include "platform/signals.h"
#include "support/byte_rules.h"
#include "support/fake_file_system.h"
#include "support/in_process_tool.h"

namespace quill {
namespace {

using testing::FakeFileSystem;
using testing::filteredByTheByteRules;
using testing::HostOperation;

const std::string inputPath = "/web/page.htm";
const std::string outputPath = "/web/small.htm";
const std::string names = "page.htm\rsmall.htm\r";

// About 20 KB: forty input blocks, some thirty output blocks.
std::string samplePage() {
  std::string page = "<html>\r\n <body>\r\n";
  for (int i = 0; i < 400; ++i)
    page += "   <p class=\"x\">Paragraph " + std::to_string(i) + " of  the  sweep.</p>\r\n";
  return page + " </body>\r\n</html>\r\n";
}

// What the terminal layer reports to the signal machinery: a stop is taken (and counted), and a
// pending Ctrl-C is handed over once.
struct TerminalDouble {
  static inline int stopsTaken = 0;
  static inline std::size_t readsWhenStopped = 0;
  static inline bool breakTyped = false;
  static inline const FakeFileSystem* host = nullptr;
  static bool act() {
    if (takeStop()) {
      ++stopsTaken;
      readsWhenStopped = host->callsOf(HostOperation::read);
    }
    takeContinue();
    if (!takeKeysArrived()) return false;
    bool typed = breakTyped;
    breakTyped = false;
    return typed;
  }
};

class InterruptSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    // What an ending signal and Ctrl-C do comes with the tool's wiring.
    installSignalHandlers();
    setTerminalSignalAction(TerminalDouble::act);
  }
  void TearDown() override {
    setTerminalSignalAction(nullptr);
    setRunHooks({});
    takeEndingSignal();
    takeStop();
    takeKeysArrived();
  }

  struct Run {
    testing::InProcessRun run;
    std::string output;
    std::string input;
    std::size_t readsAtEnd = 0;
    std::size_t writesAtEnd = 0;
    std::size_t openHandles = 0;
  };
  // A run in which `arrive` is called once, as the k-th call of `operation` begins.
  Run runWith(HostOperation operation, std::size_t k, void (*arrive)()) {
    FakeFileSystem host;
    host.addFile(inputPath, page);
    TerminalDouble::host = &host;
    TerminalDouble::stopsTaken = 0;
    TerminalDouble::readsWhenStopped = 0;
    bool arrived = false;
    host.duringTransfer = [&, operation, k, arrive](HostOperation op, std::size_t nth) {
      if (op != operation || nth != k || arrived) return;
      arrived = true;
      arrive();
    };
    Run result;
    result.run = testing::runToolInProcess(host, names);
    result.output = host.contents(outputPath).value_or("");
    result.input = host.contents(inputPath).value_or("");
    result.readsAtEnd = host.callsOf(HostOperation::read);
    result.writesAtEnd = host.callsOf(HostOperation::write);
    result.openHandles = host.openHandles();
    return result;
  }
  // The calls of `operation` that a run without signals makes.
  std::size_t callsInACleanRun(HostOperation operation) {
    FakeFileSystem host;
    host.addFile(inputPath, page);
    testing::InProcessRun run = testing::runToolInProcess(host, names);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(host.contents(outputPath), expected);
    return host.callsOf(operation);
  }

  const std::string page = samplePage();
  const std::string expected = filteredByTheByteRules(page);
};

// The prefix property: the output is what the filter had kept, in order, and nothing else.
void expectKeptSoFar(const std::string& output, const std::string& expected) {
  ASSERT_LE(output.size(), expected.size());
  EXPECT_EQ(output, expected.substr(0, output.size()));
}

TEST_F(InterruptSweep, AnEndingSignalInterruptingEveryReadAndWriteEndsTheRunThere) {
  for (HostOperation operation : {HostOperation::read, HostOperation::write}) {
    std::size_t calls = callsInACleanRun(operation);
    ASSERT_GT(calls, 20u);
    for (std::size_t k = 1; k <= calls; ++k) {
      SCOPED_TRACE((operation == HostOperation::read ? "read " : "write ") + std::to_string(k));
      // The host call fails with EINTR: the POSIX layer acts on the signal before it retries.
      Run r = runWith(operation, k, [] {
        std::raise(SIGTERM);
        actOnEndingSignal();
      });
      EXPECT_EQ(r.run.exitCode, 128 + SIGTERM);
      EXPECT_TRUE(r.run.channelsClosed);
      EXPECT_EQ(r.openHandles, 0u);
      EXPECT_EQ(r.input, page);
      EXPECT_EQ(r.run.printed.find("Finished."), std::string::npos);
      expectKeptSoFar(r.output, expected);
      if (operation == HostOperation::read) {
        // The interrupted read is not made again, and every block read before is in the output.
        EXPECT_EQ(r.readsAtEnd, k - 1);
        EXPECT_EQ(r.output, filteredByTheByteRules(page.substr(0, 512 * (k - 1))));
      }
    }
  }
}

TEST_F(InterruptSweep, AnEndingSignalOrCtrlCAtEveryBlockIsTakenBeforeTheNextRead) {
  std::size_t reads = callsInACleanRun(HostOperation::read);
  struct Arrival {
    const char* name;
    void (*arrive)();
    int exitCode;
    bool showsBreak;
  };
  const Arrival arrivals[] = {
      {"SIGTERM", [] { std::raise(SIGTERM); }, 128 + SIGTERM, false},
      {"SIGHUP", [] { std::raise(SIGHUP); }, 128 + SIGHUP, false},
      {"Ctrl-C",
       [] {
         TerminalDouble::breakTyped = true;
         std::raise(keysArrivedSignal);
       },
       130, true},
  };
  for (const Arrival& a : arrivals) {
    // The last read finds the end of the input: after it the filter reads no block.
    for (std::size_t k = 1; k < reads; ++k) {
      SCOPED_TRACE(std::string(a.name) + " during read " + std::to_string(k));
      Run r = runWith(HostOperation::read, k, a.arrive);
      EXPECT_EQ(r.run.exitCode, a.exitCode);
      EXPECT_EQ(r.readsAtEnd, k);
      EXPECT_TRUE(r.run.channelsClosed);
      EXPECT_EQ(r.input, page);
      EXPECT_EQ(r.run.printed.find("*Break*") != std::string::npos, a.showsBreak);
      // The check comes between blocks: the blocks before the k-th are kept whole, and of the
      // k-th at most what its filtering had kept.
      std::string keptBefore = filteredByTheByteRules(page.substr(0, 512 * (k - 1)));
      std::string keptAfter = filteredByTheByteRules(page.substr(0, 512 * k));
      EXPECT_GE(r.output.size(), keptBefore.size());
      expectKeptSoFar(r.output, keptAfter);
    }
  }
}

TEST_F(InterruptSweep, AStopAtEveryBlockStopsThereAndTheRunEndsTheSame) {
  std::size_t reads = callsInACleanRun(HostOperation::read);
  for (std::size_t k = 1; k < reads; ++k) {
    SCOPED_TRACE("stop during read " + std::to_string(k));
    Run r = runWith(HostOperation::read, k, [] { std::raise(SIGTSTP); });
    EXPECT_EQ(r.run.exitCode, 0);
    EXPECT_EQ(TerminalDouble::stopsTaken, 1);
    EXPECT_EQ(TerminalDouble::readsWhenStopped, k);
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(r.input, page);
  }
  // Interrupting a write: the layer acts on the stop, retries, and nothing is lost.
  std::size_t writes = callsInACleanRun(HostOperation::write);
  for (std::size_t k = 1; k <= writes; ++k) {
    SCOPED_TRACE("stop interrupting write " + std::to_string(k));
    Run r = runWith(HostOperation::write, k, [] {
      std::raise(SIGTSTP);
      actOnEndingSignal();
    });
    EXPECT_EQ(r.run.exitCode, 0);
    EXPECT_EQ(TerminalDouble::stopsTaken, 1);
    EXPECT_EQ(r.output, expected);
  }
}

}  // namespace
}  // namespace quill
