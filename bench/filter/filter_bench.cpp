// The filter over file channels on the POSIX host against a plain copy of the same file in
// 512-byte read()/write() blocks, in paired, interleaved runs; then the filter's byte work alone
// in memory with each kernel. Prints each target with met / NOT met.
// Usage: filter_bench [megabytes] [pairs]   (default 64 MB, 15 pairs)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "files/channels.h"
#include "filter/filter.h"
#include "main/wiring.h"
#include "platform/posix_file_system.h"
#include "support/bench_files.h"
#include "support/paired.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// getrusage reports the high-water mark, which never falls, so two readings show only whether the
// peak rose between them; Linux gives it in kilobytes.
long peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// One timed run, returning seconds and overwriting both sizes. main must have installed the file
// system and called wireFilter first.
double filterOverChannels(int64_t& inputSize, int64_t& outputSize) {
  std::filesystem::remove("out.htm");  // untimed: see newCopy
  auto start = Clock::now();
  try {
    quill::openChannel("in.htm", 1, quill::ChannelMode::Input);
    quill::openChannel("out.htm", 2, quill::ChannelMode::Output);
    // These counters live outside the function and would otherwise carry over from the previous
    // run.
    quill::lineFeedCount = quill::blankCount = quill::returnCount = 0;
    quill::runFilterFrom(quill::FilterStep::readByte);
    // The lengths are asked for by channel number, so this has to come before closeChannels.
    inputSize = quill::channelLength(1);
    outputSize = quill::channelLength(2);
    // Closing is inside the timed span, just as plainBlockCopy times its own closes.
    quill::closeChannels({1, 2});
  } catch (const quill::RunTimeError& error) {
    std::fprintf(stderr, "filter_bench: run-time error %d\n", error.number);
    std::exit(2);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// How the bench names each row of the kernel table.
const char* kernelName(const quill::FilterKernel& kernel) {
  const std::pair<std::string_view, const char*> names[] = {
      {"literal", "one byte at a time"},
      {"scalar", "scalar classification"},
      {"sse2", "SSE2"},
      {"avx2", "AVX2"},
      {"avx512", "AVX-512"},
  };
  // Compares text, not pointers; a kernel missing from the table prints as "?".
  for (const auto& [name, description] : names)
    if (name == kernel.name) return description;
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  int pairs = argc > 2 ? std::atoi(argv[2]) : 15;
  // Changes the working directory, so it must precede every use of the relative names in.htm,
  // out.htm and copy.htm.
  const quill::bench::ScratchDirectory scratch("quill-bench");

  // The shift turns megabytes into bytes: 64 becomes 67,108,864.
  quill::bench::generateHtml("in.htm", megabytes << 20);
  long residentAfterGenerating = peakResidentKilobytes();

  quill::PosixFileSystem host;
  quill::useFileSystem(host);
  quill::wireFilter();
  int64_t inputSize = 0;
  int64_t outputSize = 0;
  quill::bench::plainBlockCopy("in.htm", "copy.htm");  // warms the page cache for both
  quill::bench::Paired overChannels = quill::bench::runPaired(
      pairs, [] { return quill::bench::newCopy("in.htm", "copy.htm"); },
      [&] { return filterOverChannels(inputSize, outputSize); });
  // Read before the in-memory buffers below are allocated, so they cannot raise this figure.
  long residentAfterFiltering = peakResidentKilobytes();

  std::printf("filter_bench: %zu MB HTML-like input, %lld bytes in, %lld bytes out, kernel %s\n",
              megabytes, static_cast<long long>(inputSize), static_cast<long long>(outputSize),
              kernelName(quill::filterKernel()));
  quill::bench::printSeconds("plain 512-byte read()/write() copy:", overChannels.baseline, 1, "s");
  quill::bench::printSeconds("filter over file channels:", overChannels.measured, 1, "s");
  // Judges the median of the per-pair ratios: a filter run of 0.040 s against a copy of 0.050 s
  // counts as 0.80, which meets 0.90.
  bool allMet = quill::bench::printRatioTarget("filter / copy", overChannels, 0.90);
  std::printf("  peak RSS: %ld KB (%ld KB before the timed runs)\n", residentAfterFiltering,
              residentAfterGenerating);

  // The byte work alone: the first 4 MB of the input, from memory to memory, every kernel in
  // turn in each round.
  std::ifstream file("in.htm", std::ios::binary);
  // Capped by the file's own size: 64 MB of input gives a 4,194,304-byte buffer, 2 MB gives
  // 2,097,152.
  std::string input(std::min<std::size_t>(megabytes, 4) << 20, '\0');
  file.read(input.data(), static_cast<std::streamsize>(input.size()));
  std::string out(input.size() + quill::filterMemorySlack, '\0');
  const quill::FilterFeatures offered = quill::processorFilterFeatures();
  std::vector<const quill::FilterKernel*> kernels;
  // Bound by reference because the addresses are kept and later compared with that of
  // filterKernel(); a copy would never match.
  for (const quill::FilterKernel& kernel : quill::filterKernels())
    if (quill::runsOn(kernel, offered)) kernels.push_back(&kernel);
  std::vector<std::vector<double>> seconds(kernels.size());
  // Adds up the results of all calls and is printed later, so the timed work has a visible use.
  std::size_t sink = 0;
  // The default 15 pairs give 60 rounds; taking the kernels in turn spreads changes in machine
  // load over all of them.
  for (int round = 0; round < 4 * pairs; ++round) {
    for (std::size_t k = 0; k < kernels.size(); ++k) {
      auto start = Clock::now();
      quill::FilterCounts counts;
      sink += quill::filterMemory(*kernels[k], input, out.data(), counts);
      seconds[k].push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  std::printf("  byte work in memory (%zu MB, %zu bytes kept in all):\n", input.size() >> 20, sink);
  double bestRate = 0;
  for (std::size_t k = 0; k < kernels.size(); ++k) {
    std::vector<double> rates;
    // Decimal gigabytes: 4,194,304 bytes in 0.001 s is about 4.19 GB/s.
    for (double s : seconds[k]) rates.push_back(static_cast<double>(input.size()) / s / 1e9);
    quill::bench::Spread r = quill::bench::spreadOf(rates);
    std::printf("    %-24s %7.2f GB/s  (quartiles %.2f - %.2f)\n", kernelName(*kernels[k]),
                r.median, r.lowQuartile, r.highQuartile);
    // Holds the median of the kernel in use, not the fastest one; it stays 0, missing the target,
    // if that kernel was not timed.
    if (kernels[k] == &quill::filterKernel()) bestRate = r.median;
  }
  // The &= evaluates its right side even after an earlier miss, so this target is still printed.
  allMet &= quill::bench::printTarget("byte work of the kernel in use", bestRate, ">=", 4.0,
                                      bestRate >= 4.0, " GB/s");

  return allMet ? 0 : 1;
}
