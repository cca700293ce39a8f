#include "gathering/gathered_files.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quill::gathered {

namespace {

long refusedRead(int, char*, std::size_t) {
  errno = EBADF;
  return -1;
}
long refusedWrite(int, const char*, std::size_t) {
  errno = EBADF;
  return -1;
}
HostTransfers hostCalls{refusedRead, refusedWrite};

// Reading: [start, fill) read ahead and not yet delivered. Writing: [start, fill) held, the bytes
// before `start` handed to the host already.
//
// A signal that ends the process writes [start, fill) of every output from its handler, at
// whatever instant it comes. So the pair only ever says that bytes are held which the host has
// not been handed: bytes are taken (`start` moved past them) before the host's write and settled
// after it, and a range is emptied end first. A signal between the two loses the bytes of that
// one write at most; it never writes a byte twice.
struct GatheredFile {
  Direction direction = Direction::none;
  bool stream = false;          // a FIFO: non-blocking, read ahead only as far as it has bytes
  bool waitingForRoom = false;  // the run waits until the stream's reader makes room
  bool blockByBlock = false;    // a read-ahead failed: every read is made at the caller's size
  std::size_t blockSize = 0;    // writing: the largest request so far
  bool started = false;         // reading: a request was filled; writing: one was made
  char* buffer = nullptr;
  std::atomic<std::size_t> start = 0;
  std::atomic<std::size_t> fill = 0;
};
static_assert(std::atomic<std::size_t>::is_always_lock_free, "read in a signal handler");

// The tool opens a handful of files; a descriptor past the table is not gathered. A fixed table
// is what the crash path may read.
constexpr int tableSize = 256;
GatheredFile files[tableSize];
// Set while some file may hold bytes: writeAllHeld is asked before every wait and signal.
bool anyHeld = false;
// Set while some stream may hold bytes: they are written out before every wait on input.
bool anyStreamHeld = false;

GatheredFile* fileOf(int fd) {
  if (fd < 0 || fd >= tableSize || files[fd].direction == Direction::none) return nullptr;
  return &files[fd];
}

std::size_t capacityOf(const GatheredFile& file) {
  return file.stream ? streamRequestSize : requestSize;
}

bool haveBuffer(GatheredFile& file) {
  if (file.buffer == nullptr) file.buffer = static_cast<char*>(std::malloc(capacityOf(file)));
  return file.buffer != nullptr;
}

// Nothing held: the end goes first, so that no instant claims the bytes before `start` again.
void emptyHeld(GatheredFile& file) {
  file.fill = 0;
  file.start = 0;
}

// Appends to what is held; the new end is told only once the bytes are in place.
void holdMore(GatheredFile& file, const char* bytes, std::size_t size) {
  const std::size_t fill = file.fill.load(std::memory_order_relaxed);
  std::memcpy(file.buffer + fill, bytes, size);
  file.fill.store(fill + size, std::memory_order_release);
}

}  // namespace

void useHostTransfers(const HostTransfers& transfers) { hostCalls = transfers; }

void track(int fd, Direction direction, bool stream) {
  if (fd < 0 || fd >= tableSize) return;
  GatheredFile& file = files[fd];
  emptyHeld(file);  // before the buffer goes: the crash path never reads freed memory
  std::free(file.buffer);
  file.buffer = nullptr;
  file.waitingForRoom = false;
  file.blockByBlock = false;
  file.blockSize = 0;
  file.started = false;
  file.direction = direction;
  file.stream = stream && direction != Direction::none;
}

Direction directionOf(int fd) {
  GatheredFile* file = fileOf(fd);
  return file ? file->direction : Direction::none;
}

bool isStream(int fd) {
  GatheredFile* file = fileOf(fd);
  return file != nullptr && file->stream;
}

long read(int fd, char* into, std::size_t size) {
  GatheredFile* file = fileOf(fd);
  if (file == nullptr || file->direction != Direction::reading)
    return hostCalls.read(fd, into, size);
  if (file->start == file->fill) {
    // Requests go as they are until one is filled: a small page ends within the first, and its
    // end comes with no buffer made.
    const std::size_t capacity = capacityOf(*file);
    if (!file->started || file->blockByBlock || size >= capacity || !haveBuffer(*file)) {
      long got = hostCalls.read(fd, into, size);
      if (got > 0 && static_cast<std::size_t>(got) == size) file->started = true;
      return got;
    }
    // A stream gives what it has at once, and nothing is left over from before: its failure,
    // and EAGAIN when it has nothing yet, belong to this request.
    long got = hostCalls.read(fd, file->buffer, capacity);
    if (got < 0) {
      if (errno == EINTR || file->stream) return -1;
      // Made again at the caller's size, so that the blocks before the failing one still come.
      file->blockByBlock = true;
      return hostCalls.read(fd, into, size);
    }
    file->start = 0;
    file->fill = static_cast<std::size_t>(got);
    if (got == 0) return 0;
  }
  const std::size_t start = file->start.load(std::memory_order_relaxed);
  std::size_t count = file->fill.load(std::memory_order_relaxed) - start;
  if (count > size) count = size;
  std::memcpy(into, file->buffer + start, count);
  file->start.store(start + count, std::memory_order_relaxed);
  return static_cast<long>(count);
}

long write(int fd, const char* bytes, std::size_t size) {
  GatheredFile* file = fileOf(fd);
  if (file == nullptr || file->direction != Direction::writing)
    return hostCalls.write(fd, bytes, size);
  // Written through with what is held: a request shorter than the blocks before it, the caller's
  // last before it asks for the length or closes, so that a full disk is met at a write; and the
  // first, with which a small page is done before any buffer is made.
  const bool through = size < file->blockSize || !file->started;
  file->started = true;
  if (size > file->blockSize) file->blockSize = size;
  if (file->fill + size > requestSize || through) {
    if (!writeHeld(fd)) return -1;
  }
  if (through || size >= requestSize || !haveBuffer(*file)) return hostCalls.write(fd, bytes, size);
  holdMore(*file, bytes, size);
  anyHeld = true;
  return static_cast<long>(size);
}

long writeThrough(int fd, const char* bytes, std::size_t size) {
  if (!writeHeld(fd)) return -1;
  return hostCalls.write(fd, bytes, size);
}

long writeToStream(int fd, const char* bytes, std::size_t size) {
  GatheredFile* file = fileOf(fd);
  if (file == nullptr || file->direction != Direction::writing || !file->stream)
    return hostCalls.write(fd, bytes, size);
  const std::size_t capacity = capacityOf(*file);
  // The first write goes as it is (a small page makes no buffer), and so does one shorter than
  // the blocks before it: the last, which the reader waits for.
  const bool through = size < file->blockSize || !file->started;
  if (through || size >= capacity || !haveBuffer(*file)) {
    if (!writeHeld(fd)) return -1;
    long put = hostCalls.write(fd, bytes, size);
    if (put > 0) {
      file->started = true;
      if (size > file->blockSize) file->blockSize = size;
    }
    return put;
  }
  if (file->fill + size > capacity) {
    if (!writeHeld(fd) && errno != EAGAIN) return -1;
    const std::size_t start = file->start;
    const std::size_t fill = file->fill;
    if (start > 0) {
      // Taken while they move to the front: the crash path never sees bytes half moved.
      file->start = fill;
      std::memmove(file->buffer, file->buffer + start, fill - start);
      file->fill = fill - start;
      file->start = 0;
    }
    if (file->fill + size > capacity) {
      errno = EAGAIN;
      return -1;
    }
  }
  holdMore(*file, bytes, size);
  anyHeld = true;
  anyStreamHeld = true;
  return static_cast<long>(size);
}

bool writeHeld(int fd) {
  GatheredFile* file = fileOf(fd);
  if (file == nullptr || file->direction != Direction::writing) return true;
  std::size_t at = file->start;
  const std::size_t end = file->fill;
  while (at < end) {
    // Taken while the host is handed them, settled to what it took once it answers.
    file->start = end;
    long put = hostCalls.write(fd, file->buffer + at, end - at);
    if (put > 0) at += static_cast<std::size_t>(put);
    file->start = at;
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;  // stored nothing and gave no cause: the disk is full
      return false;
    }
  }
  emptyHeld(*file);
  return true;
}

void dropHeld(int fd) {
  if (GatheredFile* file = fileOf(fd)) emptyHeld(*file);
}

int streamHolding() {
  if (!anyStreamHeld) return -1;
  for (int fd = 0; fd < tableSize; ++fd) {
    const GatheredFile& file = files[fd];
    if (file.stream && file.direction == Direction::writing && file.fill > file.start) return fd;
  }
  anyStreamHeld = false;
  return -1;
}

void setWaitingForRoom(int fd, bool waiting) {
  if (GatheredFile* file = fileOf(fd)) file->waitingForRoom = waiting;
}

bool waitingForRoom(int fd) {
  GatheredFile* file = fileOf(fd);
  return file != nullptr && file->waitingForRoom;
}

std::size_t readAhead(int fd) {
  GatheredFile* file = fileOf(fd);
  if (file == nullptr || file->direction != Direction::reading) return 0;
  return file->fill - file->start;
}

void writeAllHeld() {
  if (!anyHeld) return;
  int saved = errno;
  bool stillHeld = false;
  for (int fd = 0; fd < tableSize; ++fd) {
    if (files[fd].direction == Direction::writing && files[fd].fill > files[fd].start)
      stillHeld |= !writeHeld(fd);
  }
  anyHeld = stillHeld;
  errno = saved;
}

void writeAllHeldOnCrash() {
  int saved = errno;
  for (int fd = 0; fd < tableSize; ++fd) {
    GatheredFile& file = files[fd];
    if (file.direction != Direction::writing || file.buffer == nullptr) continue;
    std::size_t at = file.start;
    const std::size_t end = file.fill;
    // Taken at once: a second signal arriving during these writes does not write them again.
    file.start = end;
    while (at < end) {
      long put = hostCalls.write(fd, file.buffer + at, end - at);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
  }
  errno = saved;
}

}  // namespace quill::gathered
