#include "platform/transcript.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace quill {

namespace {

constexpr std::size_t capacity = 4096;
char held[capacity];
// Set only once the bytes are in place, so that a signal never writes bytes not yet copied.
volatile std::sig_atomic_t heldLength = 0;

// Whatever is still held when the process exits normally goes out then.
struct WrittenAtExit {
  ~WrittenAtExit() { writeHeldTranscriptNow(); }
} writtenAtExit;

}  // namespace

bool holdTranscript(std::string_view bytes) {
  auto length = static_cast<std::size_t>(heldLength);
  if (bytes.size() > capacity - length) return false;
  std::memcpy(held + length, bytes.data(), bytes.size());
  heldLength = static_cast<std::sig_atomic_t>(length + bytes.size());
  return true;
}

std::string_view takeHeldTranscript() {
  auto length = static_cast<std::size_t>(heldLength);
  heldLength = 0;
  return {held, length};
}

void writeHeldTranscriptNow() {
  auto length = static_cast<std::size_t>(heldLength);
  heldLength = 0;
  const char* next = held;
  while (length > 0) {
    ssize_t written = ::write(1, next, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    next += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace quill
