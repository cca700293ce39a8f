// Starts a program as a child process for a test: each standard stream redirected (a file, a
// descriptor of the test's, a pipe the test reads, closed, or left as the test's own) or on a
// fresh pseudo-terminal that is the child's controlling terminal. Always in a session of its
// own, so that no terminal of the test's is ever touched. How the child is waited for is the
// caller's; childEndOf reads the status.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quill::testing {

struct ChildStream {
  enum class Kind { inherited, terminal, file, descriptor, pipe, closed };
  Kind kind = Kind::inherited;
  std::filesystem::path path;  // file: read as standard input, else written (created, emptied)
  int descriptor = -1;         // descriptor: one of the caller's, left open for it

  static ChildStream terminal() { return {Kind::terminal, {}, -1}; }
  static ChildStream file(std::filesystem::path path) { return {Kind::file, std::move(path), -1}; }
  static ChildStream onDescriptor(int fd) { return {Kind::descriptor, {}, fd}; }
  // Standard error only: the caller reads it from ChildProcess::errorPipe.
  static ChildStream pipe() { return {Kind::pipe, {}, -1}; }
  static ChildStream closed() { return {Kind::closed, {}, -1}; }
};

struct ChildTerminal {
  int rows = 25;
  int columns = 80;
  std::optional<termios> settings;  // none: those a new pseudo-terminal has on this host
};

struct ChildOptions {
  std::vector<std::string> command;        // the program's path, then its arguments
  std::filesystem::path workingDirectory;  // empty: the caller's
  ChildStream input, output, error;        // standard input, output and error
  std::optional<ChildTerminal> terminal;   // made when a stream is Kind::terminal
  rlim_t fileSizeLimit = RLIM_INFINITY;    // the largest file the child may write
  bool noCoreDump = false;                 // a crash leaves no core file
};

struct ChildProcess {
  pid_t pid = -1;
  int master = -1;     // the terminal's other side: the keyboard and the screen; -1: none
  int slave = -1;      // the caller's own descriptor of the child's terminal (its settings)
  int errorPipe = -1;  // the read end of standard error's pipe; -1: none
};

// The settings a new pseudo-terminal has on this host.
inline termios newTerminalSettings() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) throw std::runtime_error("no pseudo-terminal");
  termios settings{};
  bool got = grantpt(master) == 0 && unlockpt(master) == 0;
  int slave = got ? open(ptsname(master), O_RDWR | O_NOCTTY) : -1;
  got = slave >= 0 && tcgetattr(slave, &settings) == 0;
  if (slave >= 0) close(slave);
  close(master);
  if (!got) throw std::runtime_error("no pseudo-terminal settings");
  return settings;
}

// Whether two terminal settings agree in everything a program may change (modes and the
// VMIN/VTIME and control characters).
inline bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The state letter /proc/<pid>/stat shows for a process ('S' while it sleeps in a wait), or '?'
// when there is no such process.
inline char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// The bytes a process has read so far (all its reads, from /proc/<pid>/io), or -1 when the host
// does not tell.
inline long long processBytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  long long value = 0;
  while (io >> field >> value)
    if (field == "rchar:") return value;
  return -1;
}

namespace child_detail {

inline void openTerminal(const ChildTerminal& wanted, ChildProcess& child) {
  child.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (child.master < 0 || grantpt(child.master) != 0 || unlockpt(child.master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  child.slave = open(ptsname(child.master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (child.slave < 0) throw std::runtime_error("no pseudo-terminal");
  if (wanted.settings) tcsetattr(child.slave, TCSANOW, &*wanted.settings);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(wanted.rows);
  size.ws_col = static_cast<unsigned short>(wanted.columns);
  ioctl(child.slave, TIOCSWINSZ, &size);
}

// In the child, after fork: only calls that are safe there. The source of each stream is first
// moved above the standard descriptors, so that no dup2 overwrites another stream's source.
[[noreturn]] inline void becomeChild(const ChildOptions& options, const ChildProcess& child,
                                     int errorWriteEnd, char* const* argv) {
  setsid();
  if (child.slave >= 0 && ioctl(child.slave, TIOCSCTTY, 0) != 0) _exit(126);
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
  const ChildStream* streams[3] = {&options.input, &options.output, &options.error};
  int sources[3] = {-1, -1, -1};
  int originals[3] = {-1, -1, -1};  // closed once every stream has its copy
  for (int target = 0; target < 3; ++target) {
    const ChildStream& stream = *streams[target];
    int source = -1;
    switch (stream.kind) {
      case ChildStream::Kind::terminal:
        source = child.slave;
        break;
      case ChildStream::Kind::file:
        source = target == 0 ? open(stream.path.c_str(), O_RDONLY)
                             : open(stream.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      case ChildStream::Kind::descriptor:
        source = stream.descriptor;
        break;
      case ChildStream::Kind::pipe:
        source = errorWriteEnd;
        break;
      case ChildStream::Kind::inherited:
      case ChildStream::Kind::closed:
        continue;
    }
    if (source < 0) _exit(126);
    sources[target] = fcntl(source, F_DUPFD_CLOEXEC, 10);
    if (sources[target] < 0) _exit(126);
    bool ownCopy =
        stream.kind == ChildStream::Kind::file || stream.kind == ChildStream::Kind::descriptor;
    if (ownCopy && source > 2) originals[target] = source;
  }
  for (int original : originals)
    if (original >= 0) close(original);
  for (int target = 0; target < 3; ++target) {
    if (streams[target]->kind == ChildStream::Kind::closed) close(target);
    if (sources[target] >= 0 && dup2(sources[target], target) != target) _exit(126);
  }
  rlimit size{options.fileSizeLimit, options.fileSizeLimit};
  if (options.fileSizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(126);
  rlimit noCore{0, 0};
  if (options.noCoreDump) setrlimit(RLIMIT_CORE, &noCore);
  execv(argv[0], argv);
  _exit(127);
}

}  // namespace child_detail

// Starts the child; a failure to set it up or to start the program ends it with 126 or 127.
inline ChildProcess startChild(const ChildOptions& options) {
  if (options.command.empty()) throw std::invalid_argument("no command");
  ChildProcess child;
  const ChildStream* streams[3] = {&options.input, &options.output, &options.error};
  bool onTerminal = false;
  for (const ChildStream* stream : streams)
    onTerminal = onTerminal || stream->kind == ChildStream::Kind::terminal;
  if (onTerminal) child_detail::openTerminal(options.terminal.value_or(ChildTerminal{}), child);
  int errorEnds[2] = {-1, -1};
  if (options.error.kind == ChildStream::Kind::pipe && pipe2(errorEnds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  for (const std::string& part : options.command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);

  child.pid = fork();
  if (child.pid < 0) throw std::runtime_error("fork failed");
  if (child.pid == 0) child_detail::becomeChild(options, child, errorEnds[1], argv.data());
  if (errorEnds[1] >= 0) close(errorEnds[1]);
  child.errorPipe = errorEnds[0];
  return child;
}

struct ChildEnd {
  int exitCode = -1;  // when it exited
  int signal = 0;     // when a signal ended it
};

inline ChildEnd childEndOf(int status) {
  ChildEnd end;
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

}  // namespace quill::testing
