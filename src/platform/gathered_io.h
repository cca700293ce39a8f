// Large host requests behind the channels' 512-byte blocks, for regular disk files: a file opened
// for reading is read ahead, a file opened for writing has its blocks held and written together.
// Each request the channels make still gets the answer it would get block by block: positions are
// the ones the caller has been given, a read that fails part-way is made again at the caller's
// size, and a write that fails reports the cause at the request that finds it.
//
// The state lives in a table indexed by descriptor, so that the block calls (plain functions of a
// descriptor) reach it, and the crash path can write what is held with async-signal-safe calls.
#pragma once

#include <sys/types.h>

#include <cstddef>

#ifndef QUILL_GATHER_KIB
#define QUILL_GATHER_KIB 256
#endif

namespace quill::gathered {

// Bytes a host request moves at most; the buffers are allocated at the first transfer.
inline constexpr std::size_t requestSize = QUILL_GATHER_KIB * std::size_t{1024};

enum class Direction : unsigned char { none, reading, writing };

// Starts gathering on a regular file just opened (or stops, for Direction::none).
void track(int fd, Direction direction);
// Whether the descriptor's transfers are gathered.
Direction directionOf(int fd);

// Like ::read: the bytes delivered, 0 at the end, -1 with errno. A read-ahead request that the
// host refuses is made again at `size`, and every later one too, so a failure is met at the block
// it belongs to.
ssize_t read(int fd, char* into, std::size_t size);
// Like ::write for a non-empty request: holds the bytes (writing out what is held first when they
// do not fit) and gives `size`, or -1 with errno when writing out what was held failed; what the
// host did not accept stays held.
ssize_t write(int fd, const char* bytes, std::size_t size);
// Like ::write, with what is held written out first: the channels' own writes (the last block
// before a length or a close, a block after a short one) meet a full disk at that request.
ssize_t writeThrough(int fd, const char* bytes, std::size_t size);
// Writes out what the descriptor holds: false with errno when the host refused part of it, which
// then stays held.
bool writeHeld(int fd);
// Forgets what is held (after its failure has been reported), or what was read ahead.
void dropHeld(int fd);
// The bytes read ahead and not yet delivered; the host's position is this far past the caller's.
std::size_t readAhead(int fd);

// Writes out what every gathered output holds, before the tool waits or acts on a signal. A
// failure leaves the bytes held; the next request on that file reports it.
void writeAllHeld();
// The same with async-signal-safe calls only, for the crash path.
void writeAllHeldOnCrash();

}  // namespace quill::gathered
