/*
 * Keeps descriptors 0 to 2 occupied and sends output through one write(2) loop, which normal exit
 * and the crash handler share to empty the held transcript.
 */
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "gathering/held_transcript.h"

namespace quill {

void fillClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", O_RDWR);
    // open takes the lowest free number, so it normally lands on fd itself and must then stay
    // open.
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

bool writeWholeToStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // A write may be partial: after 3 of 10 bytes, the loop retries with the other 7.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void writeHeldTranscriptNow() { writeWholeToStandardOutput(takeHeldTranscript()); }

namespace {
struct WrittenAtExit {
  ~WrittenAtExit() { writeHeldTranscriptNow(); }
} writtenAtExit;
}  // namespace

}  // namespace quill
