// The command line's seam to the host: files by host path exactly as given, the standard streams,
// new files that are renamed onto their names only when whole, and the ending signals. One POSIX
// implementation (platform/posix_command_line_host.h). Failures are the host's error numbers
// (errno values); reason() gives the host's own text for one. Every call may be made from several
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"

namespace quill {

enum class HostFileKind : uint8_t { missing, regular, directory, symbolicLink, other };

struct HostFileStatus {
  int error = 0;  // 0, or why the host could not tell (ENOENT for a missing file)
  HostFileKind kind = HostFileKind::missing;
  FileIdentity identity;
  uint64_t size = 0;  // of a regular file
  uint32_t mode = 0;  // the permission bits
  uint32_t owner = 0;
  uint32_t group = 0;
};

struct HostOpened {
  int handle = -1;
  int error = 0;
};

struct HostRead {
  std::size_t count = 0;  // 0 without an error: the end of the data
  int error = 0;
};

struct HostEntry {
  std::string name;
  HostFileKind kind = HostFileKind::other;  // of the entry itself: a link is not followed
};

inline constexpr int standardInput = 0;
inline constexpr int standardOutput = 1;
inline constexpr int standardError = 2;

class CommandLineHost {
 public:
  virtual ~CommandLineHost() = default;

  // Links followed; kind missing with the error when there is nothing to tell about.
  virtual HostFileStatus pathStatus(const std::string& path) = 0;
  virtual HostFileStatus handleStatus(int handle) = 0;
  // Opens an existing file for reading. A FIFO waits for its writer.
  virtual HostOpened openInput(const std::string& path) = 0;
  // Reads what the host delivers, up to `size`; waits on a stream.
  virtual HostRead read(int handle, char* into, std::size_t size) = 0;
  // Writes all of `bytes`, or gives the error that stopped it.
  virtual int writeAll(int handle, const char* bytes, std::size_t size) = 0;
  virtual int close(int handle) = 0;

  // Creates a new, empty file in `folder` ("" for the working directory) under a name no other
  // file has, remembered in slot `slot` (of those reserved) and removed by an ending signal until
  // forgotten. `path` receives its name; it must stay where it is, unchanged, until forgotten.
  virtual void reserveTemporarySlots(std::size_t count) = 0;
  virtual HostOpened createTemporary(const std::string& folder, std::size_t slot,
                                     std::string& path) = 0;
  virtual void forgetTemporary(std::size_t slot) = 0;
  // Gives the new file the mode and, where the host lets this process, the owner of `like`.
  virtual int copyModeAndOwner(int handle, const HostFileStatus& like, bool owner) = 0;
  // Writes out what the host holds of one file / of every file on the file system of `handle`.
  virtual int syncFile(int handle) = 0;
  // Asks the host to begin writing out bytes already written, without waiting for it, so that a
  // later syncFile has less to wait for. A hint: where the host has no such request, nothing.
  virtual void startWritingOut(int handle, uint64_t offset, uint64_t length) = 0;
  virtual int syncFileSystem(int handle) = 0;
  // Gives `from` the name `to`, replacing what `to` named.
  virtual int renameReplacing(const std::string& from, const std::string& to) = 0;
  virtual int removeFile(const std::string& path) = 0;
  // Makes one folder; an existing folder is no error.
  virtual int makeFolder(const std::string& path) = 0;
  // The entries of a folder without "." and "..", in the host's order.
  virtual std::optional<std::vector<HostEntry>> listFolder(const std::string& path, int& error) = 0;

  virtual std::string reason(int error) = 0;
  virtual unsigned usableProcessors() = 0;
  virtual std::size_t openFileLimit() = 0;      // the most files this process may hold open
  virtual bool isTerminal(int handle) = 0;      // 0, 1 or 2
  virtual unsigned standardErrorColumns() = 0;  // of its terminal
  // Writes a whole text to standard error; a refusal is ignored (there is nowhere to tell it).
  virtual void writeStandardError(std::string_view text) = 0;
  // Whether a line that an ending signal must erase stands on standard error's terminal.
  virtual void setProgressShown(bool shown) = 0;
};

}  // namespace quill
