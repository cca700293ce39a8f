// Loaded into the tool (LD_PRELOAD) by the FIFO tests: counts the read and write calls made on
// FIFOs and, when the process exits, writes "<reads> <writes>" into the file QUILL_CALL_COUNTS.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using ReadCall = ssize_t (*)(int, void*, size_t);
using WriteCall = ssize_t (*)(int, const void*, size_t);

long fifoReads = 0;
long fifoWrites = 0;

bool isFifo(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

WriteCall hostWrite() {
  static WriteCall call = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
  return call;
}

__attribute__((destructor)) void reportCounts() {
  const char* path = std::getenv("QUILL_CALL_COUNTS");
  if (path == nullptr) return;
  char text[64];
  int length = std::snprintf(text, sizeof text, "%ld %ld\n", fifoReads, fifoWrites);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (length > 0) hostWrite()(fd, text, static_cast<size_t>(length));
  close(fd);
}

}  // namespace

extern "C" ssize_t read(int fd, void* into, size_t size) {
  static ReadCall call = reinterpret_cast<ReadCall>(dlsym(RTLD_NEXT, "read"));
  if (isFifo(fd)) ++fifoReads;
  return call(fd, into, size);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  if (isFifo(fd)) ++fifoWrites;
  return hostWrite()(fd, bytes, size);
}
