// Times the filter over file channels on the POSIX host against a plain copy of the same file in
// 512-byte read()/write() blocks, in one run, and reports the ratio and the peak memory.
// Usage: filter_bench [megabytes]   (default 64)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "errors/errors.h"
#include "files/channels.h"
#include "main/filter.h"
#include "platform/posix_file_system.h"
#include "support/bench_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double filterOverChannels(int32_t& inputSize, int32_t& outputSize) {
  auto start = Clock::now();
  try {
    quill::openChannel("in.htm", 1, quill::ChannelMode::Input);
    quill::openChannel("out.htm", 2, quill::ChannelMode::Output);
    quill::lineFeedCount = quill::blankCount = quill::returnCount = 0;
    quill::runFilterFrom(17);
    inputSize = quill::channelLength(1);
    outputSize = quill::channelLength(2);
    quill::closeChannels({1, 2});
  } catch (const quill::RunTimeError& error) {
    std::fprintf(stderr, "filter_bench: run-time error %d\n", error.number);
    std::exit(2);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  std::string pattern = (fs::temp_directory_path() / "quill-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  fs::path dir = pattern;
  fs::path previous = fs::current_path();
  fs::current_path(dir);

  quill::bench::generateHtml("in.htm", megabytes << 20);
  long residentAfterGenerating = peakResidentKilobytes();

  quill::PosixFileSystem host;
  quill::useFileSystem(host);
  double bestCopy = 1e9;
  double bestFilter = 1e9;
  int32_t inputSize = 0;
  int32_t outputSize = 0;
  constexpr int rounds = 7;  // alternating, so that both see the same load on the machine
  quill::bench::plainBlockCopy("in.htm", "copy.htm");  // warms the page cache for both
  for (int round = 0; round < rounds; ++round) {
    bestCopy = std::min(bestCopy, quill::bench::plainBlockCopy("in.htm", "copy.htm"));
    bestFilter = std::min(bestFilter, filterOverChannels(inputSize, outputSize));
  }

  std::printf("filter_bench: %zu MB HTML-like input, %d bytes in, %d bytes out\n", megabytes,
              inputSize, outputSize);
  std::printf("  plain 512-byte read()/write() copy: %8.3f s (best of %d)\n", bestCopy, rounds);
  std::printf("  filter over file channels:          %8.3f s (best of %d)\n", bestFilter, rounds);
  std::printf("  ratio filter / copy:                %8.3f (target at most 1.25: %s)\n",
              bestFilter / bestCopy, bestFilter / bestCopy <= 1.25 ? "met" : "NOT met");
  std::printf("  peak RSS: %ld KB (%ld KB before the timed runs)\n", peakResidentKilobytes(),
              residentAfterGenerating);

  fs::current_path(previous);
  fs::remove_all(dir);
  return 0;
}
