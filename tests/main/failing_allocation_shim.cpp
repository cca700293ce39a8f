// Loaded into the tool (LD_PRELOAD) by the memory tests: once QUILL_ALLOCATIONS_BEFORE_FAILING
// allocations have been made, every later one fails, as in a process whose memory is used up.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {

bool memoryUsedUp() {
  static const char* text = std::getenv("QUILL_ALLOCATIONS_BEFORE_FAILING");
  static const long allowed = text == nullptr ? -1 : std::atol(text);
  static long made = 0;
  if (allowed < 0 || made < allowed) {
    ++made;
    return false;
  }
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" void* malloc(std::size_t size) { return memoryUsedUp() ? nullptr : __libc_malloc(size); }
extern "C" void* calloc(std::size_t count, std::size_t size) {
  return memoryUsedUp() ? nullptr : __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) {
  return memoryUsedUp() ? nullptr : __libc_realloc(block, size);
}
