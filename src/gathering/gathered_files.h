// Large host requests behind the channels' 512-byte blocks, for regular disk files and streams
// (FIFOs): a file opened for reading is read ahead, a file opened for writing has its blocks held
// and written together.
// Each request the channels make still gets the answer it would get block by block: positions are
// the ones the caller has been given, a read that fails part-way is made again at the caller's
// size, and a write that fails reports the cause at the request that finds it.
//
// The rules are plain arithmetic over buffers: the host's own read and write are handed in, and
// a failure is told as they tell it, -1 with errno.
//
// The state lives in a table indexed by descriptor, so that the block calls (plain functions of a
// descriptor) reach it, and the crash path can write what is held with async-signal-safe calls.
#pragma once

#include <cstddef>

#ifndef QUILL_GATHER_KIB
#define QUILL_GATHER_KIB 256
#endif

namespace quill::gathered {

// A pipe holds this much: a stream is read ahead and written up to its size a request.
#ifndef QUILL_STREAM_GATHER_KIB
#define QUILL_STREAM_GATHER_KIB 64
#endif

// Bytes a host request moves at most; the buffers are allocated at the first transfer.
inline constexpr std::size_t requestSize = QUILL_GATHER_KIB * std::size_t{1024};
inline constexpr std::size_t streamRequestSize = QUILL_STREAM_GATHER_KIB * std::size_t{1024};

enum class Direction : unsigned char { none, reading, writing };

// The host's transfer calls, answering as read(2) and write(2) do: the bytes moved, 0 at the end
// (or nothing stored), -1 with errno. The write must be async-signal-safe: the crash path makes it.
struct HostTransfers {
  long (*read)(int fd, char* into, std::size_t size);
  long (*write)(int fd, const char* bytes, std::size_t size);
};
// The calls every request below is made with, descriptors not gathered included; set once, before
// the first file is tracked. Until then every request fails with EBADF.
void useHostTransfers(const HostTransfers& host);

// Starts gathering on a regular file just opened (or stops, for Direction::none). A stream's
// descriptor is non-blocking: its transfers take what the host has at once and never wait.
void track(int fd, Direction direction, bool stream = false);
// Whether the descriptor's transfers are gathered.
Direction directionOf(int fd);
bool isStream(int fd);

// Like the host's read: the bytes delivered, 0 at the end, -1 with errno. A read-ahead request that
// the host refuses is made again at `size`, and every later one too, so a failure is met at the
// block it belongs to.
long read(int fd, char* into, std::size_t size);
// Like the host's write for a non-empty request: holds the bytes (writing out what is held first
// when they do not fit) and gives `size`, or -1 with errno when writing out what was held failed;
// what the host did not accept stays held.
long write(int fd, const char* bytes, std::size_t size);
// Like the host's write, with what is held written out first: the channels' own writes (the last
// block before a length or a close, a block after a short one) meet a full disk at that request.
long writeThrough(int fd, const char* bytes, std::size_t size);
// A stream's write: a full block (as long as the largest before it) is held, written out with
// the held bytes when they fill the buffer; any other write goes through after what is held.
// Gives `size` when held, else what the host took of `bytes`; -1 with EAGAIN when the host
// takes no more without waiting (what it took of the held bytes is gone from them; none of
// `bytes` was taken), -1 with errno when it refused.
long writeToStream(int fd, const char* bytes, std::size_t size);
// Writes out what the descriptor holds: false with errno when the host refused part of it, which
// then stays held. A stream's held bytes are written as far as the host takes them at once
// (EAGAIN for the rest).
bool writeHeld(int fd);
// A stream whose held bytes wait for room, or -1; for writing them out before a wait on input.
int streamHolding();
// Set while the run waits for room on a stream: a close made meanwhile (the run ending in
// that wait) writes what the host takes at once and drops the rest.
void setWaitingForRoom(int fd, bool waiting);
bool waitingForRoom(int fd);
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
