#include "files/channels.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "files/channel_parts.h"
#include "files/failure_numbers.h"
#include "files/names.h"
#include "host/run_hooks.h"

namespace quill {

namespace {

FileSystem* host = nullptr;
std::array<std::unique_ptr<FileChannel>, 256> channels;

}  // namespace

FileSystem& hostFiles() {
  if (host == nullptr) raiseError(deviceUnavailable);
  return *host;
}

bool namesADirectory(const CanonicalName& canonical) {
  char last = canonical.name.empty() ? '\0' : canonical.name.back();
  return last == '\\' || last == '/';
}

int directoryNameNumber(FileSystem& fs, const std::string& path) {
  HandleInfo info = fs.describePath(path);
  if (info.cause == HostCause::none) return info.isDirectory ? pathFileAccessError : pathNotFound;
  return failureNumber(ChannelRequest::directoryName, info.cause);
}

namespace {

// A character device, or a pipe, FIFO or socket: a refused transfer has a device's numbers, and a
// byte 0x1A is data (delivered when read, dropped when written), where it ends a disk file's.
bool isDeviceOrStream(const FileChannel& channel) {
  return channel.isCharDevice || channel.isStream;
}

// A refused read, write, cut or close.
int transferNumber(bool onCharDevice, HostCause cause) {
  return failureNumber(onCharDevice ? ChannelRequest::deviceTransfer : ChannelRequest::diskTransfer,
                       cause);
}

FileChannel* openRecord(int16_t number) {
  if (number < 1 || number > 255) return nullptr;
  return channels[static_cast<std::size_t>(number)].get();
}

FileChannel& requireOpen(int16_t number) {
  FileChannel* channel = openRecord(number);
  if (channel == nullptr) raiseError(badFileNameOrNumber);
  return *channel;
}

// Closes the host handle (its own failure no longer matters) and frees the number.
void release(FileChannel& channel) {
  uint8_t number = channel.number;
  if (channel.device == ChannelDevice::host && channel.handle != noHandle)
    hostFiles().close(channel.handle);
  channels[number].reset();
}

// Writes out an Output channel's buffer, emptying a replaced file first; the first
// `alreadyWritten` bytes of it are stored already.
void flushChannel(FileChannel& channel, bool closing, std::size_t alreadyWritten = 0) {
  if (channel.truncatePending) {
    TransferResult cut = hostFiles().write(channel.handle, {});
    if (cut.cause != HostCause::none) {
      int number = transferNumber(isDeviceOrStream(channel), cut.cause);
      if (closing) release(channel);
      raiseError(number);
    }
    channel.truncatePending = false;
  }
  std::size_t held = channel.bufferIndex;
  channel.bufferIndex = 0;
  if (held == 0) return;
  std::string_view bytes(channel.buffer.data(), held);
  switch (channel.device) {
    case ChannelDevice::screen:
      runHooks().writeScreenBytes(bytes);
      return;
    case ChannelDevice::console:
      runHooks().writeConsoleBytes(bytes);
      return;
    case ChannelDevice::keyboard:
      return;
    case ChannelDevice::host:
      break;
  }
  channel.bytesMoved += alreadyWritten;
  bytes.remove_prefix(alreadyWritten);
  TransferResult written = hostFiles().write(channel.handle, bytes);
  channel.bytesMoved += std::min(written.count, bytes.size());
  if (written.cause == HostCause::none && written.count == bytes.size()) return;
  bool partial = written.cause == HostCause::partialWrite || written.cause == HostCause::none;
  if (partial) {
    // The disk is full: the channel goes, and the bytes not stored with it.
    bool onCharDevice = isDeviceOrStream(channel);
    release(channel);
    raiseError(onCharDevice ? deviceIoError : diskFull);
  }
  int number = transferNumber(isDeviceOrStream(channel), written.cause);
  if (closing) release(channel);
  raiseError(number);
}

// Fills an Input channel's used-up buffer from the host: false at the end of the data.
bool refillFromHost(FileChannel& channel) {
  if (!channel.mayHaveData) return false;
  TransferResult got =
      hostFiles().read(channel.handle, std::span<char>(channel.buffer.data(), channel.bufferSize));
  if (got.cause != HostCause::none)
    raiseError(transferNumber(isDeviceOrStream(channel), got.cause));
  if (got.count == 0) {
    channel.mayHaveData = false;
    return false;
  }
  channel.bytesMoved += got.count;
  channel.bufferFill = static_cast<uint16_t>(std::min<std::size_t>(got.count, channel.bufferSize));
  channel.bufferIndex = 0;
  return true;
}

// One byte of an Input channel; false at the end of the data (a Ctrl-Z ends a disk file's).
bool fetchByte(FileChannel& channel, char& byte) {
  if (!channel.mayHaveData) return false;
  if (channel.bufferIndex == channel.bufferFill) {
    if (channel.device == ChannelDevice::keyboard) {
      channel.buffer[0] = static_cast<char>(runHooks().readKeyboardByte());
      channel.bufferFill = 1;
      channel.bufferIndex = 0;
    } else if (!refillFromHost(channel)) {
      return false;
    }
  }
  byte = channel.buffer[channel.bufferIndex++];
  if (byte == ctrlZ && !isDeviceOrStream(channel)) {
    --channel.bufferIndex;
    channel.mayHaveData = false;
    return false;
  }
  return true;
}

void closeOne(FileChannel& channel) {
  if (channel.mode == ChannelMode::Output && !channel.isCharDevice) flushChannel(channel, true);
  HostCause closed = HostCause::none;
  if (channel.device == ChannelDevice::host) closed = hostFiles().close(channel.handle);
  bool onCharDevice = isDeviceOrStream(channel);
  channels[channel.number].reset();
  if (closed != HostCause::none) raiseError(transferNumber(onCharDevice, closed));
}

FileChannel& newChannel(int16_t number, ChannelMode mode, HostHandle handle) {
  std::unique_ptr<FileChannel> channel(new (std::nothrow) FileChannel);
  if (!channel) {
    if (handle != noHandle) hostFiles().close(handle);
    raiseError(outOfMemory);
  }
  channel->number = static_cast<uint8_t>(number);
  channel->mode = mode;
  channel->handle = handle;
  channel->mayHaveData = true;
  auto& slot = channels[static_cast<std::size_t>(number)];
  slot = std::move(channel);
  return *slot;
}

}  // namespace

FileChannel& attachDevice(int16_t number, ChannelMode mode, ChannelDevice device,
                          HostHandle handle) {
  FileChannel& channel = newChannel(number, mode, handle);
  channel.device = device;
  channel.isCharDevice = true;
  channel.bufferSize = 1;
  return channel;
}

namespace {

// The terminal the console has set up, if a host terminal is it: standard input's is the
// keyboard, whose keys the console reads; with standard input redirected, standard output's is
// the screen alone, where Ctrl-C stays the interrupt.
enum class ConsoleTerminal : uint8_t { none, keyboard, screenOnly };

ConsoleTerminal consoleTerminalOf(FileSystem& fs, const HandleInfo& info) {
  // Without a keyboard the console is not wired in and has set up no terminal.
  if (!info.terminalDevice || !runHooks().readKeyboardByte) return ConsoleTerminal::none;
  HandleInfo input = fs.describe(standardInputHandle);
  if (input.cause == HostCause::none && input.terminalDevice)
    return input.terminalDevice == info.terminalDevice ? ConsoleTerminal::keyboard
                                                       : ConsoleTerminal::none;
  HandleInfo output = fs.describe(standardOutputHandle);
  if (output.cause == HostCause::none && output.terminalDevice == info.terminalDevice)
    return ConsoleTerminal::screenOnly;
  return ConsoleTerminal::none;
}

}  // namespace

bool openOnAnyChannel(const Text& canonical) {
  return std::any_of(channels.begin(), channels.end(),
                     [&](const auto& channel) { return channel && channel->name == canonical; });
}

bool identityOpen(FileSystem& fs, const FileIdentity& identity) {
  bool onChannel = std::any_of(channels.begin(), channels.end(), [&](const auto& channel) {
    return channel && channel->hasIdentity && channel->identity == identity;
  });
  if (onChannel) return true;
  for (HostHandle stream : {standardInputHandle, standardOutputHandle}) {
    HandleInfo info = fs.describe(stream);
    if (info.cause == HostCause::none && info.isRegularFile && info.identity == identity)
      return true;
  }
  return false;
}

namespace {

// Opens the existing file for Output, or creates it: the handle, or a raised error.
HostHandle openForOutput(FileSystem& fs, const std::string& path) {
  OpenResult opened = fs.openExisting(path, OpenAccess::writeOnly);
  if (opened.cause == HostCause::none) return opened.handle;
  if (opened.cause != HostCause::fileMissing)
    raiseError(failureNumber(ChannelRequest::openOutput, opened.cause));
  OpenResult created = fs.createFile(path);
  if (created.cause != HostCause::none)
    raiseError(failureNumber(ChannelRequest::createOutput, created.cause));
  if (HostCause closed = fs.close(created.handle); closed != HostCause::none)
    raiseError(failureNumber(ChannelRequest::releaseCreated, closed));
  OpenResult reopened = fs.openExisting(path, OpenAccess::writeOnly);
  if (reopened.cause != HostCause::none)
    raiseError(failureNumber(ChannelRequest::createOutput, reopened.cause));
  return reopened.handle;
}

}  // namespace

void useFileSystem(FileSystem& fileSystem) {
  host = &fileSystem;
  forgetWorkingDirectory();
  forgetVacatedNames();
}

const FileChannel* findChannel(int16_t number) { return openRecord(number); }

namespace {

HostHandle openHostFile(FileSystem& fs, const std::string& path, ChannelMode mode) {
  if (mode != ChannelMode::Input) return openForOutput(fs, path);
  OpenResult opened = fs.openExisting(path, OpenAccess::readOnly);
  if (opened.cause != HostCause::none)
    raiseError(failureNumber(ChannelRequest::openInput, opened.cause));
  return opened.handle;
}

HandleInfo describeOpened(FileSystem& fs, HostHandle handle, ChannelMode mode) {
  HandleInfo info = fs.describe(handle);
  if (info.cause != HostCause::none) {
    fs.close(handle);
    raiseError(failureNumber(
        mode == ChannelMode::Input ? ChannelRequest::openInput : ChannelRequest::createOutput,
        info.cause));
  }
  return info;
}

// Makes an opened host file this run's own for the channel, or closes it and raises.
void claimHostFile(FileSystem& fs, HostHandle handle, const HandleInfo& info, ChannelMode mode,
                   ConsoleTerminal console) {
  // The same host file under another name (a link, "/" for "\") must not be emptied.
  if (mode == ChannelMode::Output && info.isRegularFile && identityOpen(fs, info.identity)) {
    fs.close(handle);
    raiseError(fileAlreadyOpen);
  }
  // Two runs writing one file would leave a mix of both; a file being written is no input. The
  // lock comes before anything is cut or written.
  if (info.isRegularFile) {
    LockKind kind = mode == ChannelMode::Input ? LockKind::shared : LockKind::exclusive;
    if (int lockError = failureNumber(ChannelRequest::lock, fs.lockFile(handle, kind))) {
      fs.close(handle);
      raiseError(lockError);
    }
  }
  bool raw = (info.isCharacterDevice || info.isStream) && console == ConsoleTerminal::none;
  if (raw && fs.setRawTransfer(handle) != HostCause::none) {
    fs.close(handle);
    raiseError(deviceIoError);
  }
}

void openHostChannel(int16_t number, ChannelMode mode, CanonicalName canonical) {
  FileSystem& fs = hostFiles();
  std::string path = hostPathFor(fs, canonical);
  if (namesADirectory(canonical)) raiseError(directoryNameNumber(fs, path));
  HostHandle handle = openHostFile(fs, path, mode);
  HandleInfo info = describeOpened(fs, handle, mode);
  // The keyboard's own terminal under a file name (/dev/tty, /dev/stdin) is read as KYBD: is:
  // through the console, so that Ctrl-C breaks the run instead of being data, keys typed ahead
  // stay in their order, and the terminal keeps the settings the console gave it. The screen's
  // terminal keeps them too: switched to raw transfer, it would take Ctrl-C as data and nothing
  // typed there could stop the run.
  ConsoleTerminal console =
      mode == ChannelMode::Input ? consoleTerminalOf(fs, info) : ConsoleTerminal::none;
  if (console == ConsoleTerminal::keyboard) {
    fs.close(handle);
    FileChannel& channel = attachDevice(number, mode, ChannelDevice::keyboard, noHandle);
    channel.name = std::move(canonical.name);
    return;
  }
  claimHostFile(fs, handle, info, mode, console);

  FileChannel& channel = newChannel(number, mode, handle);
  channel.name = std::move(canonical.name);
  channel.identity = info.identity;
  channel.hasIdentity = info.isRegularFile;
  channel.isStream = info.isStream;
  channel.lengthAtOpen = info.size;
  if (info.isCharacterDevice) {
    channel.isCharDevice = true;
    channel.bufferSize = 1;
  } else {
    // A pipe, FIFO or socket moves blocks as a disk file does, but has nothing to cut.
    channel.truncatePending = mode == ChannelMode::Output && !info.isStream;
    channel.blockCalls = fs.blockCalls(handle);
  }
}

}  // namespace

void openChannel(std::string_view name, int16_t number, ChannelMode mode) {
  if (name.empty()) raiseError(badFileNameOrNumber);
  const ReservedDevice* device = reservedDeviceOf(name);
  CanonicalName canonical;
  if (device == nullptr) {
    canonical = canonicalName(hostFiles(), name);
    if (canonical.wildcard) raiseError(badFileName);
  }
  if (number < 1 || number > 255) raiseError(badFileNameOrNumber);
  if (openRecord(number) != nullptr) raiseError(fileAlreadyOpen);
  if (device != nullptr) {
    openReservedDevice(*device, number, mode);
    return;
  }
  if (mode == ChannelMode::Output && openOnAnyChannel(canonical.name)) raiseError(fileAlreadyOpen);
  openHostChannel(number, mode, std::move(canonical));
}

Text readBytes(int16_t number, int16_t count) {
  FileChannel& channel = requireOpen(number);
  if (channel.mode == ChannelMode::Output) raiseError(inputPastEnd);
  if (count < 0) raiseError(illegalFunctionCall);
  Text bytes;
  bytes.reserve(static_cast<std::size_t>(count));
  for (int16_t i = 0; i < count; ++i) {
    char byte;
    if (!fetchByte(channel, byte)) raiseError(inputPastEnd);
    bytes += byte;
  }
  return bytes;
}

void writeText(int16_t number, std::string_view text) {
  FileChannel& channel = requireOpen(number);
  if (channel.mode == ChannelMode::Input) raiseError(badFileMode);
  for (char byte : text) {
    if (byte == ctrlZ && isDeviceOrStream(channel)) continue;
    if (channel.bufferIndex == channel.bufferSize) flushChannel(channel, false);
    channel.buffer[channel.bufferIndex++] = byte;
  }
  if (channel.isCharDevice && channel.bufferIndex > 0) flushChannel(channel, false);
}

int16_t atEnd(int16_t number) {
  FileChannel& channel = requireOpen(number);
  if (channel.mode == ChannelMode::Output) raiseError(badFileMode);
  if (channel.device == ChannelDevice::keyboard) return 0;  // the keyboard never runs dry
  char byte;
  if (!fetchByte(channel, byte)) return -1;
  --channel.bufferIndex;
  return 0;
}

int64_t channelLength(int16_t number) {
  FileChannel& channel = requireOpen(number);
  if (channel.mode == ChannelMode::Output && !channel.isCharDevice) flushChannel(channel, false);
  auto moved = [&] {
    return static_cast<int64_t>(
        std::min<uint64_t>(channel.bytesMoved, std::numeric_limits<int64_t>::max()));
  };
  if (channel.isStream) return moved();
  if (channel.isCharDevice) return 1;
  FileSystem& fs = hostFiles();
  auto positionFailure = [](HostCause cause) {
    raiseError(failureNumber(ChannelRequest::position, cause));
  };
  PositionResult here = fs.position(channel.handle);
  if (here.cause != HostCause::none) positionFailure(here.cause);
  PositionResult end = fs.seekToEnd(channel.handle);
  // The files of /proc will not seek to their end: what they delivered is their length.
  if (end.cause == HostCause::other) return moved();
  if (end.cause != HostCause::none) positionFailure(end.cause);
  if (HostCause back = fs.seekTo(channel.handle, here.position); back != HostCause::none)
    positionFailure(back);
  // Others put their end at 0 however many bytes they deliver.
  if (end.position == 0 && channel.bytesMoved > 0) return moved();
  return end.position;
}

void closeChannels(std::initializer_list<int16_t> numbers) {
  if (numbers.size() == 0) {
    closeAllChannels();
    return;
  }
  for (auto number = std::rbegin(numbers); number != std::rend(numbers); ++number)
    if (FileChannel* channel = openRecord(*number)) closeOne(*channel);
}

// Every channel is closed even when one fails, so that every other output file still gets its
// last block; a channel whose closing failed is released all the same. The first failure is
// raised once all are closed.
void closeAllChannels() {
  std::optional<RunTimeError> firstFailure;
  for (std::size_t number = channels.size() - 1; number >= 1; --number) {
    if (!channels[number]) continue;
    try {
      closeOne(*channels[number]);
    } catch (const RunTimeError& failure) {
      if (channels[number]) release(*channels[number]);
      if (!firstFailure) firstFailure = failure;
    }
  }
  if (firstFailure) raiseError(firstFailure->number);
}

FileChannel* blockChannel(int16_t number, ChannelMode mode) {
  FileChannel* channel = openRecord(number);
  if (channel == nullptr || channel->mode != mode || channel->device != ChannelDevice::host ||
      channel->isCharDevice)
    return nullptr;
  return channel;
}

bool refillBlockFromHost(FileChannel& channel) { return refillFromHost(channel); }

void flushBlockToHost(FileChannel& channel, std::size_t alreadyWritten) {
  flushChannel(channel, false, alreadyWritten);
}

}  // namespace quill
