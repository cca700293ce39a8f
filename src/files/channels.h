// Numbered file channels 1 to 255: open a file or device for reading or writing, read bytes,
// write texts through a 512-byte buffer, test the end, take the length, rename, close.
// Every failure raises its run-time error; no operation returns a failure value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "host/file_system.h"
#include "values/text.h"

namespace quill {

// The byte that ends a disk file's data.
inline constexpr char ctrlZ = 26;

enum class ChannelMode : uint8_t { Input = 1, Output = 2 };

// What a channel is attached to: a host file or device opened by name, or a reserved device.
enum class ChannelDevice : uint8_t { host, keyboard, screen, console };

inline constexpr uint16_t diskBufferSize = 512;
// Scratch room past a disk channel's 512 bytes: the filter's block path reads and stores whole
// 64-byte chunks (and 16-byte pieces of them), which may pass the end of the block.
inline constexpr std::size_t blockSlack = 80;

struct FileChannel {
  uint8_t number = 0;
  ChannelMode mode = ChannelMode::Input;
  ChannelDevice device = ChannelDevice::host;
  HostHandle handle = noHandle;
  bool isCharDevice = false;
  bool mayHaveData = false;
  bool truncatePending = false;
  uint16_t bufferSize = diskBufferSize;
  uint16_t bufferFill = 0;
  uint16_t bufferIndex = 0;  // Input: next byte to deliver; Output: bytes held
  alignas(64) std::array<char, diskBufferSize + blockSlack> buffer{};  // a block a cache line
  Text name;  // canonical name, disk files only
  FileIdentity identity;
  bool hasIdentity = false;  // a regular host file: takes part in the same-file test
  // A pipe, FIFO or socket: moved in blocks as a disk file is, but its length is the bytes moved,
  // a 0x1A in it is data (and is dropped when written, as on a device), and a refused transfer
  // has a device's numbers.
  bool isStream = false;
  uint64_t bytesMoved = 0;    // delivered by the host (Input) or accepted by it (Output)
  uint64_t lengthAtOpen = 0;  // a disk file's length when it was opened, as the host told it
  BlockCalls blockCalls;      // a disk file's, where the host has them; never a stream's
};

// Installs the host file system the channels and names work on (main: the POSIX one; tests: a
// double). Until one is installed every open, rename and name raises 68.
void useFileSystem(FileSystem& host);

// A disk file is locked while its channel is open: shared for Input, exclusive for Output (taken
// before anything is cut or written); a device or FIFO takes no lock, and a host that keeps no
// locks for the file lets it be used without one. For Input, a host file that is the keyboard
// (standard input's terminal, by any name) is read as KYBD: is, and the screen's terminal (with
// standard input redirected) keeps the console's settings instead of raw transfer.
// Raises 52 (empty name, number outside 1-255), 55 (number in use; Output on a file that is
// open on a channel or is the tool's standard input or output), 64/68 (name), 54 (mode a device
// refuses), 70 (another run holds the file), 75/76 (a name ending in a separator: the directory
// exists or not), and the host's causes as 53, 57, 67, 70, 75, 76 and the device-level numbers. A
// failed open leaves the number free.
void openChannel(std::string_view name, int16_t number, ChannelMode mode);

// Renames regular files only, and never replaces one; the file is locked (shared) while it is
// renamed. From then on, until useFileSystem, the old name typed alike (the same canonical name
// and letter case) denotes the host path the file had, without a lookup: opening it for Output
// makes the file there, never under a neighbour's name.
// Raises 64/68 (names), 55 (either name open on a channel, or the tool's standard input or
// output), 75/76 (a name ending in a separator: the directory exists or not), 58 (the new name
// exists, a directory included; access refused), 75 (the old name is a directory, a device
// node, a FIFO or a socket), 70 (another run is writing the file), 53 (no such file), 76
// (missing directory), 74 (other drive), 5.
void renameFile(std::string_view oldName, std::string_view newName);

// Exactly `count` bytes. Raises 52 (not open), 62 (Output channel; the end of the data or a
// Ctrl-Z met: the bytes fetched are lost), 5 (negative count), 75/70/57 (refused read).
Text readBytes(int16_t number, int16_t count);

// Raises 52 (not open), 54 (Input channel), and for a block that cannot be written 75/70/57,
// or 61 (disk full: the channel is released).
void writeText(int16_t number, std::string_view text);

// -1 when the Input channel has no more data, else 0; consumes nothing. Raises 52, 54, 75/70/57.
int16_t atEnd(int16_t number);

// The file's length whatever its size (an Output channel is written out first); 1 for a
// character device. A pipe, FIFO or socket, a file whose end the host will not seek to, and one
// whose end the host puts at 0 though bytes moved give the bytes moved through the channel so
// far. Raises 52, 63 (a refused position request), and the flush's errors.
int64_t channelLength(int16_t number);

// Closes the listed channels from the last listed to the first, skipping numbers not open. A
// failure releases that channel, raises, and leaves the rest open. An empty list closes all, as
// closeAllChannels does.
void closeChannels(std::initializer_list<int16_t> numbers);

// Closes every open channel, also those after one whose closing fails (that one is released),
// and then raises the first failure.
void closeAllChannels();

// The open channel on `number`, or nullptr.
const FileChannel* findChannel(int16_t number);

// The filter's block path works in place on the buffers and indices of open disk and stream
// channels, through the requests below: they ask the host for exactly what reading and writing
// byte by byte would.
//
// The open channel of `number` in `mode` on a host file or stream (not a device, reserved or
// character), or nullptr.
FileChannel* blockChannel(int16_t number, ChannelMode mode);

// Where the block path is in a block channel's buffer, which it reads and writes in place. An
// Input channel's cursor runs from the next byte to deliver to past the last byte read; an Output
// channel's from past the bytes held to past a full block. Moving `at` changes nothing until the
// cursor is committed, which leaves the channel as reading or writing byte by byte up to `at`
// would.
struct ReadCursor {
  const char* start;  // the buffer's first byte
  const char* at;
  const char* end;
};
struct WriteCursor {
  char* start;  // the buffer's first byte
  char* at;
  char* full;
};

inline ReadCursor readCursor(const FileChannel& input) {
  const char* const start = input.buffer.data();
  return {start, start + input.bufferIndex, start + input.bufferFill};
}
inline WriteCursor writeCursor(FileChannel& output) {
  char* const start = output.buffer.data();
  return {start, start + output.bufferIndex, start + output.bufferSize};
}
// `at` lies in the channel's buffer, from its start to the cursor's end (Input) or full (Output).
inline void commitCursor(FileChannel& channel, const char* at) {
  channel.bufferIndex = static_cast<uint16_t>(at - channel.buffer.data());
}

// The next block of an Input block channel whose buffer is used up, through the host's block call
// alone; raises nothing and leaves nothing to publish for a caller that holds state of its own:
// 1 (a block read), 0 (the end of the data), -1 (no block call made it: refillBlockFromHost
// does, and raises what the end test raises). A Ctrl-Z at the block's start is the caller's to
// find.
inline int readBlockDirectly(FileChannel& channel) {
  if (channel.blockCalls.read == nullptr || !channel.mayHaveData) return -1;
  long got = channel.blockCalls.read(channel.handle, channel.buffer.data(), channel.bufferSize);
  if (got > 0) {
    channel.bytesMoved += static_cast<uint64_t>(got);
    channel.bufferFill = static_cast<uint16_t>(got);
    channel.bufferIndex = 0;
    return 1;
  }
  if (got == 0) {
    channel.mayHaveData = false;
    return 0;
  }
  return -1;
}

// The end test of an Input block channel whose buffer is used up: reads the next block and gives
// true, or false at the end of the data. Raises what the end test raises.
bool refillBlockFromHost(FileChannel& channel);
inline bool refillBlock(FileChannel& channel) {
  int read = readBlockDirectly(channel);
  return read >= 0 ? read > 0 : refillBlockFromHost(channel);
}

// Writes out the first `held` bytes of an Output block channel's buffer through the host's block
// call alone, raising nothing: gives the bytes stored. Where that is not all of them, nothing is
// counted and flushBlockToHost finishes the write. The channel's count of held bytes is not read
// (its caller may hold the count itself); a write of all of them empties the buffer.
inline std::size_t writeBlockDirectly(FileChannel& channel, std::size_t held) {
  if (channel.blockCalls.write == nullptr || channel.truncatePending) return 0;
  long put = channel.blockCalls.write(channel.handle, channel.buffer.data(), held);
  if (put <= 0) return 0;
  if (put == static_cast<long>(held)) {
    channel.bytesMoved += held;
    channel.bufferIndex = 0;
  }
  return static_cast<std::size_t>(put);
}

// Writes out the bytes an Output block channel holds, as the write of the byte after a full buffer
// does; `alreadyWritten` of them are stored (and counted as moved). Raises what that write
// raises.
void flushBlockToHost(FileChannel& channel, std::size_t alreadyWritten);

}  // namespace quill
