#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string>

#include "gathering/gathered_files.h"
#include "gathering/held_transcript.h"
#include "host/run_hooks.h"
#include "platform/signals.h"
#include "terminal/render.h"
#include "terminal/typed_keys.h"

namespace quill {

namespace {

// What the crash restore needs, prepared before any crash: it may only read memory, write and
// tcsetattr.
struct CrashRestore {
  int fd = -1;
  bool hasSettings = false;
  termios settings{};
  const CellGrid* cells = nullptr;          // what the screen was last asked to show, if any
  const TerminalSize* drawnSize = nullptr;  // the terminal size it was drawn for
};
CrashRestore crashRestore;

void writeIgnoringFailure(int fd, const char* bytes, std::size_t size) {
  ssize_t ignored = write(fd, bytes, size);
  (void)ignored;
}

extern "C" void restoreTerminalAfterCrash() {
  if (crashRestore.fd < 0) return;
  if (crashRestore.cells && crashRestore.drawnSize) {
    char bytes[crashHandBackCapacity];
    std::size_t size = crashHandBackBytes(*crashRestore.cells, *crashRestore.drawnSize, bytes);
    writeIgnoringFailure(crashRestore.fd, bytes, size);
  }
  if (crashRestore.hasSettings) tcsetattr(crashRestore.fd, TCSANOW, &crashRestore.settings);
}

// Sets terminal settings, also when a signal interrupts the wait for the output to drain.
void setSettings(int fd, const termios& settings) {
  while (tcsetattr(fd, TCSADRAIN, &settings) != 0 && errno == EINTR) {
  }
}

bool actOnTerminalSignals();

// The signals acted upon between key bytes, taken while they are blocked so that none slips in
// between the check and the wait.
struct PendingSignals {
  bool stop = false;
  bool resume = false;
  bool resize = false;
  bool any() const { return stop || resume || resize; }
};

long long nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// False when the host refused some of the bytes.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      pollfd out{fd, POLLOUT, 0};
      poll(&out, 1, -1);
    } else {
      return false;  // a terminal or file that is gone, a full disk: output is dropped
    }
  }
  return true;
}

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal() {
    inputIsTerminal_ = isatty(0) == 1;
    outputIsTerminal_ = isatty(1) == 1;
    if (outputIsTerminal_) {
      screenFd_ = 1;
    } else if (inputIsTerminal_) {
      screenFd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    keyboardFd_ = inputIsTerminal_ ? 0 : -1;
    settingsFd_ = keyboardFd_ >= 0 ? keyboardFd_ : screenFd_;
    if (settingsFd_ >= 0 && tcgetattr(settingsFd_, &saved_) == 0) hasSaved_ = true;
    prepareCrashRestore();
    try {
      takeTerminal();
      forgetShown(render_, terminalSize());
      askForKeySignal();
      setTerminalSignalAction(actOnTerminalSignals);
    } catch (...) {
      // Not made (no memory for its screen, say): the terminal goes back as it was found, and
      // nothing restores it from this object any more.
      setCrashRestore(nullptr);
      releaseTerminal();
      throw;
    }
  }

  // Outside the terminal's own waits (the filter running, a step, an interrupted read or write):
  // a stop hands the terminal back and stops, a continue takes it again, a resize repaints, and
  // keys that arrived are read into the type-ahead without waiting. True when one of them breaks
  // the run (the run's hooks say which); it stays in its place, so that a reader of the keys
  // meets the keys typed before it first.
  bool actOnSignals() {
    serviceSignals(takeSignals());
    if (!takeKeysArrived() || keyboardFd_ < 0) return false;
    std::size_t before = typed_.keys.size();
    while (readable(keyboardFd_)) {
      if (!readKeyBytes()) {
        keyboardGone();
        break;
      }
    }
    return std::any_of(typed_.keys.begin() + static_cast<std::ptrdiff_t>(before), typed_.keys.end(),
                       runHooks().breaksTheRun);
  }

  bool standardInputIsConsole() override { return inputIsTerminal_; }
  bool standardOutputIsConsole() override { return outputIsTerminal_; }

  void present(const ScreenView& view) override {
    keepView(view);
    if (screenFd_ < 0) return;
    if (handedBack_) takeTerminal();
    serviceSignals(takeSignals());
    draw();
  }

  void bell() override { writeToStandardOutput("\a"); }

  // A signal cuts the sleep short; the sleep goes on for the time that is left.
  void pause(int milliseconds) override {
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  bool keyWaiting() override {
    if (!typed_.keys.empty()) return true;
    if (keyboardFd_ < 0) return inputNext_ < input_.size() || readable(0);
    while (readable(keyboardFd_) && readKeyBytes()) {
    }
    if (typed_.decoder.pending()) elapseTypedKeys(typed_, nowMs());
    return !typed_.keys.empty() || typed_.decoder.pending();
  }

  Key readKey() override {
    if (keyboardFd_ < 0) return keyboardGoneOr(readStandardInput());
    while (typed_.keys.empty()) {
      int timeout = escapeWaitMs(typed_, nowMs());
      int ready = waitFor(keyboardFd_, timeout);
      if (ready > 0) {
        if (!readKeyBytes()) keyboardGone();
      } else if (ready == waitFailed) {
        keyboardGone();
      } else if (ready == 0 && typed_.decoder.pending()) {
        elapseTypedKeys(typed_, nowMs());
      }
    }
    return takeTypedKey(typed_);
  }

  void discardTypedKeys() override {
    dropTypedKeys(typed_);
    if (keyboardFd_ < 0) return;
    tcflush(keyboardFd_, TCIFLUSH);
    char buffer[256];
    while (readable(keyboardFd_) && read(keyboardFd_, buffer, sizeof buffer) > 0) {
    }
  }

  void writeStandardOutput(std::string_view bytes) override {
    writeToStandardOutput(bytes);
    // Bytes sent to the screen behind the renderer's back: the next present repaints it.
    if (outputIsTerminal_) forgetShown(render_, terminalSize());
  }

  int readStandardInput() override {
    while (inputNext_ >= input_.size()) {
      if (inputEnded_) return -1;
      int ready = waitFor(0, -1);
      if (ready == waitFailed) inputEnded_ = true;
      if (ready <= 0) continue;
      char buffer[4096];
      ssize_t got = read(0, buffer, sizeof buffer);
      if (got > 0) {
        input_.assign(buffer, static_cast<std::size_t>(got));
        inputNext_ = 0;
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        inputEnded_ = true;
      }
    }
    return static_cast<unsigned char>(input_[inputNext_++]);
  }

  bool holdStandardOutput(std::string_view bytes) override { return holdTranscript(bytes); }

  void writeHeldStandardOutput() override {
    std::string_view bytes = takeHeldTranscript();
    if (!bytes.empty()) writeStandardOutput(bytes);
  }

  bool standardOutputLost() override { return outputLost_; }

  void handBack(const ScreenView& finalView) override {
    try {
      keepView(finalView);
      if (screenFd_ < 0 || handedBack_) return;
      writeHandBack();
    } catch (...) {
      // No memory to draw the last screen with: handed back as after a crash, which needs none.
      if (screenFd_ >= 0 && !handedBack_) {
        restoreTerminalAfterCrash();
        handedBack_ = true;
      }
      throw;
    }
    releaseTerminal();
  }

 private:
  void writeToStandardOutput(std::string_view bytes) {
    if (!writeAll(1, bytes) && !outputIsTerminal_) outputLost_ = true;
  }

  void keepView(const ScreenView& view) {
    if (view.cells) cells_ = *view.cells;
    view_ = view;
    view_.cells = &cells_;
  }

  void writeHandBack() {
    std::string out;
    renderHandBackBelowText(render_, view_, out);
    writeAll(screenFd_, out);
  }

  void draw() {
    std::string out;
    renderView(render_, view_, out);
    writeAll(screenFd_, out);
  }

  TerminalSize terminalSize() const {
    TerminalSize size;
    winsize window{};
    if (screenFd_ >= 0 && ioctl(screenFd_, TIOCGWINSZ, &window) == 0) {
      if (window.ws_row > 0) size.rows = window.ws_row;
      if (window.ws_col > 0) size.columns = window.ws_col;
    }
    return size;
  }

  void takeTerminal() {
    handedBack_ = false;
    if (!hasSaved_) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    if (keyboardFd_ >= 0) {
      // The keyboard: every key a byte, Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q included.
      raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
      raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                            PARMRK | INPCK);
    }
    // Without a keyboard on it (standard input redirected) the screen keeps Ctrl-C as a signal,
    // so that a stuck run can still be interrupted; typing only stops echoing over the screen.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    setSettings(settingsFd_, raw);
  }

  void releaseTerminal() {
    handedBack_ = true;
    if (hasSaved_) setSettings(settingsFd_, saved_);
  }

  // Raw mode makes Ctrl-C a byte, so the terminal raises no signal for it. To notice it (and keep
  // other keys typed ahead) while the run is busy, the host is asked to send keysArrivedSignal
  // when the keyboard has bytes. The request is made on a descriptor of our own for the
  // keyboard's terminal, not on standard input, whose open file is shared with the shell: it
  // ends with the process, crash or not, and the shell's descriptor never carries it.
  void askForKeySignal() {
    if (keyboardFd_ < 0) return;
    const char* name = ttyname(keyboardFd_);
    if (name == nullptr) return;
    int fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
#ifdef F_SETSIG
    // Without it the host sends SIGIO, which the handlers treat as a fatal signal.
    if (fcntl(fd, F_SETSIG, keysArrivedSignal) != 0) {
      close(fd);
      return;
    }
#else
    close(fd);
    return;
#endif
    int flags = fcntl(fd, F_GETFL);
    // A terminal gives the signal to its foreground group when asked: ask for it ourselves
    // before and after (keysArrivedSignal does nothing to a process that does not handle it).
    if (flags < 0 || fcntl(fd, F_SETOWN, getpid()) != 0 ||
        fcntl(fd, F_SETFL, flags | O_ASYNC) != 0 || fcntl(fd, F_SETOWN, getpid()) != 0) {
      close(fd);
      return;
    }
    keySignalFd_ = fd;
  }

  void prepareCrashRestore() {
    if (screenFd_ < 0 && settingsFd_ < 0) return;
    crashRestore.fd = screenFd_ >= 0 ? screenFd_ : settingsFd_;
    crashRestore.hasSettings = hasSaved_;
    crashRestore.settings = saved_;
    if (screenFd_ >= 0) {
      crashRestore.cells = &cells_;
      crashRestore.drawnSize = &render_.size;
    }
    setCrashRestore(&restoreTerminalAfterCrash);
  }

  static bool readable(int fd) {
    pollfd in{fd, POLLIN, 0};
    return poll(&in, 1, 0) > 0 && (in.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }

  // Reads what the keyboard has; false when it is gone (end of file or an error).
  bool readKeyBytes() {
    unsigned char buffer[256];
    ssize_t got = read(keyboardFd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) return false;
    addTypedBytes(typed_, std::span(buffer, static_cast<std::size_t>(got)), nowMs());
    return true;
  }

  // What the keyboard being gone means is the run's to say; when the run goes on, the key it
  // gives is typed.
  void keyboardGone() { typed_.keys.push_back(runHooks().keyboardGone()); }

  // A keyboard that is not there (standard input redirected) types the bytes of standard input;
  // after their end it is gone.
  static Key keyboardGoneOr(int byte) {
    if (byte < 0) return runHooks().keyboardGone();
    return Key{KeyName::byte, static_cast<uint8_t>(byte)};
  }

  PendingSignals takeSignals() const {
    PendingSignals pending;
    pending.stop = takeStop();
    pending.resume = takeContinue();
    pending.resize = takeResize();
    return pending;
  }

  static constexpr int waitFailed = -2;

  // Waits until `fd` is readable (1), `timeout` ms passed (0), a signal was acted upon (-1), or
  // the descriptor cannot be waited for (waitFailed).
  int waitFor(int fd, int timeout) {
    if (timeout != 0 && !readable(fd)) gathered::writeAllHeld();  // nothing gathered waits
    sigset_t block = signalsActedOn();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    // An ending signal stays pending for the run's ending to take; the wait is not begun.
    bool ending = endingSignalPending();
    PendingSignals pending = takeSignals();
    int ready = -1;
    if (!ending && !pending.any()) {
      pollfd in{fd, POLLIN, 0};
      timespec limit{timeout / 1000, (timeout % 1000) * 1000000L};
      ready = ppoll(&in, 1, timeout < 0 ? nullptr : &limit, &previous);
      if (ready < 0) ready = errno == EINTR ? -1 : waitFailed;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (ending) actOnWaitingSignals();
    serviceSignals(pending);
    return ready;
  }

  void serviceSignals(const PendingSignals& pending) {
    if (pending.stop) {
      suspend();
    } else if (pending.resume || pending.resize) {
      // After a continue the terminal is taken again whatever stopped the process: a SIGSTOP
      // cannot be caught, and the shell may have put back its own settings meanwhile.
      repaintAll(pending.resume);
    }
  }

  void suspend() {
    if (screenFd_ >= 0 && !handedBack_) writeHandBack();
    if (!handedBack_) releaseTerminal();
    kill(getpid(), SIGSTOP);
    // Continued: the settings may have been changed meanwhile, the screen overwritten.
    takeContinue();
    repaintAll(true);
  }

  void repaintAll(bool retake) {
    if (handedBack_ || retake) takeTerminal();
    if (screenFd_ < 0) return;
    forgetShown(render_, terminalSize());
    if (view_.cells) draw();
  }

  bool inputIsTerminal_ = false;
  bool outputIsTerminal_ = false;
  bool outputLost_ = false;
  int screenFd_ = -1;
  int keyboardFd_ = -1;
  int settingsFd_ = -1;
  int keySignalFd_ = -1;
  bool hasSaved_ = false;
  termios saved_{};
  bool handedBack_ = false;

  RenderState render_;
  CellGrid cells_{};
  ScreenView view_;

  TypedKeys typed_;

  std::string input_;
  std::size_t inputNext_ = 0;
  bool inputEnded_ = false;
};

}  // namespace

Terminal& openPosixTerminal() {
  static PosixTerminal terminal;
  return terminal;
}

namespace {
bool actOnTerminalSignals() {
  return static_cast<PosixTerminal&>(openPosixTerminal()).actOnSignals();
}
}  // namespace

}  // namespace quill
