/*
 * Drives a child program through a pseudo-terminal. pump() alone reads the master end: it feeds
 * what the program wrote to the emulated screen and sends the emulator's replies back through
 * send(). The waits loop over pump() and check the screen, the exit or the stop between reads, so
 * the program never stalls on a full terminal while a test waits. reap() turns child state changes
 * into exit_ and stopped_, which the waits and the destructor rely on.
 */
#include "e2e/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "support/child_process.h"

namespace quill::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The settings a new pseudo-terminal starts with on this host: a cooked, echoing terminal.
termios freshTerminalSettings() {
  termios settings = newTerminalSettings();
  settings.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  settings.c_iflag |= ICRNL | IXON;
  return settings;
}

ChildStream fileOrTerminal(const std::filesystem::path& path) {
  return path.empty() ? ChildStream::terminal() : ChildStream::file(path);
}

}  // namespace

TerminalSession::TerminalSession(std::vector<std::string> command, SessionOptions options)
    : screen_(options.rows, options.columns) {
  if (command.empty()) throw std::invalid_argument("no command");
  // Fed before the child starts, so the program's own output lands after these bytes.
  screen_.feed(options.earlierScreen);
  startSettings_ = freshTerminalSettings();
  ChildOptions child;
  child.command = std::move(command);
  child.workingDirectory = options.workingDirectory;
  child.input = fileOrTerminal(options.standardInput);
  // A file name wins over closeStandardOutput: with both set, output goes to the file.
  child.output = options.closeStandardOutput && options.standardOutput.empty()
                     ? ChildStream::closed()
                     : fileOrTerminal(options.standardOutput);
  child.error = ChildStream::terminal();
  child.terminal = ChildTerminal{options.rows, options.columns, startSettings_};
  ChildProcess started = startChild(child);
  pid_ = started.pid;
  master_ = started.master;
  slave_ = started.slave;
  // pump() reads until read() fails, and send() retries on EAGAIN; on a blocking descriptor either
  // could hang.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

TerminalSession::~TerminalSession() {
  // Once exit_ is set the child has been reaped and its pid may belong to another process, so it
  // must not be signalled.
  if (!exit_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    if (stopped_) kill(pid_, SIGCONT);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

// Handles partial writes: if 4 of 10 bytes are accepted, the loop goes on with the last 6. pump()
// may call back into send() with emulator replies, which then go out ahead of the bytes still
// waiting here.
void TerminalSession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
      pump(10);  // the program is not reading: keep its output flowing meanwhile
    } else {
      throw std::runtime_error("writing to the terminal failed");
    }
  }
}

void TerminalSession::sendSignal(int signalNumber) { kill(pid_, signalNumber); }

// Output already waiting is laid out at the old size first. The emulator changes before the ioctl,
// because SIGWINCH may make the program redraw at once for the new size.
void TerminalSession::resize(int rows, int columns) {
  pump(0);
  screen_.resize(rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

void TerminalSession::scribble(std::string_view bytes) {
  pump(0);
  screen_.feed(bytes);
}

// Waits up to waitMs for the first bytes only, then drains what is there.
bool TerminalSession::pump(int waitMs) {
  pollfd in{master_, POLLIN, 0};
  if (poll(&in, 1, waitMs) <= 0) return false;
  bool any = false;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    any = true;
    screen_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  std::string answers = screen_.takeAnswers();
  // A program that asks for the cursor position, say, may wait for the reply before it goes on.
  if (!answers.empty()) send(answers);
  return any;
}

void TerminalSession::reap(int options) {
  if (exit_) return;
  int status = 0;
  // WUNTRACED and WCONTINUED make waitpid report stops and resumes as well as the end, so a
  // matching pid alone does not mean the program is gone. With WNOHANG, no change gives 0 and
  // nothing is updated.
  pid_t got = waitpid(pid_, &status, options | WUNTRACED | WCONTINUED);
  if (got != pid_) return;
  if (WIFSTOPPED(status)) {
    stopped_ = true;
  } else if (WIFCONTINUED(status)) {
    stopped_ = false;
  } else {
    const ChildEnd end = childEndOf(status);
    exit_ = ExitStatus{end.exitCode, end.signal};
  }
}

bool TerminalSession::waitUntil(const std::function<bool(const VtermScreen&)>& condition,
                                std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    pump(0);
    if (condition(screen_)) return true;
    // Checked after the condition, so even a zero timeout tests the screen once.
    if (Clock::now() >= deadline) return false;
    pump(20);
  }
}

bool TerminalSession::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return waitUntil([&](const VtermScreen& s) { return s.contains(text); }, timeout);
}

bool TerminalSession::waitForTextAt(int row, int column, std::string_view text,
                                    std::chrono::milliseconds timeout) {
  return waitUntil(
      [&](const VtermScreen& s) {
        std::string shown;
        // Sizes are in bytes, not cells, so a two-byte glyph counts as two. If the row ends first,
        // shown stays shorter than text and the comparison fails.
        for (int c = column; c <= s.columns() && shown.size() < text.size(); ++c) {
          shown += s.cell(row, c).glyph;
        }
        return shown.compare(0, text.size(), text) == 0;
      },
      timeout);
}

bool TerminalSession::waitUntilSettled(std::chrono::milliseconds quiet,
                                       std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // Quiet is counted from the call and restarts with each read: with quiet at 200 ms and output at
  // 150 ms, success comes at about 350 ms.
  auto quietSince = Clock::now();
  while (Clock::now() < deadline) {
    if (pump(5)) quietSince = Clock::now();
    if (Clock::now() - quietSince >= quiet) return true;
  }
  return false;
}

std::optional<ExitStatus> TerminalSession::waitForExit(std::chrono::milliseconds timeout,
                                                       std::chrono::milliseconds pollEvery) {
  auto deadline = Clock::now() + timeout;
  while (!exit_) {
    pump(0);
    reap(WNOHANG);
    if (exit_ || Clock::now() >= deadline) break;
    pump(static_cast<int>(pollEvery.count()));
  }
  // The program may have written its last output just before it ended, after the loop's last read.
  while (pump(0)) {
  }
  return exit_;
}

bool TerminalSession::waitForStop(std::chrono::milliseconds timeout,
                                  std::chrono::milliseconds pollEvery) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    pump(0);
    reap(WNOHANG);
    if (stopped_) return true;
    if (exit_ || Clock::now() >= deadline) return false;
    pump(static_cast<int>(pollEvery.count()));
  }
}

const VtermScreen& TerminalSession::screen() {
  while (pump(0)) {
  }
  return screen_;
}

void TerminalSession::changeSettings(const termios& settings) {
  // Settings belong to the terminal, not to a descriptor, so the program sees this change; TCSANOW
  // applies it without waiting for pending output.
  tcsetattr(slave_, TCSANOW, &settings);
}

termios TerminalSession::settings() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

}  // namespace quill::testing
