#include "filter/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "errors/ending.h"
#include "errors/error_trap.h"
#include "errors/steps.h"
#include "files/channels.h"
#include "host/run_hooks.h"
#include "main/wiring.h"
#include "platform/signals.h"
#include "support/byte_rules.h"
#include "support/channel_fixture.h"
#include "support/safe_rules.h"

namespace quill {
namespace {

using testing::errorOf;
using testing::FakeFileSystem;
using testing::HostCall;
using testing::HostOperation;

// What a filter run left behind.
struct Outcome {
  std::string output;
  uint64_t lineFeeds = 0;
  uint64_t returns = 0;
  uint64_t blanks = 0;
  Text lastChar;
  int error = 0;
  int16_t failedStep = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{output " << o.output.size() << " bytes, lf " << o.lineFeeds << ", cr " << o.returns
            << ", blanks " << o.blanks << ", last '" << o.lastChar << "', error " << o.error
            << " at " << o.failedStep << "}";
}

// The byte rules' outcome of a whole run; an input with no data fails in step 17.
Outcome referenceFilter(std::string_view input, bool ctrlZEnds = true, bool dropsCtrlZ = false) {
  const testing::ByteRulesOutcome rules = testing::byTheByteRules(input, {ctrlZEnds, dropsCtrlZ});
  Outcome r;
  if (rules.error != 0) {
    r.error = rules.error;
    r.failedStep = 17;
    return r;
  }
  r.output = rules.output;
  r.lineFeeds = rules.lineFeeds;
  r.returns = rules.returns;
  r.blanks = rules.blanks;
  r.lastChar = rules.lastChar;
  return r;
}

const ProcessorFeatures& offered() { return processorFilterFeatures(); }
const FilterKernel& literalSteps() { return filterKernels().front(); }
void useFastestKernel() { ASSERT_TRUE(useFilterKernel(fastestFilterKernel(offered()), offered())); }

// Whether the in-memory host of the next FilterRun gives block calls.
bool hostGivesBlockCalls = false;

// What the next FilterRun's channels are on: disk files, or pipes (which may deliver fewer bytes
// a read than asked).
struct FilterEnds {
  bool inputStream = false;
  bool outputStream = false;
  std::size_t deliversAtMost = 0;
};
FilterEnds filterEnds;

// One run over an in-memory host: input /web/in.htm on #1, output /web/out.htm on #2.
class FilterRun {
 public:
  explicit FilterRun(std::string_view input) {
    fs.offersBlockCalls = hostGivesBlockCalls;
    if (filterEnds.inputStream) {
      fs.addStream("/web/in.htm", std::string(input));
      fs.node("/web/in.htm").deliversAtMost = filterEnds.deliversAtMost;
    } else {
      fs.addFile("/web/in.htm", std::string(input));
    }
    if (filterEnds.outputStream) fs.addStream("/web/out.htm");
    useFileSystem(fs);
    openChannel("in.htm", 1, ChannelMode::Input);
    openChannel("out.htm", 2, ChannelMode::Output);
    filterSteps().front().body();  // step 14: the safe rules' state starts afresh too
    callsBeforeFilter = fs.calls;
  }
  ~FilterRun() { finish(); }

  // Runs the filter from `step` with the kernel in use; the outcome holds what it left when it
  // ended or failed.
  Outcome& fast(int16_t step = FilterStep::readByte) {
    lineFeedCount = outcome.lineFeeds;
    returnCount = outcome.returns;
    blankCount = outcome.blanks;
    currentChar = outcome.lastChar;
    // A step number, as the trap routine resumes the step an error ended.
    outcome.error = errorOf([&] { runFilterFrom(static_cast<FilterStep::Label>(step)); });
    outcome.failedStep = outcome.error ? currentStep().number : 0;
    outcome.lineFeeds = lineFeedCount;
    outcome.returns = returnCount;
    outcome.blanks = blankCount;
    outcome.lastChar = currentChar;
    return outcome;
  }

  // Runs the filter's own literal steps from `step`, one byte at a time, whatever kernel is in
  // use.
  Outcome& literal(int16_t step = FilterStep::readByte) {
    const FilterKernel& inUse = filterKernel();
    EXPECT_TRUE(useFilterKernel(literalSteps(), offered()));
    fast(step);
    EXPECT_TRUE(useFilterKernel(inUse, offered()));
    return outcome;
  }

  // Closes the channels (failures are cleared first) and reads back the output file.
  Outcome& finish() {
    fs.clearFailures();
    fs.diskSpace.reset();
    while (testing::anyChannelOpen()) errorOf(closeAllChannels);
    outcome.output = filterEnds.outputStream ? fs.deviceOutput("/web/out.htm")
                                             : fs.contents("/web/out.htm").value_or("<none>");
    return outcome;
  }

  std::vector<HostCall> filterCalls() const {
    return {fs.log.begin() + static_cast<std::ptrdiff_t>(callsBeforeFilter), fs.log.end()};
  }

  FakeFileSystem fs;
  std::size_t callsBeforeFilter = 0;
  Outcome outcome;
};

// What a run of `input` gives, and the host requests its filter made, by the kernel in use
// (`fast`) or the literal steps.
std::pair<Outcome, std::vector<HostCall>> outcomeAndCalls(const std::string& input, bool fast) {
  FilterRun run(input);
  fast ? run.fast() : run.literal();
  Outcome done = run.finish();
  return std::make_pair(done, run.filterCalls());
}

Outcome fastOutcome(std::string_view input) {
  FilterRun run(input);
  run.fast();
  return run.finish();
}

// Every way the filter can move bytes on this machine: its own literal steps and each kernel.
std::vector<const FilterKernel*> everyKernel() {
  std::vector<const FilterKernel*> kernels;
  for (const FilterKernel& kernel : filterKernels())
    if (runsOn(kernel, offered())) kernels.push_back(&kernel);
  return kernels;
}

// Runs `body` once with each kernel in use, the fast ones over a host with block calls and over
// one without, and goes back to the kernel the filter starts with.
template <class Body>
void withEveryKernel(Body&& body) {
  for (const FilterKernel* kernel : everyKernel()) {
    for (bool blockCalls : {false, true}) {
      if (blockCalls && kernel == &literalSteps()) continue;
      SCOPED_TRACE("kernel " + std::string(kernel->name) + (blockCalls ? ", block calls" : ""));
      ASSERT_TRUE(useFilterKernel(*kernel, offered()));
      hostGivesBlockCalls = blockCalls;
      body();
    }
  }
  hostGivesBlockCalls = false;
  useFastestKernel();
}

// Runs `body` as withEveryKernel does, but only with the fast kernels in use: a body that compares
// the kernel in use with the literal steps proves nothing while the literal steps are in use.
template <class Body>
void withEveryFastKernel(Body&& body) {
  withEveryKernel([&] {
    if (&filterKernel() != &literalSteps()) body();
  });
}

// Runs `body` with the channels on disk files, and on pipes at either end or both, one of them
// delivering its bytes in pieces the blocks do not line up with; then goes back to disk files.
template <class Body>
void withEveryEnd(Body&& body) {
  const FilterEnds ends[] = {
      {false, false, 0}, {true, false, 0},   {false, true, 0},
      {true, true, 0},   {true, false, 100}, {true, true, 37},
  };
  for (const FilterEnds& end : ends) {
    SCOPED_TRACE(std::string(end.inputStream ? "pipe" : "file") + " to " +
                 (end.outputStream ? "pipe" : "file") + ", reads of at most " +
                 std::to_string(end.deliversAtMost));
    filterEnds = end;
    body();
  }
  filterEnds = {};
}

// The byte rules for the ends of the runs under way.
Outcome referenceFor(std::string_view input) {
  return referenceFilter(input, !filterEnds.inputStream, filterEnds.outputStream);
}

struct FilterCase {
  std::string input;
  std::string output;
  uint64_t lineFeeds, returns, blanks;
  int error = 0;
};

TEST(Filter, FollowsTheByteRules) {
  withEveryKernel([&] {
    const FilterCase cases[] = {
        {"abc\r\ndef", "abcdef", 1, 1, 0},
        {"a \r\n  b", "a b", 0, 0, 4},
        {"a\t b", "a\t b", 0, 0, 0},
        {"a \tb", "a b", 0, 0, 1},
        {std::string("a \0b", 4), "a b", 0, 0, 1},
        {"a \x80", "a \x80", 0, 0, 0},
        {"x", "x", 0, 0, 0},
        {"abc\r\n", "abc", 1, 1, 0},
        {"ab\x1A"
         "cd  \r\n",
         "ab", 0, 0, 0},
        {"\n\n\r", "", 2, 1, 0},
        {" ", " ", 0, 0, 0},
        {"a ", "a ", 0, 0, 0},
        {"a \r\n", "a ", 0, 0, 2},
        {"a \x1A"
         "b",
         "a ", 0, 0, 0},
        {"a  \x1A  ", "a ", 0, 0, 1},
        {"", "", 0, 0, 0, 62},
        {"\x1A"
         "abc",
         "", 0, 0, 0, 62},
        {"a\r \r\n b", "a b", 0, 1, 3},
    };
    for (const FilterCase& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.input));
      Outcome got = fastOutcome(c.input);
      EXPECT_EQ(got.output, c.output);
      EXPECT_EQ(got.lineFeeds, c.lineFeeds);
      EXPECT_EQ(got.returns, c.returns);
      EXPECT_EQ(got.blanks, c.blanks);
      EXPECT_EQ(got.error, c.error);
      EXPECT_EQ(got, referenceFilter(c.input));
    }
  });
}

TEST(Filter, CountsEveryRemovedByte) {
  withEveryKernel([&] {
    for (std::string input : {"a \r\n", "x\r\n\r\n  y  \t\n z", "p  ", "q\r"}) {
      Outcome got = fastOutcome(input);
      EXPECT_EQ(got.lineFeeds + got.blanks + got.returns, input.size() - got.output.size())
          << ::testing::PrintToString(input);
    }
  });
}

// Inputs whose special bytes sit around the 512-byte blocks of both channels.
std::vector<std::string> boundaryInputs() {
  std::string a511(511, 'a'), a512(512, 'a'), a510(510, 'a');
  return {
      a511,
      a512,
      a512 + "a",
      a510 + "  \t\r\n   b" + std::string(600, 'c'),
      a511 + "    b",
      a512 + " b",
      a511 +
          "\x01"
          "b",
      a512 +
          "\x01"
          "b",
      a512 +
          "\n"
          "b",
      a511 + " ",
      a510 + " " + std::string(2000, ' ') + "z",
      std::string(100, 'a') + " " + std::string(411, 'x') +
          "\x1A"
          "rest",
      a511 + " " + std::string(512, '\t'),
      std::string(1000, '\n') + "last",
      std::string(1024, 'q') + "\r\n",
      // A Ctrl-Z inside and at the start of a whole block the host gave.
      a512 + std::string(200, 'b') + "\x1A" + std::string(400, 'c'),
      std::string(1024, 'd') + "\x1A" + std::string(600, 'e'),
      // A stream's Ctrl-Z bytes are data: kept after a letter, dropped in a blank run, and at
      // the edges of blocks and chunks.
      a510 + "\x1A \x1A\x1A" + "b\x1A" + std::string(60, 'c') + "\x1A\x1A" + a512 + "\x1A",
  };
}

TEST(Filter, MatchesTheByteRulesAcrossBlockBoundaries) {
  withEveryEnd([&] {
    withEveryKernel([&] {
      for (const std::string& input : boundaryInputs()) {
        SCOPED_TRACE(input.size());
        EXPECT_EQ(fastOutcome(input), referenceFor(input));
      }
    });
  });
}

std::string randomInput(std::mt19937& random, std::size_t maxLength) {
  static const std::string alphabet = std::string("abcdefgh<>/=\"ABC") + "      " + "\r\n\r\n\n\t" +
                                      std::string(1, '\0') + "\x01\x1F\x20\x21\x7F\x80\xFF";
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> rare(0, 2000);
  std::string input(length(random), ' ');
  for (char& c : input) c = rare(random) == 0 ? '\x1A' : alphabet[pick(random)];
  return input;
}

TEST(Filter, MatchesTheByteRulesOnRandomInputs) {
  withEveryEnd([&] {
    withEveryKernel([&] {
      std::mt19937 random(20240521);
      for (int i = 0; i < 400; ++i) {
        std::string input = randomInput(random, 3000);
        ASSERT_EQ(fastOutcome(input), referenceFor(input)) << "input " << i;
      }
    });
  });
}

TEST(Filter, AsksTheHostExactlyWhatTheStepsAsk) {
  withEveryEnd([&] {
    withEveryFastKernel([&] {
      std::mt19937 random(7);
      std::vector<std::string> inputs = boundaryInputs();
      for (int i = 0; i < 60; ++i) inputs.push_back(randomInput(random, 2500));
      for (const std::string& input : inputs) {
        SCOPED_TRACE(input.size());
        EXPECT_EQ(outcomeAndCalls(input, true), outcomeAndCalls(input, false));
      }
    });
  });
}

TEST(Filter, ReadsAndWritesWholeBlocks) {
  withEveryKernel([&] {
    std::string input;
    for (int i = 0; i < 2000; ++i) input += "<p>word  word</p>\r\n";
    FilterRun run(input);
    run.fast();
    Outcome done = run.finish();
    ASSERT_EQ(done.error, 0);
    std::size_t reads = 0, writes = 0;
    for (const HostCall& call : run.filterCalls()) {
      if (call.operation == HostOperation::read) {
        ++reads;
        EXPECT_EQ(call.size, 512u);
      }
      if (call.operation == HostOperation::write && call.size > 0) {
        ++writes;
        if (writes <= done.output.size() / 512) {
          EXPECT_EQ(call.size, 512u);
        }
      }
    }
    EXPECT_EQ(reads, input.size() / 512 + 1 + (input.size() % 512 ? 1 : 0));
    EXPECT_EQ(writes, (done.output.size() + 511) / 512);
  });
}

// A single counter added to one at a time would stop at 16,777,216; the counters count on.
TEST(Filter, CountersCountExactlyPast16777216) {
  constexpr std::size_t limit = 16777216;
  std::string feeds(limit + 5, '\n');
  feeds.front() = 'a';
  feeds.back() = 'b';
  std::string run(limit + 5, '\t');
  run[0] = 'a';
  run[1] = ' ';
  run.back() = 'b';
  for (const FilterKernel* kernel : {&literalSteps(), &fastestFilterKernel(offered())}) {
    ASSERT_TRUE(useFilterKernel(*kernel, offered()));
    Outcome got = fastOutcome(feeds);
    EXPECT_EQ(got.lineFeeds, limit + 3);
    EXPECT_EQ(got, referenceFilter(feeds));
    got = fastOutcome(run);
    EXPECT_EQ(got.blanks, limit + 2);
    EXPECT_EQ(got, referenceFilter(run));
  }
  useFastestKernel();
}

// The kernels over memory against the byte rules, from every offset within a chunk and split
// in two calls anywhere, the blank run carried from the first call into the second.
TEST(Filter, EveryKernelFiltersMemoryByTheByteRules) {
  std::mt19937 random(4242);
  std::vector<std::string> inputs = boundaryInputs();
  for (int i = 0; i < 80; ++i) inputs.push_back(randomInput(random, 700));
  inputs.push_back(std::string(64, ' ') + std::string(64, '\t') + "x" + std::string(63, '\r'));
  for (const std::string& whole : inputs) {
    std::string data = whole.substr(0, whole.find('\x1A'));
    Outcome expected = referenceFilter(data + "x");
    expected.output.pop_back();  // the x ends a blank run as the next call's byte would
    for (const FilterKernel* kernel : everyKernel()) {
      for (std::size_t split :
           {std::size_t{0}, std::size_t{1}, std::size_t{63}, data.size() / 3, data.size()}) {
        split = std::min(split, data.size());
        std::string out(data.size() + filterMemorySlack, '?');
        FilterCounts counts;
        std::size_t written =
            filterMemory(*kernel, std::string_view(data).substr(0, split), out.data(), counts);
        written += filterMemory(*kernel, std::string_view(data).substr(split), out.data() + written,
                                counts);
        out.resize(written);
        ASSERT_EQ(out, expected.output) << "kernel " << kernel->name << ", split " << split
                                        << ", input " << ::testing::PrintToString(data);
        ASSERT_EQ(counts.lineFeeds, expected.lineFeeds);
        ASSERT_EQ(counts.returns, expected.returns);
        ASSERT_EQ(counts.blanks, expected.blanks);
      }
    }
  }
}

struct EndingSignal {
  int number;
};

// A pending ending signal stops the filter at the end of the input block it is in, with the
// counters, currentChar and both channels as the steps leave them there: what #2 holds is the
// filtered first block.
TEST(Filter, AnEndingSignalStopsItBetweenBlocksWithItsStateInPlace) {
  struct SignalCase {
    std::string input;
    std::string firstBlockEnd;  // the block's last bytes: empty after a dropped line break
  };
  const std::string tail = "<p>more</p>\r\n" + std::string(1500, 'm');
  const SignalCase cases[] = {
      {std::string(300, 'a') + "  \r\n" + std::string(206, 'b') + "\r\n" + tail, ""},
      {std::string(506, 'a') + " \t\r\n  " + tail, " \t\r\n  "},
      {std::string(511, 'a') + "z" + tail, "z"},
  };
  installSignalHandlers();
  RunHooks hooks;
  hooks.hostEventsWaiting = &signalsWaiting;
  hooks.actOnHostEvents = actOnWaitingSignals;
  hooks.endOnSignal = [](int number) { throw EndingSignal{number}; };
  setRunHooks(hooks);
  wireFilter();
  withEveryKernel([&] {
    for (const SignalCase& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.input.substr(500, 20)));
      FilterRun run(c.input);
      std::raise(SIGTERM);
      int stoppedBy = 0;
      lineFeedCount = returnCount = blankCount = 0;
      currentChar.clear();
      try {
        runFilterFrom(FilterStep::readByte);
      } catch (const EndingSignal& signal) {
        stoppedBy = signal.number;
      }
      EXPECT_EQ(stoppedBy, SIGTERM);
      EXPECT_EQ(takeEndingSignal(), 0) << "the signal was taken";
      // The steps over the first block alone, the next block's first byte ending any blank run.
      Outcome expected = referenceFilter(c.input.substr(0, 512) + "x");
      expected.output.pop_back();
      const FileChannel* input = findChannel(1);
      ASSERT_NE(input, nullptr);
      EXPECT_EQ(input->bufferIndex, 512);
      EXPECT_EQ(input->bufferFill, 512);
      EXPECT_EQ(lineFeedCount, expected.lineFeeds);
      EXPECT_EQ(returnCount, expected.returns);
      bool inBlankRun = !c.firstBlockEnd.empty() && c.firstBlockEnd.back() <= ' ';
      EXPECT_EQ(blankCount, expected.blanks + (inBlankRun ? 1 : 0)) << "step 29 is still to come";
      const std::string& end = c.firstBlockEnd;
      EXPECT_EQ(currentChar, end.empty() ? std::string() : end.substr(end.size() - 1));
      EXPECT_EQ(run.finish().output, expected.output) << "#2 held the whole filtered block";
      EXPECT_EQ(
          std::count_if(run.fs.log.begin(), run.fs.log.end(),
                        [](const HostCall& call) { return call.operation == HostOperation::read; }),
          1);
    }
  });
  setRunHooks({});
  std::signal(SIGTERM, SIG_DFL);
}

// The run's hooks as the tests drive them: a signal "arrives" while the host moves a block.
namespace hooked {
volatile HostEventFlag waiting = 0;
void actOnSignal() {
  waiting = 0;
  throw EndingSignal{0};
}
}  // namespace hooked

// The filter over `input` with every kernel, a signal arriving while the host reads block k, for
// each of `reads`: the filter stops at that block's end, with #1 used up to it, and `check(k, run)`
// looks at what it left.
template <typename Check>
void stopBySignalDuringRead(const std::string& input, std::initializer_list<std::size_t> reads,
                            Check check) {
  RunHooks hooks;
  hooks.hostEventsWaiting = &hooked::waiting;
  hooks.actOnHostEvents = hooked::actOnSignal;
  setRunHooks(hooks);
  withEveryKernel([&] {
    for (std::size_t k : reads) {
      SCOPED_TRACE("signal during read " + std::to_string(k));
      FilterRun run(input);
      run.fs.duringTransfer = [k](HostOperation operation, std::size_t n) {
        if (operation == HostOperation::read && n == k) hooked::waiting = 1;
      };
      lineFeedCount = returnCount = blankCount = 0;
      currentChar.clear();
      bool stopped = false;
      try {
        runFilterFrom(FilterStep::readByte);
      } catch (const EndingSignal&) {
        stopped = true;
      }
      EXPECT_TRUE(stopped);
      hooked::waiting = 0;
      EXPECT_EQ(run.fs.callsOf(HostOperation::read), k);
      ASSERT_NE(findChannel(1), nullptr);
      EXPECT_EQ(findChannel(1)->bufferIndex, 512);
      check(k, run);
    }
  });
  setRunHooks({});
}

std::string signalStopInput() {
  std::string input;
  while (input.size() < 6 * 512) input += "<p>word  word</p>\r\n0123456789abc";  // 32 bytes
  return input;
}

// A signal that arrives while the host reads block k stops the filter at that block's end, also
// where the block came straight from a block call in the middle of whole blocks.
TEST(Filter, ASignalArrivingDuringABlockStopsItAtThatBlocksEnd) {
  const std::string input = signalStopInput();
  stopBySignalDuringRead(input, {1, 2, 4}, [&](std::size_t k, FilterRun& run) {
    const Outcome expected = referenceFilter(input.substr(0, 512 * k));
    EXPECT_EQ(lineFeedCount, expected.lineFeeds);
    EXPECT_EQ(returnCount, expected.returns);
    EXPECT_EQ(blankCount, expected.blanks);
    EXPECT_EQ(currentChar, expected.lastChar);
    EXPECT_EQ(run.finish().output, expected.output);
  });
}

struct Sweep {
  Outcome failed;
  std::vector<HostCall> callsUntilFailure;
  Outcome finished;  // resumed at the failed step (unless the output was released), closed
  friend bool operator==(const Sweep&, const Sweep&) = default;
};

// Every host request of the filter, failed in turn with each cause: the fast filter fails in
// the same step with the same state as the literal steps, and resuming that step finishes alike.
TEST(Filter, FailsAndResumesLikeTheLiteralSteps) {
  withEveryEnd([&] {
    withEveryFastKernel([&] {
      const HostCause causes[] = {HostCause::accessRefused, HostCause::sharingViolation,
                                  HostCause::ioError, HostCause::partialWrite};
      std::mt19937 random(99);
      std::vector<std::string> inputs = {
          std::string(700, 'a') + " " + std::string(700, '\r') + "b" + std::string(300, 'c'),
          std::string(511, 'a') + " " + std::string(30, ' ') + "\n",
          // A whole block that ends in a dropped line break: currentChar is empty at the next read.
          std::string(1022, 'a') + "\r\n" + std::string(600, 'f'),
          randomInput(random, 1800),
      };
      auto sweep = [](const std::string& input, std::size_t request, HostCause cause, bool fast) {
        FilterRun run(input);
        run.fs.failCall(run.callsBeforeFilter + request, cause);
        Sweep result;
        result.failed = fast ? run.fast() : run.literal();
        result.callsUntilFailure = run.filterCalls();
        run.fs.clearFailures();
        if (findChannel(2) != nullptr)
          fast ? run.fast(result.failed.failedStep) : run.literal(result.failed.failedStep);
        result.finished = run.finish();
        return result;
      };
      for (const std::string& input : inputs) {
        std::size_t requests = [&] {
          FilterRun clean(input);
          clean.fast();
          return clean.fs.calls - clean.callsBeforeFilter;
        }();
        for (std::size_t k = 1; k <= requests; ++k) {
          for (HostCause cause : causes) {
            SCOPED_TRACE("input " + std::to_string(input.size()) + ", request " +
                         std::to_string(k) + ", cause " + std::to_string(static_cast<int>(cause)));
            Sweep fast = sweep(input, k, cause, true);
            ASSERT_NE(fast.failed.error, 0);
            ASSERT_EQ(fast, sweep(input, k, cause, false));
          }
        }
      }
    });
  });
}

TEST(Filter, AReadRefusedInsideABlankRunFailsInStep27AndResumesThere) {
  withEveryKernel([&] {
    std::string input = std::string(510, 'a') + "  " + std::string(20, ' ') + "b";
    FilterRun run(input);
    run.fs.failNth(HostOperation::read, 2, HostCause::accessRefused);
    Outcome failed = run.fast();
    EXPECT_EQ(failed.error, 75);
    EXPECT_EQ(failed.failedStep, 27);
    EXPECT_EQ(failed.blanks, 2u);
    run.fs.clearFailures();
    run.fast(FilterStep::readInBlankRun);
    EXPECT_EQ(run.finish(), referenceFilter(input)) << "nothing was lost by the refused read";
  });
}

TEST(Filter, AWriteRefusedAtAFullBlockFailsInTheWritingStep) {
  withEveryKernel([&] {
    struct WriteCase {
      std::string input;
      int16_t step;
    };
    const WriteCase cases[] = {
        {std::string(512, 'a') + "b", 30},
        {std::string(512, 'a') + " b", 25},
        {std::string(512, 'a') + "  \x01"
                                 "b",
         25},
        {std::string(511, 'a') + "  \x01"
                                 "b",
         30},
    };
    for (const WriteCase& c : cases) {
      SCOPED_TRACE(c.step);
      FilterRun run(c.input);
      run.fs.failAlways(HostOperation::write, HostCause::accessRefused);
      Outcome failed = run.fast();
      EXPECT_EQ(failed.error, 75);
      EXPECT_EQ(failed.failedStep, c.step);
    }
  });
}

// The disk fills inside the second block: what the host stored of it stays, written once.
TEST(Filter, ADiskFullWhileFilteringRaises61AndKeepsWhatReachedTheFile) {
  std::string input(2000, 'a');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
  withEveryKernel([&] {
    FilterRun run(input);
    run.fs.diskSpace = 600;
    Outcome failed = run.fast();
    EXPECT_EQ(failed.error, 61);
    EXPECT_EQ(failed.failedStep, 30);
    EXPECT_EQ(run.finish().output, input.substr(0, 600));
  });
}

// The safe rules in use while it lives; the tool's own after.
struct SafeRulesInUse {
  SafeRulesInUse() { useFilterRules(FilterRules::safe); }
  ~SafeRulesInUse() { useFilterRules(FilterRules::compact); }
  SafeRulesInUse(const SafeRulesInUse&) = delete;
  SafeRulesInUse& operator=(const SafeRulesInUse&) = delete;
};

// Markup for the safe rules over channels: quoted values, raw elements and their end tags, a NUL
// and line breaks at the edges of both channels' blocks, and random markup.
std::vector<std::string> safeInputs(std::mt19937& random, int randomCount) {
  std::string text(600, 'a');
  for (std::size_t i = 7; i < text.size(); i += 9) text[i] = ' ';
  std::vector<std::string> inputs = {
      std::string(505, 'a') + "<a t=\"x  \n\n  y\">  z" + std::string(700, 'q'),
      text + "<pre>" + std::string(600, ' ') + "</pre>  \r\n  b",
      text + "<script>  </scr" + std::string(520, '\n') + "</SCRIPT\n>  z",
      std::string(1022, 'a') + "  \r\n" + std::string(600, ' ') + "f",
      std::string(511, 'a') + std::string(1, '\0') + "  \n b" + std::string(1000, ' '),
      std::string(512, 'a') + std::string(1, '\0') + "  \n b" + std::string(1000, ' '),
      std::string(1500, 'w') + "\x1a  rest",
      // #2's block full at a run's first byte, the run going on past it.
      std::string(511, 'a') + "    \t  \n  b" + std::string(600, 'c'),
      std::string(1023, 'a') + "\n   <pre> \n " + std::string(600, 'c'),
  };
  for (int i = 0; i < randomCount; ++i) inputs.push_back(testing::randomMarkup(random, 2500));
  return inputs;
}

TEST(FilterSafe, FollowsTheSafeRulesOverEveryChannel) {
  SafeRulesInUse safe;
  std::mt19937 random(31);
  const std::vector<std::string> inputs = safeInputs(random, 40);
  withEveryEnd([&] {
    withEveryKernel([&] {
      for (const std::string& input : inputs) {
        // A stream's Ctrl-Z is data, and one written to a stream is dropped.
        const std::string data =
            filterEnds.inputStream ? input : input.substr(0, input.find('\x1a'));
        if (data.empty()) continue;
        std::string expected = testing::bySafeRules(data).output;
        if (filterEnds.outputStream) std::erase(expected, '\x1a');
        FilterRun run(input);
        EXPECT_EQ(run.fast().error, 0);
        ASSERT_EQ(run.finish().output, expected) << ::testing::PrintToString(input);
      }
    });
  });
}

TEST(FilterSafe, AsksTheHostExactlyWhatTheStepsAsk) {
  SafeRulesInUse safe;
  std::mt19937 random(32);
  const std::vector<std::string> inputs = safeInputs(random, 30);
  withEveryEnd([&] {
    withEveryFastKernel([&] {
      for (const std::string& input : inputs) {
        SCOPED_TRACE(::testing::PrintToString(input));
        ASSERT_EQ(outcomeAndCalls(input, true), outcomeAndCalls(input, false));
      }
    });
  });
}

// Every host request failed in turn: the same step, the same state, and the same file when the
// failed step is resumed, in a quoted value or a raw element included.
TEST(FilterSafe, FailsAndResumesLikeTheLiteralSteps) {
  SafeRulesInUse safe;
  std::mt19937 random(33);
  std::string page(600, 'a');
  page += "<pre>  \r\n" + std::string(700, ' ') + "</pre> <a t='  " + std::string(600, '\n') + "'>";
  // Text over several output blocks, then a quoted value over several more, its blank runs
  // kept: a block write that fails inside the value finds the state at the block's end from
  // where the value's piece of a later input block began.
  std::string value;
  for (int k = 0; k < 250; ++k) value += "ab  \r\n";
  value += "<a t='";
  for (int k = 0; k < 200; ++k) value += "a  \r\n";
  value += "'> b  c";
  const std::string inputs[] = {page, value, testing::randomMarkup(random, 1800)};
  withEveryEnd([&] {
    withEveryFastKernel([&] {
      for (const std::string& input : inputs) {
        const std::size_t requests = [&] {
          FilterRun clean(input);
          clean.fast();
          return clean.fs.calls - clean.callsBeforeFilter;
        }();
        for (std::size_t k = 1; k <= requests; ++k) {
          for (HostCause cause : {HostCause::accessRefused, HostCause::partialWrite}) {
            SCOPED_TRACE("request " + std::to_string(k));
            auto sweep = [&](bool fast) {
              FilterRun run(input);
              run.fs.failCall(run.callsBeforeFilter + k, cause);
              Sweep result;
              result.failed = fast ? run.fast() : run.literal();
              result.callsUntilFailure = run.filterCalls();
              run.fs.clearFailures();
              if (findChannel(2) != nullptr)
                fast ? run.fast(result.failed.failedStep) : run.literal(result.failed.failedStep);
              result.finished = run.finish();
              return result;
            };
            Sweep fast = sweep(true);
            ASSERT_NE(fast.failed.error, 0);
            const Sweep literal = sweep(false);
            ASSERT_EQ(fast, literal) << "failed " << fast.failed << " / " << literal.failed
                                     << ", finished " << fast.finished << " / " << literal.finished;
          }
        }
      }
    });
  });
}

// Under the safe rules too, where the bulk path reads the blocks straight from the block call.
TEST(Filter, ASignalArrivingDuringABlockStopsTheSafeRulesAtThatBlocksEnd) {
  SafeRulesInUse safe;
  const std::string input = signalStopInput();
  stopBySignalDuringRead(input, {2, 4}, [&](std::size_t k, FilterRun& run) {
    const testing::SafeRulesOutcome expected = testing::bySafeRules(input.substr(0, 512 * k));
    EXPECT_EQ(blankCount, expected.blanks);
    EXPECT_EQ(currentChar, "c");
    EXPECT_EQ(run.finish().output, expected.output);
  });
}

// The steps as the main line runs them: 14 to 16, then 17 runs the loop and continues with 32.
namespace stepping {
std::vector<int> reached;
int trappedNumber = 0;
StepLabel trappedStep;
int resumesLeft = 0;
FakeFileSystem* host = nullptr;

void openBoth() {
  openChannel("in.htm", 1, ChannelMode::Input);
  openChannel("out.htm", 2, ChannelMode::Output);
}
void afterFilter() {
  reached.push_back(32);
  closeChannels({1, 2});
}
void finish() { endRun(); }
void trap() {
  trappedNumber = errorNumber();
  trappedStep = errorTrap.failedStep;
  if (resumesLeft-- > 0) {
    host->clearFailures();
    resumeFailedStep();
  }
  endRun();
}
void arm() {
  static constexpr Step routine[] = {{{1, 0}, trap}};
  armTrap(routine);
}

std::vector<Step> mainLine() {
  std::vector<Step> steps = {{{2, 0}, arm}, {{13, 0}, openBoth}};
  for (const Step& step : filterSteps()) steps.push_back(step);
  steps.push_back({{32, 0}, afterFilter});
  steps.push_back({{47, 0}, finish});
  return steps;
}
}  // namespace stepping

class FilterStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRunState();
    stepping::reached.clear();
    stepping::trappedNumber = 0;
    stepping::trappedStep = {};
    stepping::resumesLeft = 0;
    stepping::host = &fs;
    useFileSystem(fs);
  }
  void TearDown() override {
    resetRunState();
    while (testing::anyChannelOpen()) errorOf(closeAllChannels);
  }
  FakeFileSystem fs;
};

TEST_F(FilterStepsTest, AreLabelled14To31) {
  StepList steps = filterSteps();
  ASSERT_EQ(steps.size(), 18u);
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(steps[i].label, (StepLabel{static_cast<int16_t>(14 + i), 0}));
}

TEST_F(FilterStepsTest, RunInTheMainLineAndGoOnWithStep32) {
  lineFeedCount = returnCount = blankCount = 99;
  fs.addFile("/web/in.htm", "a \r\nb\r\n");
  std::vector<Step> steps = stepping::mainLine();
  EXPECT_EQ(runProgram(steps), 0);
  EXPECT_EQ(stepping::reached, std::vector<int>{32});
  EXPECT_EQ(fs.contents("/web/out.htm"), "a b");
  EXPECT_EQ(lineFeedCount, 1u);
  EXPECT_EQ(returnCount, 1u);
  EXPECT_EQ(blankCount, 2u);
}

TEST_F(FilterStepsTest, AFailedStepIsResumedInsideTheLoop) {
  std::string input = std::string(600, 'a') + "  " + std::string(600, '\n') + "z";
  fs.addFile("/web/in.htm", input);
  fs.failNth(HostOperation::read, 3, HostCause::sharingViolation);  // the blank run's refill
  stepping::resumesLeft = 1;
  std::vector<Step> steps = stepping::mainLine();
  EXPECT_EQ(runProgram(steps), 0);
  EXPECT_EQ(stepping::trappedNumber, 70);
  EXPECT_EQ(stepping::trappedStep, (StepLabel{27, 0}));
  EXPECT_EQ(stepping::reached, std::vector<int>{32});
  EXPECT_EQ(fs.contents("/web/out.htm"), referenceFilter(input).output);
}

TEST_F(FilterStepsTest, AnEmptyInputFailsInStep17) {
  fs.addFile("/web/in.htm", "");
  std::vector<Step> steps = stepping::mainLine();
  EXPECT_EQ(runProgram(steps), 1);
  EXPECT_EQ(stepping::trappedNumber, 62);
  EXPECT_EQ(stepping::trappedStep, (StepLabel{17, 0}));
  EXPECT_TRUE(stepping::reached.empty());
}

}  // namespace
}  // namespace quill
