#include "platform/posix_command_line_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

namespace quill {
namespace {

// The new files an ending signal removes: one slot a file of the run, each pointing at a name
// that its owner keeps unchanged while it is there. The handler reads them without a lock.
std::atomic<std::atomic<const char*>*> temporarySlots{nullptr};
std::atomic<std::size_t> temporarySlotCount{0};
std::atomic<bool> progressShown{false};
// An ending signal stops the making of new files, and waits for those being made on other
// threads: a file made after the handler had looked at its slot would outlive the run.
std::atomic<bool> endingRun{false};
std::atomic<int> filesBeingMade{0};
constexpr int longestWaitForFilesBeingMadeMs = 50;

constexpr char eraseLine[] = "\r\033[K";

void removeUnfinishedFiles() {
  endingRun.store(true);
  // Bounded: the signal may have come on the very thread that is making a file.
  for (int waited = 0; filesBeingMade.load() > 0 && waited < longestWaitForFilesBeingMadeMs;
       ++waited) {
    timespec millisecond{0, 1000000};
    ::nanosleep(&millisecond, nullptr);
  }
  std::atomic<const char*>* slots = temporarySlots.load();
  const std::size_t count = temporarySlotCount.load();
  if (slots != nullptr) {
    for (std::size_t i = 0; i < count; ++i) {
      if (const char* path = slots[i].load(); path != nullptr) ::unlink(path);
    }
  }
  if (progressShown.load()) {
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, eraseLine, sizeof eraseLine - 1);
  }
}

// SIGINT, SIGTERM, SIGHUP: the run ends with 128 + the signal's number.
extern "C" void endOnSignal(int signalNumber) {
  removeUnfinishedFiles();
  ::_exit(128 + signalNumber);
}

// Every other signal that ends a process by default still leaves no unfinished file, then takes
// its default action (a core dump for SIGQUIT).
extern "C" void cleanUpAndDie(int signalNumber) {
  removeUnfinishedFiles();
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

HostFileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return HostFileKind::regular;
  if (S_ISDIR(mode)) return HostFileKind::directory;
  if (S_ISLNK(mode)) return HostFileKind::symbolicLink;
  return HostFileKind::other;
}

HostFileStatus statusOf(int result, const struct stat& info) {
  HostFileStatus status;
  if (result != 0) {
    status.error = errno;
    return status;
  }
  status.kind = kindOf(info.st_mode);
  status.identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  status.size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
  status.mode = static_cast<uint32_t>(info.st_mode & 07777);
  status.owner = static_cast<uint32_t>(info.st_uid);
  status.group = static_cast<uint32_t>(info.st_gid);
  return status;
}

int errorOf(int result) { return result == 0 ? 0 : errno; }

// Names that no other run can take: this process's number, a value from the clock at its start
// and the file's slot.
std::string temporaryName(const std::string& folder, std::size_t slot, unsigned attempt) {
  static const unsigned long startStamp = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(now.tv_sec);
  }();
  static const unsigned long process = static_cast<unsigned long>(::getpid());
  char name[96];
  std::snprintf(name, sizeof name, ".quillwand-%lx-%lx-%zx-%x.part", process, startStamp & 0xffffff,
                slot, attempt);
  return folder.empty() ? std::string(name) : folder + "/" + name;
}

}  // namespace

void installCommandLineSignals() {
  struct sigaction ending {};
  ending.sa_handler = endOnSignal;
  sigfillset(&ending.sa_mask);
  ending.sa_flags = SA_RESTART;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signalNumber, &ending, nullptr);
  struct sigaction dying = ending;
  dying.sa_handler = cleanUpAndDie;
  for (int signalNumber : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU})
    ::sigaction(signalNumber, &dying, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

HostFileStatus PosixCommandLineHost::pathStatus(const std::string& path) {
  struct stat info {};
  return statusOf(::stat(path.c_str(), &info), info);
}

HostFileStatus PosixCommandLineHost::handleStatus(int handle) {
  struct stat info {};
  return statusOf(::fstat(handle, &info), info);
}

HostOpened PosixCommandLineHost::openInput(const std::string& path) {
  HostOpened opened;
  opened.handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (opened.handle < 0) opened.error = errno;
  return opened;
}

HostRead PosixCommandLineHost::read(int handle, char* into, std::size_t size) {
  for (;;) {
    ssize_t count = ::read(handle, into, size);
    if (count >= 0) return {static_cast<std::size_t>(count), 0};
    if (errno != EINTR) return {0, errno};
  }
}

int PosixCommandLineHost::writeAll(int handle, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t count = ::write(handle, bytes, size);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return EIO;
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return 0;
}

int PosixCommandLineHost::close(int handle) { return errorOf(::close(handle)); }

namespace {

// Owns the slots; the handler sees them only while they are published, and the owner takes them
// away from it before it frees them (a new run in the same process, or the process's end).
struct OwnedSlots {
  std::unique_ptr<std::atomic<const char*>[]> slots;
  void replace(std::unique_ptr<std::atomic<const char*>[]> with, std::size_t count) {
    temporarySlotCount.store(0);
    temporarySlots.store(nullptr);
    slots = std::move(with);
    temporarySlots.store(slots.get());
    temporarySlotCount.store(count);
  }
  ~OwnedSlots() { replace(nullptr, 0); }
};

OwnedSlots ownedSlots;

}  // namespace

void PosixCommandLineHost::reserveTemporarySlots(std::size_t count) {
  auto slots = std::make_unique<std::atomic<const char*>[]>(count);
  for (std::size_t i = 0; i < count; ++i) slots[i].store(nullptr);
  ownedSlots.replace(std::move(slots), count);
}

HostOpened PosixCommandLineHost::createTemporary(const std::string& folder, std::size_t slot,
                                                 std::string& path) {
  HostOpened opened;
  filesBeingMade.fetch_add(1);
  if (endingRun.load()) {
    // The run is ending: this thread makes nothing more and waits for the process to end.
    filesBeingMade.fetch_sub(1);
    for (;;) ::pause();
  }
  struct Made {
    ~Made() { filesBeingMade.fetch_sub(1); }
  } made;
  std::atomic<const char*>* slots = temporarySlots.load();
  for (unsigned attempt = 0;; ++attempt) {
    path = temporaryName(folder, slot, attempt);
    // Remembered before it exists, so that no signal can come between its making and its
    // remembering; a removal of a name not yet made removes nothing.
    slots[slot].store(path.c_str());
    opened.handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (opened.handle >= 0) break;
    opened.error = errno;
    slots[slot].store(nullptr);
    if (opened.error != EEXIST || attempt == 16) return opened;
  }
  opened.error = 0;
  return opened;
}

void PosixCommandLineHost::forgetTemporary(std::size_t slot) {
  temporarySlots.load()[slot].store(nullptr);
}

int PosixCommandLineHost::copyModeAndOwner(int handle, const HostFileStatus& like, bool owner) {
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits. Where this
  // process may not give the file away, the group alone, then neither.
  if (owner && ::fchown(handle, like.owner, like.group) != 0) {
    if (::fchown(handle, static_cast<uid_t>(-1), like.group) != 0 && errno != EPERM) return errno;
  }
  // A set-ID bit lends its file's owner or group to whoever runs it: it is kept only where the
  // new file has the owner or group it was set for, never passed to this process's own.
  mode_t mode = static_cast<mode_t>(like.mode);
  struct stat made {};
  if (::fstat(handle, &made) != 0) return errno;
  if (made.st_uid != like.owner) mode &= ~static_cast<mode_t>(S_ISUID);
  if (made.st_gid != like.group) mode &= ~static_cast<mode_t>(S_ISGID);
  return errorOf(::fchmod(handle, mode));
}

int PosixCommandLineHost::syncFile(int handle) { return errorOf(::fsync(handle)); }

void PosixCommandLineHost::startWritingOut(int handle, uint64_t offset, uint64_t length) {
#if defined(__linux__)
  ::sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
  (void)handle;
  (void)offset;
  (void)length;
#endif
}

int PosixCommandLineHost::syncFileSystem(int handle) {
#if defined(__linux__)
  return errorOf(::syncfs(handle));
#else
  return errorOf(::fsync(handle));
#endif
}

int PosixCommandLineHost::renameReplacing(const std::string& from, const std::string& to) {
  return errorOf(::rename(from.c_str(), to.c_str()));
}

int PosixCommandLineHost::removeFile(const std::string& path) {
  return errorOf(::unlink(path.c_str()));
}

int PosixCommandLineHost::makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int error = errno;
  struct stat info {};
  if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  return error == EEXIST ? ENOTDIR : error;
}

std::optional<std::vector<HostEntry>> PosixCommandLineHost::listFolder(const std::string& path,
                                                                       int& error) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
  if (!folder) {
    error = errno;
    return std::nullopt;
  }
  std::vector<HostEntry> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(folder.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    HostEntry found{std::string(name), HostFileKind::other};
    switch (entry->d_type) {
      case DT_REG:
        found.kind = HostFileKind::regular;
        break;
      case DT_DIR:
        found.kind = HostFileKind::directory;
        break;
      case DT_LNK:
        found.kind = HostFileKind::symbolicLink;
        break;
      case DT_UNKNOWN: {
        struct stat info {};
        if (::fstatat(::dirfd(folder.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
          found.kind = kindOf(info.st_mode);
        break;
      }
      default:
        break;
    }
    entries.push_back(std::move(found));
    errno = 0;
  }
  if (errno != 0) {
    error = errno;
    return std::nullopt;
  }
  error = 0;
  return entries;
}

std::string PosixCommandLineHost::reason(int error) {
  static std::mutex oneAtATime;
  std::lock_guard<std::mutex> lock(oneAtATime);
  return std::strerror(error);
}

unsigned PosixCommandLineHost::usableProcessors() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (::sched_getaffinity(0, sizeof usable, &usable) == 0) {
    int count = CPU_COUNT(&usable);
    if (count > 0) return static_cast<unsigned>(count);
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

std::size_t PosixCommandLineHost::openFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<std::size_t>(limit.rlim_cur);
}

bool PosixCommandLineHost::isTerminal(int handle) { return ::isatty(handle) == 1; }

unsigned PosixCommandLineHost::standardErrorColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

void PosixCommandLineHost::writeStandardError(std::string_view text) {
  writeAll(STDERR_FILENO, text.data(), text.size());
}

void PosixCommandLineHost::setProgressShown(bool shown) { progressShown.store(shown); }

}  // namespace quill
