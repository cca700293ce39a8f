// Entries that are no regular files, made where a test needs them: a FIFO, a socket, and a
// character device that acts as /dev/null.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace quill::testing {

// Each gives an empty text once the entry is made, else why the host would not make it.
inline std::string makeFifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) == 0) return {};
  return std::string("mkfifo: ") + std::strerror(errno);
}

inline std::string makeSocket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& name = path.native();
  if (name.size() >= sizeof(address.sun_path)) return "the path is too long for a socket";
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  std::string reason = bound ? "" : std::string("bind: ") + std::strerror(errno);
  ::close(fd);  // the socket's entry stays
  return reason;
}

// Only root may make device nodes, and some hosts (containers) refuse even root.
inline std::string makeNullDevice(const std::filesystem::path& path) {
  if (::geteuid() != 0) return "making a device node needs root";
  if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) return {};
  return std::string("mknod: ") + std::strerror(errno);
}

}  // namespace quill::testing
