// Loaded into the tool (LD_PRELOAD) by the gathered-read tests, on the file with inode
// QUILL_FAILING_INODE: a read that covers byte QUILL_FAILING_OFFSET fails with EIO. With
// QUILL_FAILING_SHORT set it first delivers the bytes before that one, as a disk does before a
// bad sector; otherwise the whole request fails. With QUILL_SHRINK_TO set instead, the first read
// at or past QUILL_FAILING_OFFSET cuts the file (QUILL_SHRINK_PATH) to that length first.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using ReadCall = ssize_t (*)(int, void*, size_t);

ReadCall hostRead() {
  static ReadCall call = reinterpret_cast<ReadCall>(dlsym(RTLD_NEXT, "read"));
  return call;
}

long long setting(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? -1 : std::atoll(text);
}

}  // namespace

extern "C" ssize_t read(int fd, void* into, size_t size) {
  static const long long inode = setting("QUILL_FAILING_INODE");
  static const long long offset = setting("QUILL_FAILING_OFFSET");
  static const bool shortFirst = std::getenv("QUILL_FAILING_SHORT") != nullptr;
  static const long long shrinkTo = setting("QUILL_SHRINK_TO");
  static bool shrunk = false;
  struct stat info;
  if (inode >= 0 && size > 0 && fstat(fd, &info) == 0 &&
      static_cast<long long>(info.st_ino) == inode) {
    off_t here = lseek(fd, 0, SEEK_CUR);
    if (shrinkTo >= 0) {
      if (!shrunk && here >= offset) {
        shrunk = true;
        if (truncate(std::getenv("QUILL_SHRINK_PATH"), shrinkTo) != 0) return -1;
      }
    } else if (here >= 0 && here <= offset && offset < here + static_cast<long long>(size)) {
      if (!shortFirst || here == offset) {
        errno = EIO;
        return -1;
      }
      size = static_cast<size_t>(offset - here);
    }
  }
  return hostRead()(fd, into, size);
}
