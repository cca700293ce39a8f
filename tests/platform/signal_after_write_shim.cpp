// Loaded into the tool (LD_PRELOAD) by the signal tests: once the QUILL_SIGNAL_AFTER_WRITE-th
// large write (64 KiB or more, a gathered request) into the file whose name ends in
// QUILL_SIGNAL_FILE has been made, the signal QUILL_SIGNAL_NUMBER is raised before the tool
// learns what the write took: the instant between a write and its bookkeeping.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);

constexpr size_t largeWrite = 64 * 1024;

WriteCall hostWrite() {
  static WriteCall call = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
  return call;
}

bool isTheFile(int fd, const char* nameEnd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  ssize_t length = readlink(link, path, sizeof path);
  size_t endLength = std::strlen(nameEnd);
  return length >= static_cast<ssize_t>(endLength) &&
         std::memcmp(path + length - endLength, nameEnd, endLength) == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  static const char* nameEnd = std::getenv("QUILL_SIGNAL_FILE");
  static const char* afterText = std::getenv("QUILL_SIGNAL_AFTER_WRITE");
  static const char* signalText = std::getenv("QUILL_SIGNAL_NUMBER");
  static long largeWrites = 0;
  static bool raised = false;
  ssize_t written = hostWrite()(fd, bytes, size);
  if (!raised && nameEnd != nullptr && afterText != nullptr && signalText != nullptr &&
      size >= largeWrite && isTheFile(fd, nameEnd) && ++largeWrites == std::atol(afterText)) {
    raised = true;
    raise(std::atoi(signalText));
  }
  return written;
}
