// Runs a program with its standard input fed from a string and its standard output captured or
// sent to a descriptor, in a given working directory, optionally with a file-size limit and a
// deadline, and reports how it ended.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/child_process.h"

namespace quill::testing {

struct ProcessResult {
  std::string standardOutput;  // empty when it went to a descriptor of the caller's
  int exitCode = -1;           // when it exited
  int termSignal = 0;          // when a signal ended it
  bool timedOut = false;       // still running at the deadline: killed
};

struct ProcessOptions {
  std::string standardInput;              // the bytes standard input reads, from a file
  int standardOutput = -1;                // a descriptor of the caller's; -1: captured into a file
  rlim_t fileSizeLimit = RLIM_INFINITY;   // the largest file the program may write
  std::chrono::milliseconds deadline{0};  // 0: waits for the end; else kills it then
};

// Runs `program` in `workingDirectory` with both standard streams redirected and no controlling
// terminal (so no terminal is touched), and reports how it ended.
inline ProcessResult runProcess(const std::string& program,
                                const std::filesystem::path& workingDirectory,
                                const ProcessOptions& options) {
  namespace fs = std::filesystem;
  fs::path inPath = workingDirectory.string() + ".stdin";
  fs::path outPath = workingDirectory.string() + ".stdout";
  std::ofstream(inPath, std::ios::binary) << options.standardInput;
  ChildOptions child;
  child.command = {program};
  child.workingDirectory = workingDirectory;
  child.input = ChildStream::file(inPath);
  child.output = options.standardOutput >= 0 ? ChildStream::onDescriptor(options.standardOutput)
                                             : ChildStream::file(outPath);
  child.fileSizeLimit = options.fileSizeLimit;
  pid_t pid = startChild(child).pid;
  ProcessResult result;
  int status = 0;
  if (options.deadline.count() == 0) {
    waitpid(pid, &status, 0);
  } else {
    auto until = std::chrono::steady_clock::now() + options.deadline;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        result.timedOut = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      usleep(5000);
    }
  }
  if (options.standardOutput < 0) {
    std::ifstream outFile(outPath, std::ios::binary);
    std::ostringstream bytes;
    bytes << outFile.rdbuf();
    result.standardOutput = bytes.str();
  }
  ChildEnd end = childEndOf(status);
  result.exitCode = end.exitCode;
  result.termSignal = end.signal;
  fs::remove(inPath);
  fs::remove(outPath);
  return result;
}

// Runs `program` on `standardInput` and captures its standard output.
inline ProcessResult runProcess(const std::string& program, const std::string& standardInput,
                                const std::filesystem::path& workingDirectory) {
  return runProcess(program, workingDirectory, ProcessOptions{standardInput});
}

// A fresh directory with a short 8.3-friendly name, removed when the object goes.
class TempDirectory {
 public:
  TempDirectory() {
    char name[] = "/tmp/qXXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};

}  // namespace quill::testing
