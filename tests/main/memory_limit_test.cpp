// The built tool in an address space too small for it, from too small to load up to enough for
// a whole run: it never dies by a signal. It either cannot start (one line on standard error,
// exit 1), or its run fails with "Out of memory" (error 7, exit 1), or it finishes; on a
// terminal the terminal's settings are given back every time.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/byte_rules.h"
#include "support/child_process.h"
#include "support/run_process.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

const std::string outOfMemoryLine = "quillwand: out of memory\n";

enum class Outcome { notLoaded, notStarted, outOfMemory, finished, wrong };

const char* nameOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::notLoaded:
      return "the host could not load it";
    case Outcome::notStarted:
      return "not enough memory to start";
    case Outcome::outOfMemory:
      return "error 7";
    case Outcome::finished:
      return "finished";
    case Outcome::wrong:
      return "a wrong ending";
  }
  return "?";
}

struct LimitedRun {
  ProcessResult result;
  std::string standardError;
  bool terminalKept = true;
  Outcome outcome = Outcome::wrong;
};

// A page of some hundred KiB, so that the run holds its gathered buffers.
const std::string& page() {
  static const std::string bytes = [] {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "<td>  cell " + std::to_string(i) + "</td>\r\n";
    return text;
  }();
  return bytes;
}

// Reads what the terminal shows until the child ends, typing `typed` once the tool has taken
// the terminal (raw mode: the names are its keys); killed when it still runs after 10 s.
void typeAndDrainUntilEnded(const ChildProcess& child, const std::string& typed, std::string& shown,
                            ProcessResult& result) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  bool sent = false;
  int status = 0;
  for (;;) {
    pollfd ready{child.master, POLLIN, 0};
    if (::poll(&ready, 1, 5) > 0) {
      char block[4096];
      ssize_t count = ::read(child.master, block, sizeof block);
      if (count > 0) shown.append(block, static_cast<std::size_t>(count));
    }
    termios now{};
    if (!sent && ::tcgetattr(child.slave, &now) == 0 && (now.c_lflag & ICANON) == 0) {
      sent = true;
      if (::write(child.master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
        ADD_FAILURE() << "the names could not be typed";
    }
    if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
      // What it wrote last may still wait in the terminal.
      char block[4096];
      for (pollfd left{child.master, POLLIN, 0}; ::poll(&left, 1, 0) > 0;) {
        ssize_t count = ::read(child.master, block, sizeof block);
        if (count <= 0) break;
        shown.append(block, static_cast<std::size_t>(count));
      }
      break;
    }
    if (std::chrono::steady_clock::now() >= until) {
      result.timedOut = true;
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, &status, 0);
      break;
    }
  }
  const ChildEnd end = childEndOf(status);
  result.exitCode = end.exitCode;
  result.termSignal = end.signal;
}

// Runs the tool on in.htm into out.htm from a shell that first runs `setup`, its names typed on
// redirected standard input or on a terminal.
LimitedRun runAfter(const std::string& setup, bool onTerminal) {
  TempDirectory dir;
  dir.write("in.htm", page());
  dir.write("typed", "in.htm\rout.htm\r");
  ChildOptions options;
  options.command = {"/bin/sh", "-c", setup + " && exec \"$0\"", QUILLWAND_BINARY};
  options.workingDirectory = dir.path();
  options.error = ChildStream::file(dir.path() / "error");
  options.noCoreDump = true;
  if (onTerminal) {
    options.input = ChildStream::terminal();
    options.output = ChildStream::terminal();
    options.terminal = ChildTerminal{.settings = newTerminalSettings()};
  } else {
    options.input = ChildStream::file(dir.path() / "typed");
    options.output = ChildStream::file(dir.path() / "output");
  }
  ChildProcess child = startChild(options);
  LimitedRun run;
  if (onTerminal) {
    typeAndDrainUntilEnded(child, dir.read("typed"), run.result.standardOutput, run.result);
    termios after{};
    run.terminalKept =
        ::tcgetattr(child.slave, &after) == 0 && sameSettings(*options.terminal->settings, after);
    ::close(child.slave);
    ::close(child.master);
  } else {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    const ChildEnd end = childEndOf(status);
    run.result.exitCode = end.exitCode;
    run.result.termSignal = end.signal;
    run.result.standardOutput = dir.read("output");
  }
  run.standardError = dir.read("error");
  const ProcessResult& result = run.result;
  const bool hostRefused =
      run.standardError.find("error while loading shared libraries") != std::string::npos ||
      run.standardError.find("cannot allocate") != std::string::npos;
  if (result.termSignal != 0 || result.timedOut) {
    run.outcome = Outcome::wrong;
  } else if (result.exitCode == 127 && hostRefused) {
    run.outcome = Outcome::notLoaded;
  } else if (result.exitCode == 1 && run.standardError == outOfMemoryLine) {
    run.outcome = Outcome::notStarted;
  } else if (result.exitCode == 1 && run.standardError.empty() &&
             (result.standardOutput.find("Unrecoverable error-- 7") != std::string::npos ||
              onTerminal)) {
    // A terminal's screen is drawn with memory: where none is left, the last screen is what a
    // crash leaves, and the run's own ending shows in its exit code alone.
    run.outcome = Outcome::outOfMemory;
  } else if (result.exitCode == 0 && run.standardError.empty() &&
             result.standardOutput.find("Finished.") != std::string::npos &&
             dir.read("out.htm") == filteredByTheByteRules(page())) {
    run.outcome = Outcome::finished;
  }
  return run;
}

// The address space limited to `kib` KiB, as a shell does it.
LimitedRun runLimitedTo(rlim_t kib, bool onTerminal) {
  return runAfter("ulimit -v " + std::to_string(kib), onTerminal);
}

// Every allocation after the first `allowed` fails.
LimitedRun runFailingAfter(long allowed, bool onTerminal) {
  return runAfter("export QUILL_ALLOCATIONS_BEFORE_FAILING=" + std::to_string(allowed) +
                      " LD_PRELOAD=" + FAILING_ALLOCATION_SHIM,
                  onTerminal);
}

std::string describe(const LimitedRun& run) {
  return std::string(nameOf(run.outcome)) + ", exit " + std::to_string(run.result.exitCode) +
         ", signal " + std::to_string(run.result.termSignal) + ", standard error \"" +
         run.standardError + "\"";
}

// The least limit (KiB) under which a run finishes, found by halving.
rlim_t leastLimitThatFinishes(bool onTerminal) {
  rlim_t low = 512;               // never enough to load a program
  rlim_t high = rlim_t{1} << 20;  // 1 GiB: always enough
  while (high - low > 4) {
    const rlim_t middle = (low + high) / 2;
    if (runLimitedTo(middle, onTerminal).outcome == Outcome::finished) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return high;
}

// Every limit from well below the least that is enough up to past it, a page (4 KiB) apart.
TEST(MemoryLimit, ARunInASmallAddressSpaceNeverDiesBySignal) {
  if (sanitized) GTEST_SKIP() << "a sanitized tool needs far more address space than it uses";
  for (bool onTerminal : {false, true}) {
    SCOPED_TRACE(onTerminal ? "on a terminal" : "redirected");
    const rlim_t enough = leastLimitThatFinishes(onTerminal);
    ASSERT_LT(enough, rlim_t{1} << 20) << "no limit let the run finish";
    std::vector<Outcome> seen;
    const rlim_t from = enough > 1024 + 768 ? enough - 768 : 1024;
    for (rlim_t kib = from; kib <= enough + 64; kib += 4) {
      const LimitedRun run = runLimitedTo(kib, onTerminal);
      const std::string trace = std::to_string(kib) + " KiB: " + describe(run);
      EXPECT_NE(run.outcome, Outcome::wrong) << trace;
      EXPECT_TRUE(run.terminalKept) << trace << ": the terminal's settings were not given back";
      seen.push_back(run.outcome);
    }
    // The limits reach from where the tool itself finds too little memory to where it finishes.
    EXPECT_NE(std::find(seen.begin(), seen.end(), Outcome::notStarted), seen.end());
    EXPECT_EQ(seen.back(), Outcome::finished);
  }
}

// Memory used up after the first allocations, at each count from none up to where the run
// finishes: the start fails with its line, or the run with error 7, as long as memory lacks.
TEST(MemoryLimit, AnAllocationThatFailsAtAnyPointIsOutOfMemoryNeverAnAbort) {
  if (sanitized) GTEST_SKIP() << "a sanitized tool makes its own allocations";
  for (bool onTerminal : {false, true}) {
    SCOPED_TRACE(onTerminal ? "on a terminal" : "redirected");
    std::vector<Outcome> seen;
    int finishedInARow = 0;
    for (long allowed = 0; allowed < 5000 && finishedInARow < 8; ++allowed) {
      const LimitedRun run = runFailingAfter(allowed, onTerminal);
      const std::string trace = std::to_string(allowed) + " allocations: " + describe(run);
      EXPECT_NE(run.outcome, Outcome::wrong) << trace;
      EXPECT_NE(run.outcome, Outcome::notLoaded) << trace;
      EXPECT_TRUE(run.terminalKept) << trace << ": the terminal's settings were not given back";
      finishedInARow = run.outcome == Outcome::finished ? finishedInARow + 1 : 0;
      seen.push_back(run.outcome);
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(seen.front(), Outcome::notStarted);
    EXPECT_NE(std::find(seen.begin(), seen.end(), Outcome::outOfMemory), seen.end());
    EXPECT_EQ(seen.back(), Outcome::finished);
  }
}

}  // namespace
}  // namespace quill::testing
