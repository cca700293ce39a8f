// The whole tool on a 16 MB HTML-like page through a FIFO against the same page as a file, in
// paired, interleaved runs (A B A B ...): once with the page read from a FIFO that a child writes,
// once with the output written into a FIFO that a child reads; the baseline of each pair is the
// tool reading and writing plain files. Each FIFO run checks that every byte came through.
// Prints the medians with their spread and the target "16 MB page through a FIFO / the same page
// as a file <= 2" for each direction, met / NOT met; exits non-zero when one is missed.
// Usage: fifo_bench [megabytes] [tool binary]   (default 16 MB, the tool built beside it)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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

constexpr std::size_t transferBlock = 64 * 1024;

// Starts the tool with standard input from `answers` and standard output to /dev/null.
pid_t startTool(const char* tool, const char* answers) {
  pid_t pid = fork();
  if (pid == 0) {
    int in = ::open(answers, O_RDONLY);
    int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    setsid();
    execl(tool, tool, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void awaitSuccess(pid_t pid, const char* what) {
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "fifo_bench: %s ended with status %d\n", what, status);
    std::exit(2);
  }
}

// A child that copies the file `from` into the FIFO `to` (its open waits for the tool).
pid_t startFifoWriter(const char* from, const char* to) {
  pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_IGN);
    int in = ::open(from, O_RDONLY);
    int out = ::open(to, O_WRONLY);
    if (in < 0 || out < 0) _exit(3);
    std::vector<char> block(transferBlock);
    for (ssize_t got; (got = ::read(in, block.data(), block.size())) > 0;) {
      for (ssize_t put = 0; put < got;) {
        ssize_t n = ::write(out, block.data() + put, static_cast<std::size_t>(got - put));
        if (n <= 0) _exit(4);
        put += n;
      }
    }
    _exit(0);
  }
  return pid;
}

// A child that reads the FIFO `from` to its end and exits 0 when exactly `expected` bytes came.
pid_t startFifoReader(const char* from, uintmax_t expected) {
  pid_t pid = fork();
  if (pid == 0) {
    int in = ::open(from, O_RDONLY);
    if (in < 0) _exit(3);
    std::vector<char> block(transferBlock);
    uintmax_t total = 0;
    for (ssize_t got; (got = ::read(in, block.data(), block.size())) > 0;)
      total += static_cast<uintmax_t>(got);
    _exit(total == expected ? 0 : 5);
  }
  return pid;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The tool from in.htm to a new out.htm (the one before removed untimed, see newCopy).
double fileRun(const char* tool) {
  std::remove("out.htm");
  auto start = std::chrono::steady_clock::now();
  awaitSuccess(startTool(tool, "files.txt"), "the tool on files");
  return secondsSince(start);
}

double fifoInputRun(const char* tool, uintmax_t outputBytes) {
  std::remove("fifoout.htm");
  auto start = std::chrono::steady_clock::now();
  pid_t writer = startFifoWriter("in.htm", "pipe.htm");
  awaitSuccess(startTool(tool, "fifoin.txt"), "the tool reading a FIFO");
  awaitSuccess(writer, "the FIFO writer");
  double seconds = secondsSince(start);
  if (fs::file_size("fifoout.htm") != outputBytes) {
    std::fprintf(stderr, "fifo_bench: the output from the FIFO differs from the file's\n");
    std::exit(2);
  }
  return seconds;
}

double fifoOutputRun(const char* tool, uintmax_t outputBytes) {
  auto start = std::chrono::steady_clock::now();
  pid_t reader = startFifoReader("sink.htm", outputBytes);
  awaitSuccess(startTool(tool, "fifoout.txt"), "the tool writing a FIFO");
  awaitSuccess(reader, "the FIFO reader (bytes lost or added)");
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  const char* tool = argc > 2 ? argv[2] : QUILLWAND_BINARY;
  const quill::bench::ScratchDirectory scratch("qfifo");

  quill::bench::generateHtml("in.htm", megabytes << 20);
  std::ofstream("files.txt", std::ios::binary) << "in.htm\rout.htm\r";
  std::ofstream("fifoin.txt", std::ios::binary) << "pipe.htm\rfifoout.htm\r";
  std::ofstream("fifoout.txt", std::ios::binary) << "in.htm\rsink.htm\r";
  if (::mkfifo("pipe.htm", 0600) != 0 || ::mkfifo("sink.htm", 0600) != 0) return 2;

  fileRun(tool);  // warms the page cache, and gives the output every FIFO run must match
  const uintmax_t outputBytes = fs::file_size("out.htm");
  constexpr int pairs = 15;
  quill::bench::Paired input = quill::bench::runPaired(
      pairs, [&] { return fileRun(tool); }, [&] { return fifoInputRun(tool, outputBytes); });
  quill::bench::Paired output = quill::bench::runPaired(
      pairs, [&] { return fileRun(tool); }, [&] { return fifoOutputRun(tool, outputBytes); });

  std::printf("fifo_bench: %s\n  %zu MB HTML-like page, %ju bytes out:\n", tool, megabytes,
              outputBytes);
  quill::bench::printSeconds("page as a file (with the FIFO-in runs):", input.baseline, 1e3, "ms");
  quill::bench::printSeconds("page through a FIFO, a child writing it:", input.measured, 1e3, "ms");
  bool met = quill::bench::printRatioTarget("FIFO input / file", input, 2.0);
  quill::bench::printSeconds("page as a file (with the FIFO-out runs):", output.baseline, 1e3,
                             "ms");
  quill::bench::printSeconds("output through a FIFO, a child reading it:", output.measured, 1e3,
                             "ms");
  met &= quill::bench::printRatioTarget("FIFO output / file", output, 2.0);

  return met ? 0 : 1;
}
