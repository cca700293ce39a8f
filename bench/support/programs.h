// A program the benchmarks time: started, waited for, its time and peak memory taken.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quill::bench {

struct ProgramRun {
  double seconds = 0;
  long peakKilobytes = 0;
};

// Runs `argv` (found on PATH) with standard input from `input` and standard output to `output`,
// in a session of its own where `ownSession` (so that no terminal of the bench's reaches it), and
// waits. A program that fails ends the bench with 2: its figures would mean nothing.
inline ProgramRun runProgram(const std::vector<std::string>& argv, const char* input = "/dev/null",
                             const char* output = "/dev/null", bool ownSession = false) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int in = ::open(input, O_RDONLY);
    int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    if (ownSession) setsid();
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ProgramRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKilobytes = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: %s ended with status %d\n", argv[0].c_str(), status);
    std::exit(2);
  }
  return run;
}

}  // namespace quill::bench
