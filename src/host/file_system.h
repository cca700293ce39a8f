// The file channels' seam to the host: files by host path, handles, and the failure causes the
// channels tell apart. One POSIX implementation (posix_file_system.h); tests use an in-memory
// double. Host paths use "/" as separator; the mapping from drive names is the channels' job.
//
// May end the run: a call marked so may wait (a FIFO without its peer, a device, a full pipe),
// and while it waits it acts on what the host records through the run's hooks
// (actOnHostEvents): an ending signal or Ctrl-C ends the run there, and the call does not return;
// a stop request stops the process meanwhile. Every other call returns.
// The ending leaves the call by throwing RunEnded (errors/ending.h), or, when the run is already
// ending, an exception of the ending's own. An implementation lets every exception a hook throws
// pass unchanged: it may put its own state in order and rethrow, never catch one and go on or turn
// it into a HostCause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// Why a host request failed. The device-level causes (notReady and after) are failures of the
// drive or device rather than of the file.
enum class HostCause : uint8_t {
  none,
  fileMissing,       // the file itself does not exist
  directoryMissing,  // a directory of the path does not exist, or is not a directory
  accessRefused,     // permissions, a directory opened as a file, a rename target that exists
  sharingViolation,  // the file is busy or locked
  noFreeHandle,
  directoryFull,    // no room in the directory (or the disk) for another entry
  differentDrives,  // a rename between two file systems
  partialWrite,     // the write was stored only in part (the disk is full)
  notReady,
  writeProtected,
  noSuchUnit,
  ioError,
  writeFault,
  outOfPaper,
  unknownMedium,
  other,
};

using HostHandle = int;
inline constexpr HostHandle noHandle = -1;

enum class OpenAccess : uint8_t { readOnly, writeOnly };

// An advisory lock on an open file: many readers may share one; a writer holds it alone.
enum class LockKind : uint8_t { shared, exclusive };

// Which host file a handle or path is: equal identities are one file, whatever its names.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct OpenResult {
  HostHandle handle = noHandle;
  HostCause cause = HostCause::none;
};
struct TransferResult {
  std::size_t count = 0;  // bytes moved, also when cause is set
  HostCause cause = HostCause::none;
};
struct PositionResult {
  int64_t position = 0;
  HostCause cause = HostCause::none;
};
struct HandleInfo {
  HostCause cause = HostCause::none;
  FileIdentity identity;
  bool isCharacterDevice = false;  // a terminal, /dev/null, a serial port: one byte a request
  bool isRegularFile = false;
  bool isDirectory = false;
  bool isStream = false;  // a pipe, FIFO or socket: no length to ask for, moved in blocks
  uint64_t size = 0;      // a regular file's length as the host tells it; 0 for anything else
  // A handle on a terminal: the device number of the terminal it reaches, equal for every name
  // of one terminal (its own node, /dev/stdin, and /dev/tty, which stands for the controlling
  // terminal). Told by describe() only.
  std::optional<uint64_t> terminalDevice = std::nullopt;
};

// The host's own read and write of a handle, for the filter's block path: plain functions with
// nothing between their caller and the host, one call a block. They give the bytes moved, or -1
// when the request failed and moved nothing; the caller then makes it again with read() or
// write(), which give the cause. They never wait and never end the run: the caller acts on what
// the host recorded between its blocks.
struct BlockCalls {
  long (*read)(HostHandle handle, char* into, std::size_t size) = nullptr;
  long (*write)(HostHandle handle, const char* bytes, std::size_t size) = nullptr;
};

// The tool's own standard input and output, which describe() tells about like any handle.
inline constexpr HostHandle standardInputHandle = 0;
inline constexpr HostHandle standardOutputHandle = 1;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file; never creates or empties one. A directory gives accessRefused.
  // May end the run (a FIFO waits for its peer).
  virtual OpenResult openExisting(const std::string& path, OpenAccess access) = 0;
  // Creates an empty file (an existing one is opened unchanged), opened write-only. May end the
  // run.
  virtual OpenResult createFile(const std::string& path) = 0;
  // Writes out what is still held for the handle, then releases it. May end the run (a stream
  // whose reader takes nothing waits for room).
  virtual HostCause close(HostHandle handle) = 0;
  // Takes an advisory lock on an open file without waiting for it. sharingViolation: another
  // holder's lock stands in the way; other: the host keeps no locks for this file. The lock goes
  // when the handle is closed (or the process ends); programs that take no lock ignore it.
  // May end the run.
  virtual HostCause lockFile(HostHandle handle, LockKind kind) = 0;

  // Reads up to into.size() bytes; a count of 0 without a cause is the end of the data. May end
  // the run.
  virtual TransferResult read(HostHandle handle, std::span<char> into) = 0;
  // Writes all bytes, or reports how many were stored; an empty write cuts the file at the
  // current position. May end the run.
  virtual TransferResult write(HostHandle handle, std::string_view bytes) = 0;
  // The block calls of a handle whose transfers never wait (a disk file); none where the host
  // has none for it, and read() and write() serve.
  virtual BlockCalls blockCalls(HostHandle /*handle*/) { return {}; }

  virtual PositionResult position(HostHandle handle) = 0;
  virtual PositionResult seekToEnd(HostHandle handle) = 0;  // gives the new position: the size
  virtual HostCause seekTo(HostHandle handle, int64_t position) = 0;

  virtual HandleInfo describe(HostHandle handle) = 0;
  // The same for the file a path names (links followed); fileMissing when there is none.
  virtual HandleInfo describePath(const std::string& path) = 0;
  // Bytes pass unchanged in both directions (a terminal device leaves its line discipline).
  virtual HostCause setRawTransfer(HostHandle handle) = 0;

  // The host path of the serial port or printer a reserved device name stands for ("COM1",
  // "COM2", "LPT1" to "LPT3"); nullopt for any other name or when the host has no such device.
  virtual std::optional<std::string> devicePath(std::string_view reservedName) = 0;

  // Gives the file `from` the name `to`; an existing `to` is never replaced (accessRefused).
  virtual HostCause renameNoReplace(const std::string& from, const std::string& to) = 0;

  // The drive the host calls current, the host directory a drive letter stands for, and the
  // working directory as a host path; nullopt when the host has no such drive or cannot tell.
  virtual char currentDrive() = 0;
  virtual std::optional<std::string> driveRoot(char drive) = 0;
  virtual std::optional<std::string> workingDirectory() = 0;

  // Whether a directory entry of this path exists (a dangling link counts).
  virtual bool entryExists(const std::string& path) = 0;
  // The entry names of a directory, without "." and ".."; nullopt when it cannot be listed.
  virtual std::optional<std::vector<std::string>> listDirectory(const std::string& path) = 0;
};

}  // namespace quill
