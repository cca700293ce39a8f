#include "platform/memory_running_out.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

#include "platform/signals.h"

namespace quill {

namespace {

// Enough for the report of the failure and the ending after it.
constexpr std::size_t reserveSize = std::size_t{64} * 1024;
void* reserve = nullptr;

constexpr std::string_view outOfMemoryLine = "quillwand: out of memory\n";

void writeOutOfMemoryLine() {
  ssize_t ignored = ::write(STDERR_FILENO, outOfMemoryLine.data(), outOfMemoryLine.size());
  (void)ignored;
}

// An allocation failed: the reserve goes back to the heap, where the failure is then made and
// reported from. With the reserve gone already, it is made from whatever is left.
void giveBackReserve() {
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

// Reached when a failure could not even be made (no memory for the exception) or was not
// caught. A failure for want of memory ends the process as a start that failed; anything else
// takes the default way.
[[noreturn]] void endWhenNothingCanBeThrown() {
  bool outOfMemory = true;  // no exception at all: none could be made
  if (std::current_exception()) {
    try {
      throw;
    } catch (const std::bad_alloc&) {
    } catch (...) {
      outOfMemory = false;
    }
  }
  if (!outOfMemory) std::abort();
  _exit(notEnoughMemoryToStart());
}

}  // namespace

bool prepareForMemoryRunningOut() {
  std::set_terminate(endWhenNothingCanBeThrown);
  reserve = std::malloc(reserveSize);
  if (reserve == nullptr) return false;
  std::set_new_handler(giveBackReserve);
  return true;
}

int notEnoughMemoryToStart() {
  restoreAsOnCrash();
  writeOutOfMemoryLine();
  return 1;
}

}  // namespace quill
