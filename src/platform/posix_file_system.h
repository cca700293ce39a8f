// The host file system on POSIX: drive C: is "/", errno values are sorted into HostCause
// (host_causes.h).
#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "host/file_system.h"

namespace quill {

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem();
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  OpenResult openExisting(const std::string& path, OpenAccess access) override;
  OpenResult createFile(const std::string& path) override;
  HostCause close(HostHandle handle) override;
  HostCause lockFile(HostHandle handle, LockKind kind) override;
  TransferResult read(HostHandle handle, std::span<char> into) override;
  TransferResult write(HostHandle handle, std::string_view bytes) override;
  BlockCalls blockCalls(HostHandle handle) override;
  PositionResult position(HostHandle handle) override;
  PositionResult seekToEnd(HostHandle handle) override;
  HostCause seekTo(HostHandle handle, int64_t position) override;
  HandleInfo describe(HostHandle handle) override;
  HandleInfo describePath(const std::string& path) override;
  HostCause setRawTransfer(HostHandle handle) override;
  std::optional<std::string> devicePath(std::string_view reservedName) override;
  HostCause renameNoReplace(const std::string& from, const std::string& to) override;
  char currentDrive() override;
  std::optional<std::string> driveRoot(char drive) override;
  std::optional<std::string> workingDirectory() override;
  bool entryExists(const std::string& path) override;
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override;

 private:
  // Whether a transfer on the handle may wait, and how; told once per handle. A disk file never
  // waits. A device or pipe that blocks in the host waits for readiness before each transfer,
  // where signals end the wait. A non-blocking one (a FIFO the channels opened) is transferred
  // at once, and waits so only when the host would have held the transfer.
  enum class Waits : int8_t { unknown, never, beforeEach, whenHeld };
  Waits waitsOf(HostHandle handle);
  TransferResult writeThrough(HostHandle handle, std::string_view bytes);

  // What each file opened here is, told by the host at its open: describe() and waitsOf() need
  // not ask again while it is open.
  OpenResult openRemembered(const std::string& path, int flags);
  void rememberOpened(HostHandle handle, const std::optional<struct stat>& info);
  std::vector<std::optional<HandleInfo>> opened_;

  // Terminal settings of devices switched to raw transfer, given back when they are closed.
  std::map<HostHandle, termios> savedTerminalSettings_;
  // For each handle seen by a read or write, how it may wait. Indexed by handle, since it is
  // looked at for every block.
  std::vector<Waits> mayWait_;
};

}  // namespace quill
