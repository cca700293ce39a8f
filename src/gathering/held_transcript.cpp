#include "gathering/held_transcript.h"

#include <atomic>
#include <cstring>

namespace quill {

namespace {

constexpr std::size_t capacity = 4096;
char held[capacity];
// Set only once the bytes are in place, so that a signal never takes bytes not yet copied. A
// lock-free atomic may be read and written in a signal handler.
std::atomic<std::size_t> heldLength = 0;
static_assert(std::atomic<std::size_t>::is_always_lock_free);

}  // namespace

bool holdTranscript(std::string_view bytes) {
  std::size_t length = heldLength;
  if (bytes.size() > capacity - length) return false;
  std::memcpy(held + length, bytes.data(), bytes.size());
  heldLength = length + bytes.size();
  return true;
}

std::string_view takeHeldTranscript() {
  std::size_t length = heldLength.exchange(0);
  return {held, length};
}

}  // namespace quill
