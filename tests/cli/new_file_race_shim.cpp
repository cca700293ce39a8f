// Loaded into the tool (LD_PRELOAD) by a signal test: the first new file of the run is made
// while an ending signal is being handled on another thread. Its making sends SIGTERM to the
// process (blocked on the making thread, so another thread takes it) and is slowed a little;
// each removal of a new file is slowed more, so that without a wait for the file being made the
// handler would pass its slot before the file exists and end the process after it does.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace {

using OpenCall = int (*)(const char*, int, ...);
using UnlinkCall = int (*)(const char*);

std::atomic<bool> signalSent{false};

bool isNewFile(const char* path) { return std::strstr(path, ".quillwand-") != nullptr; }

void pauseFor(long milliseconds) {
  timespec pause{0, milliseconds * 1000000};
  while (::nanosleep(&pause, &pause) != 0) {
  }
}

int openThrough(const char* name, const char* path, int flags, mode_t mode) {
  static OpenCall call = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, name));
  if ((flags & O_CREAT) != 0 && isNewFile(path) && !signalSent.exchange(true)) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    ::kill(::getpid(), SIGTERM);
    pauseFor(20);
  }
  return call(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  return openThrough("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  return openThrough("open64", path, flags, mode);
}

extern "C" int unlink(const char* path) {
  static UnlinkCall call = reinterpret_cast<UnlinkCall>(dlsym(RTLD_NEXT, "unlink"));
  const int result = call(path);
  if (isNewFile(path)) pauseFor(100);
  return result;
}
