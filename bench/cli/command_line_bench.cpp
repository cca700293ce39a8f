// The command line, run as a process with its outputs on the disk, in paired, interleaved runs
// (A B A B ...) against a baseline in the same run:
//  - one 64 MiB page with -o, against `dd bs=128K` copying it (and `cat` beside, which copies
//    inside the kernel), with the tool's own rules and with --safe; on one CPU;
//  - 1,000 pages of 20 KiB with -j 1 -o DIR, against a plain C program that copies each to its
//    own output with one read and one write (bench/cli/copy_peer.c); on one CPU;
//  - 64 pages of 4 MiB with -j 4 against -j 1, on four of the CPUs the process may use;
//  - the peak memory for a 256 MiB page, with -j 1 and -j 4;
//  - the time from SIGINT, SIGTERM or SIGHUP to the end, waiting on an idle FIFO and busy.
// Every timed run writes new files; the last run's are removed untimed. Prints each target with
// met / NOT met and fails when one is missed.
// Each result is written out (fsync) before its rename, which a copy by dd or the C program is
// not: on a disk the tool waits for the disk where they do not. The targets are therefore timed
// on a memory file system (QUILL_BENCH_DIR, else /dev/shm where there is one), where writing
// out costs nothing and what is timed is the tool's own work; the one large page is then timed
// on the disk of the temporary folder too, beside `dd conv=fsync`, which writes out as the tool
// does (no target: a shared disk's speed is no property of the tool).
// Usage: command_line_bench [tool binary]
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bench_files.h"
#include "support/paired.h"
#include "support/programs.h"

namespace {

namespace fs = std::filesystem;

// The command line's runs read nothing: standard input is /dev/null.
quill::bench::ProgramRun runProgram(const std::vector<std::string>& argv,
                                    const char* output = "/dev/null") {
  return quill::bench::runProgram(argv, "/dev/null", output);
}

void removeAll(const char* path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

void printRatio(const char* what, const quill::bench::Paired& paired) {
  const quill::bench::Spread r = quill::bench::spreadOf(paired.ratios);
  std::printf("  %-44s %9.3f    (quartiles %.3f - %.3f of %zu pairs)\n", what, r.median,
              r.lowQuartile, r.highQuartile, paired.ratios.size());
}

unsigned usableCpus() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  return sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
}

}  // namespace

bool timeTheTargets(const std::string& tool) {
  bool met = true;

  // One large page.
  quill::bench::generateHtml("page.html", std::size_t{64} << 20);
  quill::bench::plainBlockCopy("page.html", "copy.html");  // warms the page cache for all
  auto dd = [] {
    std::remove("copy.html");
    return runProgram({"dd", "if=page.html", "of=copy.html", "bs=128K", "status=none"}).seconds;
  };
  auto cat = [] {
    std::remove("copy.html");
    return runProgram({"cat", "page.html"}, "copy.html").seconds;
  };
  auto filterWith = [&](const std::vector<std::string>& rules) {
    return [&tool, rules] {
      std::remove("out.html");
      std::vector<std::string> command = {tool};
      command.insert(command.end(), rules.begin(), rules.end());
      command.insert(command.end(), {"-o", "out.html", "page.html"});
      return runProgram(command).seconds;
    };
  };
  const quill::bench::Paired againstDd = quill::bench::runPaired(21, dd, filterWith({}));
  const quill::bench::Paired safeAgainstDd =
      quill::bench::runPaired(21, dd, filterWith({"--safe"}));
  const quill::bench::Paired againstCat = quill::bench::runPaired(11, cat, filterWith({}));
  std::printf("  one 64 MiB page, -o FILE:\n");
  quill::bench::printSeconds("dd bs=128K copy:", againstDd.baseline, 1e3, "ms");
  quill::bench::printSeconds("quillwand -o:", againstDd.measured, 1e3, "ms");
  quill::bench::printSeconds("quillwand --safe -o:", safeAgainstDd.measured, 1e3, "ms");
  quill::bench::printSeconds("cat copy (inside the kernel):", againstCat.baseline, 1e3, "ms");
  met &= quill::bench::printRatioTarget("quillwand / dd bs=128K", againstDd, 1.25);
  met &= quill::bench::printRatioTarget("quillwand --safe / dd bs=128K", safeAgainstDd, 1.6);
  printRatio("quillwand / cat (no target)", againstCat);
  std::remove("page.html");
  std::remove("copy.html");
  std::remove("out.html");

  // Many small pages.
  fs::create_directory("small");
  std::vector<std::string> smallPages;
  for (int i = 0; i < 1000; ++i) {
    smallPages.push_back("small/page" + std::to_string(i) + ".html");
    quill::bench::generateHtml(smallPages.back(), 20 << 10);
  }
  auto copyEach = [&] {
    removeAll("copies");
    fs::create_directory("copies");
    std::vector<std::string> command = {COPY_PEER_BINARY, "copies"};
    command.insert(command.end(), smallPages.begin(), smallPages.end());
    return runProgram(command).seconds;
  };
  auto filterEach = [&] {
    removeAll("results");
    std::vector<std::string> command = {tool, "-j", "1", "-o", "results/"};
    command.insert(command.end(), smallPages.begin(), smallPages.end());
    return runProgram(command).seconds;
  };
  const quill::bench::Paired small = quill::bench::runPaired(21, copyEach, filterEach);
  std::printf("  1,000 pages of 20 KiB, -j 1 -o DIR:\n");
  quill::bench::printSeconds("C program, one read and one write each:", small.baseline, 1e3, "ms");
  quill::bench::printSeconds("quillwand -j 1 -o DIR:", small.measured, 1e3, "ms");
  met &= quill::bench::printRatioTarget("quillwand / C program", small, 1.5);
  removeAll("small");
  removeAll("copies");
  removeAll("results");

  // Workers.
  fs::create_directory("mid");
  std::vector<std::string> midPages;
  for (int i = 0; i < 64; ++i) {
    midPages.push_back("mid/page" + std::to_string(i) + ".html");
    quill::bench::generateHtml(midPages.back(), std::size_t{4} << 20);
  }
  auto filterMid = [&](const char* jobs) {
    return [&, jobs] {
      removeAll("midout");
      std::vector<std::string> command = {tool, "-j", jobs, "-o", "midout/"};
      command.insert(command.end(), midPages.begin(), midPages.end());
      return runProgram(command).seconds;
    };
  };
  // The target is for four CPUs: both runs get the same four, so that neither borrows CPUs the
  // other has not (for the host's own work on the files, or the thread that renames them).
  bool onFour = false;
  quill::bench::Paired workers;
  {
    quill::bench::OnCpus four(4);
    onFour = four.pinned();
    workers = quill::bench::runAlternately(15, filterMid("1"), filterMid("4"));
  }
  std::printf("  64 pages of 4 MiB on 4 of %u CPUs:\n", usableCpus());
  quill::bench::printSeconds("quillwand -j 1:", workers.baseline, 1e3, "ms");
  quill::bench::printSeconds("quillwand -j 4:", workers.measured, 1e3, "ms");
  std::vector<double> speedUps;
  for (double ratio : workers.ratios) speedUps.push_back(1 / ratio);
  const quill::bench::Spread speedUp = quill::bench::spreadOf(speedUps);
  std::printf("  %-44s %9.3f    (quartiles %.3f - %.3f of %zu pairs)\n", "speed-up of -j 4",
              speedUp.median, speedUp.lowQuartile, speedUp.highQuartile, speedUps.size());
  if (onFour) {
    met &= quill::bench::printTarget("-j 4 speed-up over -j 1", speedUp.median, ">=", 3,
                                     speedUp.median >= 3);
  } else {
    std::printf("  target: -j 4 speed-up: not measured, fewer than 4 CPUs\n");
  }
  removeAll("mid");
  removeAll("midout");

  // Peak memory.
  quill::bench::generateHtml("huge.html", std::size_t{256} << 20);
  long peak = 0;
  for (const char* jobs : {"1", "4"}) {
    std::remove("huge.min.html");
    peak = std::max(
        peak, runProgram({tool, "-j", jobs, "-o", "huge.min.html", "huge.html"}).peakKilobytes);
  }
  fs::create_directory("four");
  for (int i = 0; i < 4; ++i) fs::copy_file("huge.html", "four/huge" + std::to_string(i) + ".html");
  std::remove("huge.html");
  std::remove("huge.min.html");
  peak = std::max(peak, runProgram({tool, "-j", "4", "-o", "fourout/", "four/huge0.html",
                                    "four/huge1.html", "four/huge2.html", "four/huge3.html"})
                            .peakKilobytes);
  std::printf("  256 MiB pages, -j 1 and -j 4 (one page, and four at once):\n");
  met &= quill::bench::printTarget("peak RSS", static_cast<double>(peak) / 1024, "<=", 16,
                                   peak <= 16L * 1024, " MiB");
  removeAll("four");
  removeAll("fourout");
  return met;
}

char processState(pid_t pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr) return '?';
  char line[512] = {};
  const std::size_t got = std::fread(line, 1, sizeof line - 1, stat);
  std::fclose(stat);
  const char* close = std::strrchr(line, ')');
  return got == 0 || close == nullptr || close[1] == '\0' ? '?' : close[2];
}

// From an ending signal to the process's end, in seconds: `input` is either a FIFO whose writer
// stays idle (the tool waits in a read) or /dev/zero (it filters without end).
double stopTime(const std::string& tool, const char* input, int signalNumber) {
  std::remove("stopped.html");
  const pid_t pid = fork();
  if (pid == 0) {
    execl(tool.c_str(), tool.c_str(), "-o", "stopped.html", input, static_cast<char*>(nullptr));
    _exit(127);
  }
  const bool waits = std::string(input) != "/dev/zero";
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    const char state = processState(pid);
    const bool ready = waits ? state == 'S'
                             : state == 'R' && std::chrono::steady_clock::now() - started >
                                                   std::chrono::milliseconds(30);
    if (ready) break;
    usleep(200);
  }
  const auto sent = std::chrono::steady_clock::now();
  kill(pid, signalNumber);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + signalNumber) {
    std::fprintf(stderr, "command_line_bench: a stop ended with status %d\n", status);
    std::exit(2);
  }
  return seconds;
}

bool timeTheStops(const std::string& tool) {
  ::mkfifo("idle.html", 0600);
  const int writer = ::open("idle.html", O_RDWR | O_NONBLOCK);  // there, and never writes
  std::vector<double> idle;
  std::vector<double> busy;
  for (int i = 0; i < 15; ++i) {
    idle.push_back(stopTime(tool, "idle.html", i % 2 == 0 ? SIGTERM : SIGINT));
    busy.push_back(stopTime(tool, "/dev/zero", i % 2 == 0 ? SIGHUP : SIGINT));
  }
  ::close(writer);
  std::remove("idle.html");
  std::remove("stopped.html");
  std::printf("  from an ending signal to the end of the process:\n");
  quill::bench::printSeconds("waiting on an idle FIFO:", idle, 1e3, "ms");
  quill::bench::printSeconds("filtering /dev/zero:", busy, 1e3, "ms");
  const double slowest = std::max(*std::max_element(idle.begin(), idle.end()),
                                  *std::max_element(busy.begin(), busy.end()));
  return quill::bench::printTarget("slowest stop", slowest * 1e3, "<=", 100, slowest <= 0.1, " ms");
}

void timeOnTheDisk(const std::string& tool) {
  quill::bench::generateHtml("page.html", std::size_t{64} << 20);
  quill::bench::plainBlockCopy("page.html", "copy.html");
  auto dd = [](const char* sync) {
    return [sync] {
      std::remove("copy.html");
      ::sync();  // no earlier run's bytes still on their way to the disk
      std::vector<std::string> command = {"dd", "if=page.html", "of=copy.html", "bs=128K",
                                          "status=none"};
      if (sync[0] != '\0') command.push_back(sync);
      return runProgram(command).seconds;
    };
  };
  auto filter = [&tool] {
    std::remove("out.html");
    ::sync();
    return runProgram({tool, "-o", "out.html", "page.html"}).seconds;
  };
  const quill::bench::Paired plain = quill::bench::runPaired(11, dd(""), filter);
  const quill::bench::Paired durable = quill::bench::runPaired(11, dd("conv=fsync"), filter);
  std::printf("  on the disk of the temporary folder, one 64 MiB page (no target):\n");
  quill::bench::printSeconds("dd bs=128K copy:", plain.baseline, 1e3, "ms");
  quill::bench::printSeconds("dd bs=128K conv=fsync copy:", durable.baseline, 1e3, "ms");
  quill::bench::printSeconds("quillwand -o:", durable.measured, 1e3, "ms");
  printRatio("quillwand / dd bs=128K", plain);
  printRatio("quillwand / dd conv=fsync", durable);
  std::remove("page.html");
  std::remove("copy.html");
  std::remove("out.html");
}

int main(int argc, char** argv) {
  const std::string tool = argc > 1 ? argv[1] : QUILLWAND_BINARY;
  const std::string disk = fs::temp_directory_path().string();
  const char* memory = std::getenv("QUILL_BENCH_DIR");
  if (memory == nullptr && fs::is_directory("/dev/shm")) memory = "/dev/shm";
  bool met = true;
  {
    if (memory != nullptr) ::setenv("TMPDIR", memory, 1);
    const quill::bench::ScratchDirectory scratch("qclibench");
    std::printf("command_line_bench: %s, the targets in %s\n", tool.c_str(),
                memory != nullptr ? memory : disk.c_str());
    met = timeTheTargets(tool);
    met &= timeTheStops(tool);
  }
  ::setenv("TMPDIR", disk.c_str(), 1);
  const quill::bench::ScratchDirectory scratch("qclibench");
  timeOnTheDisk(tool);
  return met ? 0 : 1;
}
