// The whole tool, run with both standard streams redirected, against plain C programs doing the
// same file and stream work (bench/tool/plain_peer.c), in paired, interleaved runs:
//  - on a 64 MB HTML-like input, against a plain 512-byte read()/write() copy of the file;
//  - from exec to exit on a 10-byte input, against the peer making the same opens, reads and
//    writes;
// and the tool's peak memory. Prints each target with met / NOT met.
// Usage: tool_bench [megabytes] [tool binary]   (default 64 MB, the tool built beside it)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/bench_files.h"
#include "support/paired.h"

namespace {

namespace fs = std::filesystem;

// The writes a redirected run of the tool makes to standard output on the start-up input: the
// transcript before each prompt and before its line is read, before the bell, the bell, and the
// rest at the end.
constexpr const char* transcriptWrites = "7";

struct Run {
  double seconds = 0;
  long peakKilobytes = 0;
};

// Runs `argv` with standard input from `input` and standard output to /dev/null, and waits.
Run runProgram(const std::vector<const char*>& argv, const char* input) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int in = ::open(input, O_RDONLY);
    int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    setsid();
    std::vector<char*> args;
    for (const char* arg : argv) args.push_back(const_cast<char*>(arg));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKilobytes = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "tool_bench: %s ended with status %d\n", argv[0], status);
    std::exit(2);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const char* tool = argc > 2 ? argv[2] : QUILLWAND_BINARY;
  std::string pattern = (fs::temp_directory_path() / "qbench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  fs::path dir = pattern;
  fs::path previous = fs::current_path();
  fs::current_path(dir);

  quill::bench::generateHtml("in.htm", megabytes << 20);
  std::ofstream("answers.txt", std::ios::binary) << "in.htm\rout.htm\r";
  std::ofstream("small.htm", std::ios::binary) << "<p>  a</p>";
  std::ofstream("small.txt", std::ios::binary) << "small.htm\rsmallout.htm\r";

  long peak = 0;
  quill::bench::plainBlockCopy("in.htm", "copy.htm");  // warms the page cache for both
  quill::bench::Paired whole = quill::bench::runPaired(
      15,
      [] {
        std::remove("copy.htm");  // untimed: each run writes a new file (see newCopy)
        return runProgram({PLAIN_PEER_BINARY, "copy", "in.htm", "copy.htm"}, "/dev/null").seconds;
      },
      [&] {
        std::remove("out.htm");
        Run run = runProgram({tool}, "answers.txt");
        peak = std::max(peak, run.peakKilobytes);
        return run.seconds;
      });
  quill::bench::Paired start = quill::bench::runPaired(
      300,
      [] {
        return runProgram({PLAIN_PEER_BINARY, "run", transcriptWrites}, "small.txt").seconds;
      },
      [&] { return runProgram({tool}, "small.txt").seconds; });

  std::printf("tool_bench: %s\n  %zu MB HTML-like input, %ju bytes out:\n", tool, megabytes,
              static_cast<uintmax_t>(fs::file_size("out.htm")));
  quill::bench::printSeconds("plain 512-byte read()/write() copy:", whole.baseline, 1, "s");
  quill::bench::printSeconds("whole tool, redirected:", whole.measured, 1, "s");
  bool met = quill::bench::printRatioTarget("tool / copy", whole, 0.92);
  std::printf("  exec to exit on a 10-byte input:\n");
  quill::bench::printSeconds("plain C program, same file and stream work:", start.baseline, 1e3,
                             "ms");
  quill::bench::printSeconds("whole tool:", start.measured, 1e3, "ms");
  met &= quill::bench::printRatioTarget("tool / C program", start, 1.3);
  met &= quill::bench::printTarget("tool peak RSS", static_cast<double>(peak), "<", 4096,
                                   peak < 4096, " KB");

  fs::current_path(previous);
  fs::remove_all(dir);
  return met ? 0 : 1;
}
