// The filter over file channels on the in-memory file system, for any input bytes, with its
// literal steps and with each kernel this machine runs. Oracle: the output file and the three
// counters equal those of a plain reference of the byte rules, the counters add up to bytes read
// minus bytes written, only an input with no data raises (62), the input file is unchanged and no
// handle stays open. The kernels over memory, from every starting offset within a chunk, give
// the reference's bytes and counts too. Under the safe rules the steps over channels with each
// kernel in use, and the engine with each kernel (the data in two pieces, a Ctrl-Z ending it or
// not), give the bytes of a plain reference of the safe rules, and bytes read minus bytes written
// is the count of bytes dropped.
#include <algorithm>
#include <cstdint>
#include <string>

#include "errors/error_trap.h"
#include "errors/errors.h"
#include "files/channels.h"
#include "filter/engine.h"
#include "filter/filter.h"
#include "fuzz/fuzz_target.h"
#include "main/wiring.h"
#include "support/byte_rules.h"
#include "support/fake_file_system.h"
#include "support/safe_rules.h"

namespace quill::fuzz {

using testing::ByteRulesOutcome;
using testing::byTheByteRules;

void filterOverChannels(const std::string& file, const FilterKernel& kernel) {
  resetRunState();
  FUZZ_REQUIRE(useFilterKernel(kernel, processorFilterFeatures()), "kernel refused");
  testing::FakeFileSystem host;
  host.addFile("/web/in.htm", file);
  useFileSystem(host);
  openChannel("in.htm", 1, ChannelMode::Input);
  openChannel("out.htm", 2, ChannelMode::Output);
  lineFeedCount = returnCount = blankCount = 0;
  currentChar.clear();
  int raised = 0;
  try {
    runFilterFrom(FilterStep::readByte);
  } catch (const RunTimeError& error) {
    raised = error.number;
  }
  closeAllChannels();

  const ByteRulesOutcome expected = byTheByteRules(file);
  std::string context =
      " with kernel " + std::string(kernel.name) + " for input " + printable(file);
  FUZZ_REQUIRE(raised == expected.error, "raised " + std::to_string(raised) + context);
  std::string output = host.contents("/web/out.htm").value_or("<missing>");
  FUZZ_REQUIRE(output == expected.output, "output " + printable(output) + context);
  FUZZ_REQUIRE(lineFeedCount == expected.lineFeeds,
               "lineFeedCount " + std::to_string(lineFeedCount) + context);
  FUZZ_REQUIRE(returnCount == expected.returns,
               "returnCount " + std::to_string(returnCount) + context);
  FUZZ_REQUIRE(blankCount == expected.blanks, "blankCount " + std::to_string(blankCount) + context);
  FUZZ_REQUIRE(lineFeedCount + blankCount + returnCount == expected.read - output.size(),
               "the counters do not add up to bytes read minus bytes written" + context);
  FUZZ_REQUIRE(host.contents("/web/in.htm") == file, "the input file changed" + context);
  FUZZ_REQUIRE(host.openHandles() == 0, "a handle stayed open" + context);
}

// The kernels over memory in two calls split at `split`, the blank run carried between them.
void filterInMemory(const std::string& file, const FilterKernel& kernel, std::size_t split) {
  std::string_view data(file);
  data = data.substr(0, data.find('\x1a'));
  split = std::min(split, data.size());
  std::string out(data.size() + filterMemorySlack, '\0');
  FilterCounts counts;
  std::size_t written = filterMemory(kernel, data.substr(0, split), out.data(), counts);
  written += filterMemory(kernel, data.substr(split), out.data() + written, counts);
  out.resize(written);
  ByteRulesOutcome expected = byTheByteRules(std::string(data) + "x");
  expected.output.pop_back();  // the x only ends a blank run the way the next call would
  std::string context = " in memory with kernel " + std::string(kernel.name) + ", split at " +
                        std::to_string(split) + ", for input " + printable(file);
  FUZZ_REQUIRE(out == expected.output, "output " + printable(out) + context);
  FUZZ_REQUIRE(counts.lineFeeds == expected.lineFeeds && counts.returns == expected.returns &&
                   counts.blanks == expected.blanks,
               "counts differ" + context);
}

void safeOverChannels(const std::string& file, const FilterKernel& kernel) {
  resetRunState();
  FUZZ_REQUIRE(useFilterKernel(kernel, processorFilterFeatures()), "kernel refused");
  testing::FakeFileSystem host;
  host.offersBlockCalls = true;
  host.addFile("/web/in.htm", file);
  useFileSystem(host);
  openChannel("in.htm", 1, ChannelMode::Input);
  openChannel("out.htm", 2, ChannelMode::Output);
  useFilterRules(FilterRules::safe);
  filterSteps().front().body();
  blankCount = returnCount = 0;
  currentChar.clear();
  int raised = 0;
  try {
    runFilterFrom(FilterStep::readByte);
  } catch (const RunTimeError& error) {
    raised = error.number;
  }
  useFilterRules(FilterRules::compact);
  closeAllChannels();
  const std::string data = file.substr(0, file.find('\x1a'));
  const std::string context = " under the safe rules with kernel " + std::string(kernel.name) +
                              " for input " + printable(file);
  FUZZ_REQUIRE(raised == (data.empty() ? 62 : 0), "raised " + std::to_string(raised) + context);
  if (data.empty()) return;
  const testing::SafeRulesOutcome expected = testing::bySafeRules(data);
  const std::string output = host.contents("/web/out.htm").value_or("<missing>");
  FUZZ_REQUIRE(output == expected.output, "output " + printable(output) + context);
  FUZZ_REQUIRE(blankCount == expected.blanks && lineFeedCount == 0 && returnCount == 0,
               "counters" + context);
  FUZZ_REQUIRE(blankCount == data.size() - output.size(),
               "blankCount is not bytes read minus bytes written" + context);
}

void safeInEngine(const std::string& file, const FilterKernel& kernel, std::size_t split,
                  bool ctrlZEnds) {
  FilterEngine engine = makeFilterEngine(FilterRules::safe, kernel, ctrlZEnds);
  std::string out(file.size() + filterEngineSlack, '\0');
  split = std::min(split, file.size());
  const std::string_view whole(file);
  std::size_t taken = 0;
  std::size_t written = filterSpan(engine, whole.substr(0, split), out.data(), taken);
  if (!engine.ended)
    written += filterSpan(engine, whole.substr(split), out.data() + written, taken);
  written += finishFilter(engine, out.data() + written);
  out.resize(written);
  const std::string data = ctrlZEnds ? file.substr(0, file.find('\x1a')) : file;
  const testing::SafeRulesOutcome expected = testing::bySafeRules(data);
  const std::string context = " in the engine with kernel " + std::string(kernel.name) +
                              ", split at " + std::to_string(split) +
                              (ctrlZEnds ? "" : ", Ctrl-Z a byte") + ", for input " +
                              printable(file);
  FUZZ_REQUIRE(out == expected.output, "output " + printable(out) + context);
  FUZZ_REQUIRE(engine.counts.blanks == expected.blanks, "blanks" + context);
}

void filterTarget(Bytes input) {
  const std::string file(reinterpret_cast<const char*>(input.data()), input.size());
  const ProcessorFeatures& offered = processorFilterFeatures();
  for (const FilterKernel& kernel : filterKernels()) {
    if (!runsOn(kernel, offered)) continue;
    filterOverChannels(file, kernel);
    for (std::size_t split : {std::size_t{0}, file.size() % 64, file.size() / 2})
      filterInMemory(file, kernel, split);
    safeOverChannels(file, kernel);
    for (std::size_t split : {file.size() % 64, file.size() / 2 + 1})
      for (bool ctrlZEnds : {true, false}) safeInEngine(file, kernel, split, ctrlZEnds);
  }
  useFilterKernel(fastestFilterKernel(offered), offered);
}

}  // namespace quill::fuzz

QUILL_FUZZ_ENTRY(quill::fuzz::filterTarget)
