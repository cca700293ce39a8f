// Starts the ending driver as a real process, with each standard stream either a pseudo-terminal
// (the console) or redirected, and waits for what it writes, always with a deadline.
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace quill::testing {

// False sends input from /dev/null and output to a temporary file. Standard error has no choice
// here: it is always a pipe.
struct DriverStreams {
  bool inputIsConsole = false;
  bool outputIsConsole = false;
};

// Owns the child, its descriptors and the temporary output file. collect() gathers whatever
// arrives into errors_ and console_; waitForError() searches the first, and waitForEnd() reaps the
// child and returns its output.
class DriverProcess {
 public:
  static constexpr std::chrono::seconds deadline{10};

  DriverProcess(const std::string& program, std::vector<std::string> arguments,
                DriverStreams streams)
      : streams_(streams) {
    // A writable array, because mkstemp replaces the X characters in place with the name it chose.
    char outTemplate[] = "/tmp/qdrvXXXXXX";
    int outFile = mkstemp(outTemplate);
    if (outFile < 0) throw std::runtime_error("mkstemp failed");
    outPath_ = outTemplate;
    ChildOptions options;
    options.command = {program};
    options.command.insert(options.command.end(), arguments.begin(), arguments.end());
    options.input =
        streams.inputIsConsole ? ChildStream::terminal() : ChildStream::file("/dev/null");
    options.output =
        streams.outputIsConsole ? ChildStream::terminal() : ChildStream::onDescriptor(outFile);
    options.error = ChildStream::pipe();
    options.terminal = ChildTerminal{.settings = rawTerminalSettings()};
    options.noCoreDump = true;
    ChildProcess child = startChild(options);
    // The child writes through its own descriptor, and waitForEnd() opens the file again by path.
    close(outFile);
    pid_ = child.pid;
    master_ = child.master;
    if (child.slave >= 0) close(child.slave);  // the console is the child's alone
    errorFd_ = child.errorPipe;
  }

  ~DriverProcess() {
    // After waitpid has reaped the child, its pid may be reused, so it is signalled only before
    // that.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (errorFd_ >= 0) close(errorFd_);
    unlink(outPath_.c_str());
  }
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  // Waits until standard error has shown `marker`; false at the deadline.
  bool waitForError(const std::string& marker) {
    auto until = std::chrono::steady_clock::now() + deadline;
    // Searches everything received so far, so a marker split across two reads is found, and one
    // that came earlier succeeds at once.
    while (errors_.find(marker) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      collect(100);
    }
    return true;
  }

  void typeOnConsole(const std::string& bytes) {
    if (::write(master_, bytes.data(), bytes.size()) < 0) throw std::runtime_error("write failed");
  }
  void sendSignal(int signalNumber) { kill(pid_, signalNumber); }

  struct Ending {
    // When false, signalNumber tells the cases apart: it is 0 if the program was still running.
    bool exited = false;  // false: killed by `signalNumber`, or still running at the deadline
    int exitCode = -1;
    int signalNumber = 0;
    std::string standardOutput;  // the console's bytes or the redirected file
  };

  Ending waitForEnd() {
    auto until = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    while (!exited_) {
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        break;
      }
      // The child is left running here; the destructor kills it.
      if (std::chrono::steady_clock::now() > until) return Ending{};
      // Reading while waiting matters: a child blocked on a full pipe or terminal would never end.
      collect(50);
    }
    // Output can remain after the child has ended, and each call reads at most 4096 bytes per
    // stream: 10000 bytes in the error pipe need at least three.
    while (collect(0)) {
    }
    Ending ending;
    const ChildEnd end = childEndOf(status);
    ending.exited = end.signal == 0;
    ending.exitCode = end.exitCode;
    ending.signalNumber = end.signal;
    if (streams_.outputIsConsole) {
      ending.standardOutput = console_;
    } else {
      std::FILE* file = std::fopen(outPath_.c_str(), "rb");
      // An int, so that a byte of 0xFF is not mistaken for EOF.
      int c;
      while (file && (c = std::fgetc(file)) != EOF) ending.standardOutput.push_back(char(c));
      if (file) std::fclose(file);
    }
    return ending;
  }

 private:
  // Raw: no echo, no line discipline, bytes pass unchanged both ways.
  static termios rawTerminalSettings() {
    termios settings = newTerminalSettings();
    // With ICRNL a typed carriage return would arrive as a newline, and with IXON Ctrl-S and
    // Ctrl-Q would be swallowed as flow control.
    settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    // OPOST can turn each newline into carriage return and newline, which would alter the captured
    // output.
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // Without ISIG, a typed Ctrl-C arrives as byte 3 instead of raising SIGINT.
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    // A read returns as soon as one byte is there, with no timer.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
  }

  // Reads what is ready on the console and on standard error; false when nothing came.
  bool collect(int timeoutMs) {
    // Standard error comes first so that a count of 1 leaves out the console when there is no
    // master.
    pollfd fds[2] = {{errorFd_, POLLIN, 0}, {master_, POLLIN, 0}};
    int count = master_ >= 0 ? 2 : 1;
    if (poll(fds, static_cast<nfds_t>(count), timeoutMs) <= 0) return false;
    bool got = false;
    char buffer[4096];
    // A hangup without data makes poll return but reads nothing, so the result is false and the
    // drain in waitForEnd() stops.
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(errorFd_, buffer, sizeof buffer);
      if (n > 0) errors_.append(buffer, static_cast<std::size_t>(n)), got = true;
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) console_.append(buffer, static_cast<std::size_t>(n)), got = true;
    }
    return got;
  }

  DriverStreams streams_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int master_ = -1;
  int errorFd_ = -1;
  // Created even when output goes to the console; the file then only needs removing.
  std::string outPath_;
  std::string errors_;
  std::string console_;
};

}  // namespace quill::testing
