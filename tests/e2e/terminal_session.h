// Runs a program in a pseudo-terminal (80 x 25 unless asked otherwise) and shows everything it
// writes on an emulated screen. Every wait pumps the program's output into the emulator and
// gives up after its timeout; none sleeps for a fixed time.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/vterm_screen.h"

namespace quill::testing {

using namespace std::chrono_literals;

// Whether terminal settings are those of a keyboard in raw mode: no echo, no line editing, no
// signal keys, no flow control, and CR read as CR.
inline bool isRaw(const termios& t) {
  return (t.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (t.c_iflag & (IXON | ICRNL)) == 0;
}

struct SessionOptions {
  int rows = 25;
  int columns = 80;
  std::filesystem::path workingDirectory;  // empty: the test's own
  std::filesystem::path standardInput;     // empty: the terminal; else this file
  std::filesystem::path standardOutput;    // empty: the terminal; else this file (created)
  std::string earlierScreen;               // bytes the screen shows before the program starts
  bool closeStandardOutput = false;        // start the program with standard output closed
};

struct ExitStatus {
  int code = -1;   // the exit code when the program exited
  int signal = 0;  // the signal that killed it, else 0
  bool exited() const { return signal == 0; }
};

class TerminalSession {
 public:
  static constexpr std::chrono::milliseconds defaultTimeout = 5s;

  // Starts `command` (program path, then its arguments).
  explicit TerminalSession(std::vector<std::string> command, SessionOptions options = {});
  ~TerminalSession();  // kills the program if it still runs
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Types bytes on the terminal's keyboard.
  void send(std::string_view bytes);
  void sendSignal(int signalNumber);
  // Changes the terminal's size (the program receives SIGWINCH).
  void resize(int rows, int columns);
  // Puts bytes on the emulated screen as if another program had written them there.
  void scribble(std::string_view bytes);

  // Waits until `condition` holds over the screen; false after the timeout.
  bool waitUntil(const std::function<bool(const VtermScreen&)>& condition,
                 std::chrono::milliseconds timeout = defaultTimeout);
  bool waitForText(std::string_view text, std::chrono::milliseconds timeout = defaultTimeout);
  // Waits until row `row` shows `text` from column `column` on.
  bool waitForTextAt(int row, int column, std::string_view text,
                     std::chrono::milliseconds timeout = defaultTimeout);
  // Waits until the program has written nothing for `quiet`.
  bool waitUntilSettled(std::chrono::milliseconds quiet = 200ms,
                        std::chrono::milliseconds timeout = defaultTimeout);
  // Waits for the program to end, looking every `pollEvery`; nullopt after the timeout.
  std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout = defaultTimeout,
                                        std::chrono::milliseconds pollEvery = 10ms);
  // Waits until the program is stopped (SIGSTOP, SIGTSTP), looking every `pollEvery`.
  bool waitForStop(std::chrono::milliseconds timeout = defaultTimeout,
                   std::chrono::milliseconds pollEvery = 10ms);

  // The screen as it stands after reading what the program has written so far.
  const VtermScreen& screen();
  std::string row(int row) { return screen().rowText(row); }
  CellLook cell(int row, int column) { return screen().cell(row, column); }
  CursorLook cursor() { return screen().cursor(); }
  std::string screenText() { return screen().text(); }

  // The terminal's settings now (also after the program has ended) and before it started.
  termios settings() const;
  const termios& startSettings() const { return startSettings_; }
  // Changes the terminal's settings from outside, as a shell does while the program is stopped.
  void changeSettings(const termios& settings);
  pid_t pid() const { return pid_; }

 private:
  // Reads what the program wrote within `waitMs` into the emulator; true if it read anything.
  bool pump(int waitMs);
  void reap(int options);

  VtermScreen screen_;
  int master_ = -1;
  int slave_ = -1;  // kept open so that the settings can be read after the program ends
  pid_t pid_ = -1;
  termios startSettings_{};
  std::optional<ExitStatus> exit_;
  bool stopped_ = false;
};

}  // namespace quill::testing
