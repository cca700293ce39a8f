// The filter over file channels on the POSIX host against a plain copy of the same file in
// 512-byte read()/write() blocks, in paired, interleaved runs; then the filter's byte work alone
// in memory with each kernel. Prints each target with met / NOT met.
// Usage: filter_bench [megabytes] [pairs] [compact]   (default 64 MB, 15 pairs; `compact`: the
// tool's own rules only, not the safe rules beside them)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "files/channels.h"
#include "filter/engine.h"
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

double filterOverChannels(int64_t& inputSize, int64_t& outputSize) {
  std::filesystem::remove("out.htm");  // untimed: see newCopy
  auto start = Clock::now();
  try {
    quill::openChannel("in.htm", 1, quill::ChannelMode::Input);
    quill::openChannel("out.htm", 2, quill::ChannelMode::Output);
    quill::filterSteps().front().body();  // step 14, which starts the safe rules' state too
    quill::lineFeedCount = quill::blankCount = quill::returnCount = 0;
    quill::runFilterFrom(quill::FilterStep::readByte);
    inputSize = quill::channelLength(1);
    outputSize = quill::channelLength(2);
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

// Pages for the safe rules beside the tool's own, `bytes` long, in memory.
std::string pageOf(std::size_t bytes, const std::function<void(std::string&, std::mt19937&)>& add) {
  std::string page;
  page.reserve(bytes + 4096);
  std::mt19937 random(2024);
  while (page.size() < bytes) add(page, random);
  page.resize(bytes);
  return page;
}

// Half of it the bodies of pre elements: indented code, line by line.
void addHalfPre(std::string& page, std::mt19937& random) {
  page += "<div class=\"item\">\r\n  <p>some  words of text</p>\r\n";
  for (unsigned w = 0; w < 20 + random() % 20; ++w) page += "  <span>word</span> text\r\n";
  page += "</div>\r\n<pre class=\"code\">\r\n";
  for (unsigned l = 0; l < 24 + random() % 20; ++l) page += "    if (x  ==  y) { z(); }\r\n";
  page += "</pre>\r\n";
}

// Many short tags, few words between them.
void addShortTags(std::string& page, std::mt19937& random) {
  const char* tags[] = {"<b>",  "</b>",         "<i>",  "</i>", "<td>", "</td>",
                        "<br>", "<a href='#'>", "</a>", "<li>", "</li>"};
  for (int k = 0; k < 8; ++k) {
    page += tags[random() % std::size(tags)];
    page += random() % 2 ? "x" : "ab";
  }
  page += "\r\n  ";
}

double filterWithEngine(quill::FilterRules rules, const quill::FilterKernel& kernel,
                        const std::string& page, std::string& out, std::size_t& kept) {
  auto start = Clock::now();
  quill::FilterEngine engine = quill::makeFilterEngine(rules, kernel, false);
  std::size_t taken = 0;
  kept = quill::filterSpan(engine, page, out.data(), taken);
  kept += quill::finishFilter(engine, out.data() + kept);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The safe rules beside the tool's own on each page, with each kernel, in paired runs in memory
// (the engine over the whole page), and over the file channels with the kernel in use. The
// targets are on the mixed page: safe / compact at most 1.3 with every kernel and over the
// channels, and the safe rules' byte work in memory (its first 4 MB, as above) at 4 GB/s or more.
bool safeBesideCompact(std::size_t megabytes, int pairs,
                       const std::vector<const quill::FilterKernel*>& kernels) {
  std::string mixed;
  {
    std::ifstream file("in.htm", std::ios::binary);
    mixed.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const std::pair<const char*, std::string> pages[] = {
      {"mixed markup", std::move(mixed)},
      {"half <pre>", pageOf(megabytes << 20, addHalfPre)},
      {"many short tags", pageOf(megabytes << 20, addShortTags)},
  };
  bool allMet = true;
  std::string out((megabytes << 20) + quill::filterEngineSlack, '\0');
  std::printf("  the safe rules (--safe) beside the tool's own, %zu MB in memory:\n", megabytes);
  for (const auto& named : pages) {
    // Not a structured binding: clang 14 does not let the lambdas below capture one.
    const char* const name = named.first;
    const std::string& page = named.second;
    const bool targeted = std::string_view(name) == "mixed markup";
    for (const quill::FilterKernel* kernel : kernels) {
      if (kernel->chunks == nullptr) continue;  // the literal row is no fast path
      std::size_t keptCompact = 0, keptSafe = 0;
      quill::bench::Paired paired = quill::bench::runPaired(
          pairs,
          [&] {
            return filterWithEngine(quill::FilterRules::compact, *kernel, page, out, keptCompact);
          },
          [&] { return filterWithEngine(quill::FilterRules::safe, *kernel, page, out, keptSafe); });
      const quill::bench::Spread ratio = quill::bench::spreadOf(paired.ratios);
      const double safeRate =
          static_cast<double>(page.size()) / quill::bench::spreadOf(paired.measured).median / 1e9;
      const double compactRate =
          static_cast<double>(page.size()) / quill::bench::spreadOf(paired.baseline).median / 1e9;
      std::printf(
          "    %-16s %-22s compact %6.2f GB/s, safe %6.2f GB/s, safe / compact %.3f "
          "(quartiles %.3f - %.3f), kept %.1f %% / %.1f %%\n",
          name, kernelName(*kernel), compactRate, safeRate, ratio.median, ratio.lowQuartile,
          ratio.highQuartile,
          100.0 * static_cast<double>(keptCompact) / static_cast<double>(page.size()),
          100.0 * static_cast<double>(keptSafe) / static_cast<double>(page.size()));
      if (!targeted) continue;
      const std::string what = std::string("safe / compact, ") + name + ", " + kernelName(*kernel);
      allMet &=
          quill::bench::printTarget(what.c_str(), ratio.median, "<=", 1.3, ratio.median <= 1.3);
    }
  }

  // The byte work alone on the first 4 MB of the mixed page, with the kernel in use.
  const std::string first(pages[0].second.substr(0, std::size_t{4} << 20));
  std::vector<double> rates;
  for (int round = 0; round < 4 * pairs; ++round) {
    std::size_t kept = 0;
    const double seconds =
        filterWithEngine(quill::FilterRules::safe, quill::filterKernel(), first, out, kept);
    rates.push_back(static_cast<double>(first.size()) / seconds / 1e9);
  }
  const quill::bench::Spread rate = quill::bench::spreadOf(rates);
  std::printf("    safe byte work, %s, 4 MB of mixed markup: %.2f GB/s (quartiles %.2f - %.2f)\n",
              kernelName(quill::filterKernel()), rate.median, rate.lowQuartile, rate.highQuartile);
  allMet &= quill::bench::printTarget("safe rules in memory, mixed markup", rate.median, ">=", 4.0,
                                      rate.median >= 4.0, " GB/s");

  // The screen tool's path: the file channels, the tool's own rules and the safe rules in turn.
  int64_t inputSize = 0, outputSize = 0;
  quill::bench::Paired channels = quill::bench::runPaired(
      pairs,
      [&] {
        quill::useFilterRules(quill::FilterRules::compact);
        return filterOverChannels(inputSize, outputSize);
      },
      [&] {
        quill::useFilterRules(quill::FilterRules::safe);
        return filterOverChannels(inputSize, outputSize);
      });
  quill::useFilterRules(quill::FilterRules::compact);
  quill::bench::printSeconds("over file channels, the tool's own rules:", channels.baseline, 1,
                             "s");
  quill::bench::printSeconds("over file channels, the safe rules:", channels.measured, 1, "s");
  allMet &= quill::bench::printRatioTarget("safe / compact over file channels", channels, 1.3);
  return allMet;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  int pairs = argc > 2 ? std::atoi(argv[2]) : 15;
  const quill::bench::ScratchDirectory scratch("quill-bench");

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
  long residentAfterFiltering = peakResidentKilobytes();

  std::printf("filter_bench: %zu MB HTML-like input, %lld bytes in, %lld bytes out, kernel %s\n",
              megabytes, static_cast<long long>(inputSize), static_cast<long long>(outputSize),
              kernelName(quill::filterKernel()));
  quill::bench::printSeconds("plain 512-byte read()/write() copy:", overChannels.baseline, 1, "s");
  quill::bench::printSeconds("filter over file channels:", overChannels.measured, 1, "s");
  bool allMet = quill::bench::printRatioTarget("filter / copy", overChannels, 0.90);
  std::printf("  peak RSS: %ld KB (%ld KB before the timed runs)\n", residentAfterFiltering,
              residentAfterGenerating);

  // The byte work alone: the first 4 MB of the input, from memory to memory, every kernel in
  // turn in each round.
  std::ifstream file("in.htm", std::ios::binary);
  std::string input(std::min<std::size_t>(megabytes, 4) << 20, '\0');
  file.read(input.data(), static_cast<std::streamsize>(input.size()));
  std::string out(input.size() + quill::filterMemorySlack, '\0');
  const quill::ProcessorFeatures& offered = quill::processorFilterFeatures();
  std::vector<const quill::FilterKernel*> kernels;
  for (const quill::FilterKernel& kernel : quill::filterKernels())
    if (quill::runsOn(kernel, offered)) kernels.push_back(&kernel);
  std::vector<std::vector<double>> seconds(kernels.size());
  std::size_t sink = 0;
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
    for (double s : seconds[k]) rates.push_back(static_cast<double>(input.size()) / s / 1e9);
    quill::bench::Spread r = quill::bench::spreadOf(rates);
    std::printf("    %-24s %7.2f GB/s  (quartiles %.2f - %.2f)\n", kernelName(*kernels[k]),
                r.median, r.lowQuartile, r.highQuartile);
    if (kernels[k] == &quill::filterKernel()) bestRate = r.median;
  }
  allMet &= quill::bench::printTarget("byte work of the kernel in use", bestRate, ">=", 4.0,
                                      bestRate >= 4.0, " GB/s");

  if (argc <= 3 || std::string_view(argv[3]) != "compact")
    allMet &= safeBesideCompact(megabytes, pairs, kernels);

  return allMet ? 0 : 1;
}
