#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "gathering/gathered_files.h"
#include "platform/device_nodes.h"
#include "platform/host_causes.h"
#include "platform/progress_clock.h"
#include "platform/signals.h"

namespace quill {

namespace {

HostCause causeOfErrno(const std::string& path = {}) {
  return hostCauseOf(errno, HostRequest::other, {path});
}

// A write that meets a full disk has stored only part of its bytes.
HostCause writeCause(int errorCode) { return hostCauseOf(errorCode, HostRequest::write); }

// Makes a host call again while a signal interrupts it, acting on the signal first (which may
// end the run): an ending signal or Ctrl-C ends it there, a stop request stops it meanwhile.
template <class Call>
auto retryingInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    actOnEndingSignal();
  }
}

// Opens `path`; `info` gets what the open file is, when the host tells it.
OpenResult openWith(const std::string& path, int flags, std::optional<struct stat>& info) {
  // O_NONBLOCK keeps the open of a serial port from waiting for its carrier; reads and writes
  // block. A FIFO is opened as other tools open it: reading waits for a writer (else its data
  // would end before any came) and writing for a reader. An ending signal ends the wait. A
  // regular file opens at once either way and needs neither.
  struct stat before;
  bool known = ::stat(path.c_str(), &before) == 0;
  bool waits = known && S_ISFIFO(before.st_mode);
  bool regularBefore = known && S_ISREG(before.st_mode);
  if (!waits && !regularBefore) flags |= O_NONBLOCK;
  actOnEndingSignal();
  int fd =
      retryingInterrupted([&] { return ::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC, 0666); });
  if (fd < 0) return {noHandle, causeOfErrno(path)};
  // Once open, a FIFO's transfers do not block in the host: they are made at once, and only one
  // the host would hold waits, where signals end the wait. A blocking transfer would have to
  // wait for readiness before every block, three more host calls each.
  bool nonBlocking = false;
  if (!regularBefore) {
    int status = ::fcntl(fd, F_GETFL);
    nonBlocking = status >= 0 &&
                  ::fcntl(fd, F_SETFL, waits ? status | O_NONBLOCK : status & ~O_NONBLOCK) == 0;
  }
  info.emplace();
  bool described = ::fstat(fd, &*info) == 0;
  if (!described) info.reset();
  if (described && S_ISDIR(info->st_mode)) {
    ::close(fd);
    info.reset();
    return {noHandle, HostCause::accessRefused};
  }
  // A regular file moves in large requests behind the caller's blocks, and so does a FIFO,
  // taking what it has at once.
  using gathered::Direction;
  bool regular = described && S_ISREG(info->st_mode);
  bool stream = described && S_ISFIFO(info->st_mode) && waits && nonBlocking;
  gathered::track(fd,
                  !regular && !stream               ? Direction::none
                  : (flags & O_ACCMODE) == O_RDONLY ? Direction::reading
                                                    : Direction::writing,
                  stream);
  return {fd, HostCause::none};
}

// Waits until the stream's reader makes room, where signals end the wait; false (EAGAIN) when it
// cannot be waited for, or when the stream was closed meanwhile.
bool waitForRoom(HostHandle handle) {
  struct WaitingForRoom {
    HostHandle handle;
    explicit WaitingForRoom(HostHandle fd) : handle(fd) { gathered::setWaitingForRoom(fd, true); }
    ~WaitingForRoom() { gathered::setWaitingForRoom(handle, false); }
    WaitingForRoom(const WaitingForRoom&) = delete;
    WaitingForRoom& operator=(const WaitingForRoom&) = delete;
  } waiting(handle);
  bool ready = waitUntilReady(handle, true) && gathered::isStream(handle);
  if (!ready) errno = EAGAIN;
  return ready;
}

// Writes out all that a stream holds, waiting for room as a block written at once would.
bool writeOutStream(HostHandle handle) {
  while (!gathered::writeHeld(handle)) {
    if (errno != EAGAIN || !waitForRoom(handle)) return false;
  }
  return true;
}

// Before the run waits on input, every stream it writes gets what is held for it: the process
// reading it may be the one that is to send that input. A failure stays held for the stream's
// next request to report.
void writeOutStreams() {
  int saved = errno;
  for (int fd; (fd = gathered::streamHolding()) >= 0;) {
    if (!writeOutStream(fd)) break;
  }
  errno = saved;
}

// What is written out when a read is about to wait: every stream's held bytes in full, then
// what the other gathered outputs hold.
void writeOutBeforeWaitingOnInput() {
  writeOutStreams();
  gathered::writeAllHeld();
}

// What is held is written first; a failure there is the request's, and what the host did not
// take of it is lost as the bytes of a failed block are.
TransferResult heldFailure(HostHandle handle, std::size_t written) {
  gathered::dropHeld(handle);
  return {written, writeCause(errno)};
}

// An empty write: cuts the file at the current position.
TransferResult cutAtPosition(HostHandle handle) {
  if (!gathered::writeHeld(handle)) return heldFailure(handle, 0);
  off_t here = ::lseek(handle, 0, SEEK_CUR);
  if (here < 0) return {0, causeOfErrno()};
  // Nothing past the position (a file just created): nothing to cut. Cutting anyway costs a
  // file system that takes a cut to length 0 for the file being replaced (ext4) a write-back
  // of the whole new file when it is closed.
  struct stat info;
  if (::fstat(handle, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == here)
    return {0, HostCause::none};
  int result;
  do {
    result = ::ftruncate(handle, here);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return {0, causeOfErrno()};
  return {0, HostCause::none};
}

// Full blocks are held and written together; a request waits only when no room is left.
TransferResult writeToStream(HostHandle handle, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count = retryingInterrupted([&] {
      return gathered::writeToStream(handle, bytes.data() + written, bytes.size() - written);
    });
    if (count < 0 && errno == EAGAIN && waitForRoom(handle)) continue;
    if (count < 0) return heldFailure(handle, written);
    if (count == 0) return {written, HostCause::partialWrite};
    written += static_cast<std::size_t>(count);
  }
  return {written, HostCause::none};
}

// Writes out what is held before the position changes or is told; a failure drops it.
HostCause writeOutHeld(HostHandle handle) {
  if (gathered::writeHeld(handle)) return HostCause::none;
  HostCause refused = writeCause(errno);
  gathered::dropHeld(handle);
  return refused;
}

}  // namespace

OpenResult PosixFileSystem::openRemembered(const std::string& path, int flags) {
  std::optional<struct stat> info;
  OpenResult opened = openWith(path, flags, info);
  rememberOpened(opened.handle, info);
  return opened;
}

OpenResult PosixFileSystem::openExisting(const std::string& path, OpenAccess access) {
  return openRemembered(path, access == OpenAccess::readOnly ? O_RDONLY : O_WRONLY);
}

OpenResult PosixFileSystem::createFile(const std::string& path) {
  return openRemembered(path, O_WRONLY | O_CREAT);
}

HostCause PosixFileSystem::close(HostHandle handle) {
  if (auto saved = savedTerminalSettings_.find(handle); saved != savedTerminalSettings_.end()) {
    ::tcsetattr(handle, TCSANOW, &saved->second);
    savedTerminalSettings_.erase(saved);
  }
  if (handle >= 0 && static_cast<std::size_t>(handle) < mayWait_.size())
    mayWait_[handle] = Waits::unknown;
  if (handle >= 0 && static_cast<std::size_t>(handle) < opened_.size()) opened_[handle].reset();
  HostCause unwritten = HostCause::none;
  if (gathered::isStream(handle) && gathered::waitingForRoom(handle)) {
    // The run ends while it waits for this stream's reader: what the reader takes at once is
    // written, and the rest goes with the run, as a block it waited to write would.
    gathered::writeHeld(handle);
  } else if (!(gathered::isStream(handle) ? writeOutStream(handle) : gathered::writeHeld(handle))) {
    unwritten = writeCause(errno);
  }
  gathered::track(handle, gathered::Direction::none);
  // A close interrupted by a signal has still released the descriptor on Linux; never retry.
  if (::close(handle) != 0 && errno != EINTR && unwritten == HostCause::none) return causeOfErrno();
  return unwritten;
}

HostCause PosixFileSystem::lockFile(HostHandle handle, LockKind kind) {
  int operation = (kind == LockKind::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  if (retryingInterrupted([&] { return ::flock(handle, operation); }) == 0) return HostCause::none;
  // Where the host keeps no locks for this file (a network file system without a lock service,
  // say), the cause is other.
  return causeOfErrno();
}

TransferResult PosixFileSystem::read(HostHandle handle, std::span<char> into) {
  // A read that waits (an idle FIFO, a slow device) waits where the signals the run acts on end
  // the wait: an ending signal or Ctrl-C ends the run there, a stop request stops it, and then
  // the wait goes on. A read interrupted all the same acts on them too and is made again.
  Waits waits = waitsOf(handle);
  if (waits == Waits::beforeEach) waitUntilReady(handle, false, writeOutBeforeWaitingOnInput);
  auto once = [&] {
    return retryingInterrupted([&] { return gathered::read(handle, into.data(), into.size()); });
  };
  ssize_t count = once();
  while (count < 0 && errno == EAGAIN && waits == Waits::whenHeld) {
    if (!waitUntilReady(handle, false, writeOutBeforeWaitingOnInput)) break;
    count = once();
  }
  if (count < 0) return {0, causeOfErrno()};
  return {static_cast<std::size_t>(count), HostCause::none};
}

TransferResult PosixFileSystem::write(HostHandle handle, std::string_view bytes) {
  if (bytes.empty()) return cutAtPosition(handle);
  if (gathered::isStream(handle)) return writeToStream(handle, bytes);
  return writeThrough(handle, bytes);
}

// A disk file's bytes, gathered, or a device's, waiting for it where it may hold them.
TransferResult PosixFileSystem::writeThrough(HostHandle handle, std::string_view bytes) {
  std::size_t written = 0;
  Waits waits = waitsOf(handle);
  while (written < bytes.size()) {
    if (waits == Waits::beforeEach) waitUntilReady(handle, true);
    ssize_t count = retryingInterrupted([&] {
      return gathered::writeThrough(handle, bytes.data() + written, bytes.size() - written);
    });
    if (count < 0 && errno == EAGAIN && waits == Waits::whenHeld && waitUntilReady(handle, true))
      continue;
    if (count < 0) {
      if (gathered::directionOf(handle) == gathered::Direction::writing)
        return heldFailure(handle, written);
      return {written, writeCause(errno)};
    }
    if (count == 0) return {written, HostCause::partialWrite};
    written += static_cast<std::size_t>(count);
  }
  return {written, HostCause::none};
}

namespace {

// Each is one load and a jump into the C library's call, which then returns straight to the
// caller, while no progress is shown. They are also the host calls the gathered requests are made
// with, so the progress clock is looked at once a large request, not once a block.
long blockRead(HostHandle handle, char* into, std::size_t size) {
  noteHostTransfer();
  return ::read(handle, into, size);
}
long blockWrite(HostHandle handle, const char* bytes, std::size_t size) {
  noteHostTransfer();
  return ::write(handle, bytes, size);
}
// A gathered file's blocks mostly come from memory. A failure leaves what is held held: the
// caller makes the request again with read() or write(), which tell the cause.
long gatheredBlockRead(HostHandle handle, char* into, std::size_t size) {
  return gathered::read(handle, into, size);
}
long gatheredBlockWrite(HostHandle handle, const char* bytes, std::size_t size) {
  return gathered::write(handle, bytes, size);
}

}  // namespace

PosixFileSystem::PosixFileSystem() { gathered::useHostTransfers({blockRead, blockWrite}); }

BlockCalls PosixFileSystem::blockCalls(HostHandle handle) {
  // A transfer that may wait must wait where the signals the run acts on end the wait.
  if (handle < 0 || waitsOf(handle) != Waits::never) return {};
  if (gathered::directionOf(handle) != gathered::Direction::none)
    return {gatheredBlockRead, gatheredBlockWrite};
  return {blockRead, blockWrite};
}

PosixFileSystem::Waits PosixFileSystem::waitsOf(HostHandle handle) {
  if (handle < 0) return Waits::never;
  auto index = static_cast<std::size_t>(handle);
  if (index >= mayWait_.size()) mayWait_.resize(index + 1, Waits::unknown);
  if (mayWait_[index] != Waits::unknown) return mayWait_[index];
  struct stat info;
  bool waits = ::fstat(handle, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) &&
               !S_ISBLK(info.st_mode);
  int status = waits ? ::fcntl(handle, F_GETFL) : -1;
  Waits found = !waits                                      ? Waits::never
                : status >= 0 && (status & O_NONBLOCK) != 0 ? Waits::whenHeld
                                                            : Waits::beforeEach;
  mayWait_[index] = found;
  return found;
}

// Positions are those the caller has been given: what it wrote is written out first, and the
// bytes read ahead lie before it. Where writing out what is held fails, that is the request's
// failure, and what the host did not take is lost, as with a failed block.
PositionResult PosixFileSystem::position(HostHandle handle) {
  if (HostCause refused = writeOutHeld(handle); refused != HostCause::none) return {0, refused};
  off_t here = ::lseek(handle, 0, SEEK_CUR);
  if (here < 0) return {0, causeOfErrno()};
  return {here - static_cast<off_t>(gathered::readAhead(handle)), HostCause::none};
}

PositionResult PosixFileSystem::seekToEnd(HostHandle handle) {
  if (HostCause refused = writeOutHeld(handle); refused != HostCause::none) return {0, refused};
  off_t end = ::lseek(handle, 0, SEEK_END);
  if (end < 0) return {0, causeOfErrno()};
  gathered::dropHeld(handle);  // what was read ahead lies before the new position
  return {end, HostCause::none};
}

HostCause PosixFileSystem::seekTo(HostHandle handle, int64_t position) {
  if (HostCause refused = writeOutHeld(handle); refused != HostCause::none) return refused;
  if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) return causeOfErrno();
  gathered::dropHeld(handle);
  return HostCause::none;
}

namespace {

HandleInfo infoOf(const struct stat& info) {
  HandleInfo result;
  result.identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  result.isCharacterDevice = S_ISCHR(info.st_mode);
  result.isRegularFile = S_ISREG(info.st_mode);
  result.isDirectory = S_ISDIR(info.st_mode);
  result.isStream = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  if (result.isRegularFile && info.st_size > 0) result.size = static_cast<uint64_t>(info.st_size);
  return result;
}

// The terminal a handle reaches, by its device number. /dev/tty (and /dev/console) is a node of
// its own that stands for another terminal: the host tells which one is reached through it.
std::optional<uint64_t> terminalReached(HostHandle handle, const struct stat& info) {
  if (!S_ISCHR(info.st_mode) || ::isatty(handle) != 1) return std::nullopt;
#ifdef TIOCGDEV
  unsigned int reached = 0;
  if (::ioctl(handle, TIOCGDEV, &reached) == 0)
    return static_cast<uint64_t>(makedev(major(reached), minor(reached)));
#endif
  return static_cast<uint64_t>(info.st_rdev);
}

HandleInfo handleInfoOf(HostHandle handle, const struct stat& info) {
  HandleInfo result = infoOf(info);
  result.terminalDevice = terminalReached(handle, info);
  return result;
}

}  // namespace

void PosixFileSystem::rememberOpened(HostHandle handle, const std::optional<struct stat>& info) {
  if (handle < 0 || !info) return;
  auto index = static_cast<std::size_t>(handle);
  if (index >= opened_.size()) opened_.resize(index + 1);
  opened_[index] = handleInfoOf(handle, *info);
  if (S_ISREG(info->st_mode) || S_ISBLK(info->st_mode)) {
    if (index >= mayWait_.size()) mayWait_.resize(index + 1, Waits::unknown);
    mayWait_[index] = Waits::never;
  }
}

HandleInfo PosixFileSystem::describe(HostHandle handle) {
  // What a file opened here is does not change while it is open.
  if (handle >= 0 && static_cast<std::size_t>(handle) < opened_.size() && opened_[handle])
    return *opened_[handle];
  struct stat info;
  if (::fstat(handle, &info) != 0) return {causeOfErrno(), {}, false, false};
  return handleInfoOf(handle, info);
}

HandleInfo PosixFileSystem::describePath(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return {causeOfErrno(path), {}, false, false};
  return infoOf(info);
}

HostCause PosixFileSystem::setRawTransfer(HostHandle handle) {
  if (!::isatty(handle)) return HostCause::none;  // other devices pass bytes unchanged already
  termios settings;
  if (::tcgetattr(handle, &settings) != 0) return causeOfErrno();
  termios raw = settings;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(handle, TCSANOW, &raw) != 0) return causeOfErrno();
  savedTerminalSettings_.try_emplace(handle, settings);  // a second switch keeps the first
  return HostCause::none;
}

std::optional<std::string> PosixFileSystem::devicePath(std::string_view reservedName) {
  return deviceNodeOf(reservedName);
}

HostCause PosixFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
  auto failure = [&](int errorCode) {
    return hostCauseOf(errorCode, HostRequest::other, {from, to});
  };
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return HostCause::none;
  if (errno != EINVAL && errno != ENOSYS && !isUnsupported(errno)) return failure(errno);
#endif
  // A file system without an atomic no-replace rename: a hard link cannot replace either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return HostCause::none;
    int errorCode = errno;
    ::unlink(to.c_str());
    return failure(errorCode);
  }
  if (errno != EPERM && !isUnsupported(errno)) return failure(errno);
  // No hard links either (some removable media): test, then rename.
  if (entryExists(to)) return HostCause::accessRefused;
  if (::rename(from.c_str(), to.c_str()) == 0) return HostCause::none;
  return failure(errno);
}

char PosixFileSystem::currentDrive() { return 'C'; }

std::optional<std::string> PosixFileSystem::driveRoot(char drive) {
  if (drive == 'C') return std::string("/");
  return std::nullopt;
}

std::optional<std::string> PosixFileSystem::workingDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      if (buffer.empty() || buffer[0] != '/') return std::nullopt;  // "(unreachable)/..."
      return buffer;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

bool PosixFileSystem::entryExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::vector<std::string>> PosixFileSystem::listDirectory(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(directory);
  return names;
}

}  // namespace quill
