// Times the whole tool, run with redirected standard input on a generated HTML file, against a
// plain 512-byte block copy of the same file, in one run; reports the ratio and the tool's peak
// memory. Usage: tool_bench [megabytes]   (default 64)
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

#include "support/bench_files.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  double seconds = 0;
  long peakKilobytes = 0;
  int exitCode = -1;
};

// Runs the tool in the current directory with both streams redirected and waits for it.
ToolRun runTool(const char* program) {
  ToolRun run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int in = ::open("answers.txt", O_RDONLY);
    int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    setsid();
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKilobytes = usage.ru_maxrss;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  std::string pattern = (fs::temp_directory_path() / "qbench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  fs::path dir = pattern;
  fs::path previous = fs::current_path();
  fs::current_path(dir);

  quill::bench::generateHtml("in.htm", megabytes << 20);
  std::ofstream("answers.txt", std::ios::binary) << "in.htm\rout.htm\r";

  quill::bench::plainBlockCopy("in.htm", "copy.htm");  // warms the page cache for both
  double bestCopy = 1e9;
  ToolRun best;
  best.seconds = 1e9;
  for (int round = 0; round < 5; ++round) {
    bestCopy = std::min(bestCopy, quill::bench::plainBlockCopy("in.htm", "copy.htm"));
    ToolRun run = runTool(QUILLWAND_BINARY);
    if (run.exitCode != 0) {
      std::fprintf(stderr, "tool_bench: the tool ended with %d\n", run.exitCode);
      return 2;
    }
    if (run.seconds < best.seconds) best = run;
  }

  double ratio = best.seconds / bestCopy;
  std::printf("tool_bench: %zu MB HTML-like input, %jd bytes out\n", megabytes,
              static_cast<intmax_t>(fs::file_size("out.htm")));
  std::printf("  plain 512-byte read()/write() copy: %8.3f s (best of 5)\n", bestCopy);
  std::printf("  whole tool, redirected input:       %8.3f s (best of 5)\n", best.seconds);
  std::printf("  ratio tool / copy:                  %8.3f (target at most 1.3: %s)\n", ratio,
              ratio <= 1.3 ? "met" : "NOT met");
  std::printf("  tool peak RSS: %ld KB (target under 8192 KB: %s)\n", best.peakKilobytes,
              best.peakKilobytes < 8192 ? "met" : "NOT met");

  fs::current_path(previous);
  fs::remove_all(dir);
  return 0;
}
