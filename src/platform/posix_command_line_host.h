// The command line's host on POSIX: plain system calls on paths exactly as given, and the ending
// signals (SIGINT, SIGTERM, SIGHUP), whose handler removes every new file not yet renamed onto its
// name, erases the progress line and ends the process at once with 128 + the signal's number.
// The other signals that end a process by default remove those files too before their default
// action.
#pragma once

#include "host/command_line_host.h"

namespace quill {

class PosixCommandLineHost : public CommandLineHost {
 public:
  HostFileStatus pathStatus(const std::string& path) override;
  HostFileStatus handleStatus(int handle) override;
  HostOpened openInput(const std::string& path) override;
  HostRead read(int handle, char* into, std::size_t size) override;
  int writeAll(int handle, const char* bytes, std::size_t size) override;
  int close(int handle) override;
  void reserveTemporarySlots(std::size_t count) override;
  HostOpened createTemporary(const std::string& folder, std::size_t slot,
                             std::string& path) override;
  void forgetTemporary(std::size_t slot) override;
  int copyModeAndOwner(int handle, const HostFileStatus& like, bool owner) override;
  int syncFile(int handle) override;
  void startWritingOut(int handle, uint64_t offset, uint64_t length) override;
  int syncFileSystem(int handle) override;
  int renameReplacing(const std::string& from, const std::string& to) override;
  int removeFile(const std::string& path) override;
  int makeFolder(const std::string& path) override;
  std::optional<std::vector<HostEntry>> listFolder(const std::string& path, int& error) override;
  std::string reason(int error) override;
  unsigned usableProcessors() override;
  std::size_t openFileLimit() override;
  bool isTerminal(int handle) override;
  unsigned standardErrorColumns() override;
  void writeStandardError(std::string_view text) override;
  void setProgressShown(bool shown) override;
};

// Installs the handlers of the ending signals and of the other signals that end a process by
// default, and ignores SIGXFSZ, so that a write past the file-size limit fails like a write onto
// a full disk. Nothing else is installed.
void installCommandLineSignals();

}  // namespace quill
