// An in-memory FileSystem double. It logs every host call, counts reads, writes and position
// requests, and fails any call on demand with any HostCause:
//   fs.failCall(k, cause)           the k-th host call from the start (calls are numbered 1, 2...)
//   fs.failAlways(operation, cause) every call of one operation until cleared
//   fs.failNth(operation, n, cause) the n-th call of one operation (1-based)
//   fs.diskSpace = n                writes beyond n more bytes are stored in part (partialWrite)
// Advisory locks behave as the host's do between handles: a shared lock stands beside other
// shared ones, an exclusive one beside none; fs.holdLock(path, kind) has another run hold one.
// With fs.offersBlockCalls set it gives block calls for files, which go through read() and
// write(); a call that would fail moves nothing, is not made, and gives -1. They serve the fake
// that gave them last (one such fake at a time).
// A failed call changes nothing, except that a failed close still frees its handle.
// Starts with the directories "/" and "/web", the working directory "/web", drive C: at "/".
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_system.h"

namespace quill::testing {

enum class HostOperation : uint8_t {
  openExisting,
  createFile,
  close,
  read,
  write,
  position,
  seekToEnd,
  seekTo,
  describe,
  describePath,
  setRawTransfer,
  renameNoReplace,
  currentDrive,
  driveRoot,
  workingDirectory,
  entryExists,
  listDirectory,
  lockFile,
};
inline constexpr std::size_t hostOperationCount = 18;

// One logged call: what was asked (path or handle, size) and what came back.
struct HostCall {
  HostOperation operation;
  std::string path;
  HostHandle handle = noHandle;
  std::size_t size = 0;   // bytes asked to read or write; the position for seekTo
  std::size_t count = 0;  // bytes moved
  HostCause cause = HostCause::none;
  friend bool operator==(const HostCall&, const HostCall&) = default;
};

class FakeFileSystem : public FileSystem {
 public:
  enum class Kind : uint8_t { file, directory, device };
  struct Node {
    Kind kind = Kind::file;
    std::string data;          // a file's bytes; for a device, what reading it delivers
    std::string deviceOutput;  // what was written to a device
    std::size_t deviceReadPosition = 0;
    bool readOnly = false;
    uint64_t inode = 0;
    bool stream = false;                     // a device that is a pipe or FIFO
    std::size_t deliversAtMost = 0;          // a device: bytes a read gives at most (0: all asked)
    bool seeksToEnd = true;                  // false: seekToEnd is refused (other), as in /proc
    std::optional<std::size_t> reportedEnd;  // the end seekToEnd gives instead of the size
    bool keepsLocks = true;                  // false: no locks for it here (lockFile: other)
    std::optional<LockKind> heldElsewhere;   // a lock another run holds
    std::optional<uint64_t> terminal;        // a device that is a terminal: the one it reaches
  };

  std::map<char, std::string> drives{{'C', "/"}};
  std::optional<std::string> currentDirectory = std::string("/web");
  std::optional<std::size_t> diskSpace;  // bytes that writes may still add; none: unlimited

  std::vector<HostCall> log;
  std::size_t calls = 0;
  std::size_t reads = 0;
  std::size_t writes = 0;       // writes of one byte or more
  std::size_t truncations = 0;  // writes of zero bytes
  std::size_t positionRequests = 0;
  std::vector<HostHandle> rawHandles;

  FakeFileSystem() {
    addDirectory("/");
    addDirectory("/web");
  }

  // --- building the file system ---
  void addDirectory(const std::string& path) { place(path, Kind::directory, {}, false); }
  void addFile(const std::string& path, std::string data, bool readOnly = false) {
    place(path, Kind::file, std::move(data), readOnly);
  }
  // A character device; reading it delivers `input`, then the end.
  void addDevice(const std::string& path, std::string input = {}) {
    place(path, Kind::device, std::move(input), false);
  }
  // A pipe or FIFO; reading it delivers `input`, then the end.
  void addStream(const std::string& path, std::string input = {}) {
    place(path, Kind::device, std::move(input), false);
    nodes_.at(path)->stream = true;
  }
  Node& node(const std::string& path) { return *nodes_.at(path); }
  // What describe() tells about the tool's standard input or output: the entry at `path`.
  std::map<HostHandle, std::string> standardStreams;
  // A second name for an existing file: one file, two names (a hard link).
  void addLink(const std::string& existing, const std::string& path) {
    nodes_[path] = nodes_.at(existing);
  }
  void setReadOnly(const std::string& path, bool readOnly) { nodes_.at(path)->readOnly = readOnly; }
  // Another run holds (or, with nullopt, no longer holds) a lock on the file.
  void holdLock(const std::string& path, std::optional<LockKind> kind) {
    nodes_.at(path)->heldElsewhere = kind;
  }
  // The locks that handles of this fake hold on the file at `path`.
  std::vector<LockKind> locksHeld(const std::string& path) const {
    std::vector<LockKind> kinds;
    for (const auto& [handle, open] : handles_)
      if (open.lock && open.node == nodes_.at(path)) kinds.push_back(*open.lock);
    return kinds;
  }

  bool exists(const std::string& path) const { return nodes_.contains(path); }
  std::optional<std::string> contents(const std::string& path) const {
    auto found = nodes_.find(path);
    if (found == nodes_.end()) return std::nullopt;
    return found->second->data;
  }
  std::string deviceOutput(const std::string& path) const { return nodes_.at(path)->deviceOutput; }
  std::size_t openHandles() const { return handles_.size(); }

  // --- failures ---
  void failCall(std::size_t callNumber, HostCause cause) { failAtCall_[callNumber] = cause; }
  void failAlways(HostOperation operation, HostCause cause) { always_[index(operation)] = cause; }
  void failNth(HostOperation operation, std::size_t n, HostCause cause) {
    nth_[index(operation)][n] = cause;
  }
  void clearFailures() {
    failAtCall_.clear();
    always_.fill(std::nullopt);
    for (auto& byCount : nth_) byCount.clear();
  }
  std::size_t callsOf(HostOperation operation) const { return perOperation_[index(operation)]; }
  // Called as each read or write begins (before it is counted), with the number it will have
  // among the calls of its kind: lets a signal arrive while a transfer is under way.
  std::function<void(HostOperation, std::size_t)> duringTransfer;
  bool offersBlockCalls = false;

  // --- FileSystem ---
  OpenResult openExisting(const std::string& path, OpenAccess access) override {
    HostCall& call = begin(HostOperation::openExisting, path);
    if (call.cause != HostCause::none) return {noHandle, call.cause};
    auto found = nodes_.find(path);
    if (found == nodes_.end()) return {noHandle, call.cause = missingCause(path)};
    if (found->second->kind == Kind::directory ||
        (access == OpenAccess::writeOnly && found->second->readOnly))
      return {noHandle, call.cause = HostCause::accessRefused};
    call.handle = newHandle(found->second, access == OpenAccess::readOnly);
    return {call.handle, HostCause::none};
  }

  OpenResult createFile(const std::string& path) override {
    HostCall& call = begin(HostOperation::createFile, path);
    if (call.cause != HostCause::none) return {noHandle, call.cause};
    auto found = nodes_.find(path);
    if (found == nodes_.end()) {
      if (!isDirectory(parentOf(path))) return {noHandle, call.cause = HostCause::directoryMissing};
      addFile(path, {});
      found = nodes_.find(path);
    } else if (found->second->kind == Kind::directory || found->second->readOnly) {
      return {noHandle, call.cause = HostCause::accessRefused};
    }
    call.handle = newHandle(found->second, false);
    return {call.handle, HostCause::none};
  }

  HostCause close(HostHandle handle) override {
    HostCall& call = begin(HostOperation::close, {}, handle);
    bool known = handles_.erase(handle) > 0;
    if (call.cause == HostCause::none && !known) call.cause = HostCause::other;
    return call.cause;
  }

  HostCause lockFile(HostHandle handle, LockKind kind) override {
    HostCall& call = begin(HostOperation::lockFile, {}, handle);
    if (call.cause != HostCause::none) return call.cause;
    OpenFile* open = handleOf(handle);
    if (open == nullptr) return call.cause = HostCause::other;
    const Node& node = *open->node;
    if (!node.keepsLocks) return call.cause = HostCause::other;
    auto conflicts = [&](LockKind held) {
      return kind == LockKind::exclusive || held == LockKind::exclusive;
    };
    bool refused = node.heldElsewhere && conflicts(*node.heldElsewhere);
    for (const auto& [other, file] : handles_)
      if (other != handle && file.node == open->node && file.lock && conflicts(*file.lock))
        refused = true;
    if (refused) return call.cause = HostCause::sharingViolation;
    open->lock = kind;
    return HostCause::none;
  }

  TransferResult read(HostHandle handle, std::span<char> into) override {
    if (duringTransfer) duringTransfer(HostOperation::read, callsOf(HostOperation::read) + 1);
    HostCall& call = begin(HostOperation::read, {}, handle, into.size());
    ++reads;
    if (call.cause != HostCause::none) return {0, call.cause};
    OpenFile* open = handleOf(handle);
    if (open == nullptr || !open->readable) return {0, call.cause = HostCause::accessRefused};
    Node& node = *open->node;
    std::size_t& from = node.kind == Kind::device ? node.deviceReadPosition : open->position;
    std::size_t count =
        from < node.data.size() ? std::min(into.size(), node.data.size() - from) : 0;
    if (node.kind == Kind::device && node.deliversAtMost > 0)
      count = std::min(count, node.deliversAtMost);
    std::copy_n(node.data.begin() + static_cast<std::ptrdiff_t>(from), count, into.begin());
    from += count;
    call.count = count;
    return {count, HostCause::none};
  }

  BlockCalls blockCalls(HostHandle handle) override {
    if (!offersBlockCalls || !handles_.contains(handle)) return {};
    if (handles_.at(handle).node->kind != Kind::file) return {};
    blockCallsOwner() = this;
    return {blockRead, blockWrite};
  }

  TransferResult write(HostHandle handle, std::string_view bytes) override {
    if (duringTransfer) duringTransfer(HostOperation::write, callsOf(HostOperation::write) + 1);
    HostCall& call = begin(HostOperation::write, {}, handle, bytes.size());
    if (bytes.empty()) {
      ++truncations;
    } else {
      ++writes;
    }
    if (call.cause != HostCause::none) return {0, call.cause};
    OpenFile* open = handleOf(handle);
    if (open == nullptr || open->readable) return {0, call.cause = HostCause::accessRefused};
    Node& node = *open->node;
    if (node.kind == Kind::device) {
      node.deviceOutput.append(bytes);
      call.count = bytes.size();
      return {bytes.size(), HostCause::none};
    }
    if (bytes.empty()) {
      node.data.resize(std::min(node.data.size(), open->position));
      return {0, HostCause::none};
    }
    std::size_t count = bytes.size();
    if (diskSpace) count = std::min(count, *diskSpace);
    if (node.data.size() < open->position) node.data.resize(open->position);
    std::size_t grows =
        open->position + count > node.data.size() ? open->position + count - node.data.size() : 0;
    node.data.replace(open->position, std::min(count, node.data.size() - open->position),
                      bytes.substr(0, count));
    open->position += count;
    if (diskSpace) *diskSpace -= std::min(*diskSpace, grows);
    call.count = count;
    if (count < bytes.size()) call.cause = HostCause::partialWrite;
    return {count, call.cause};
  }

  PositionResult position(HostHandle handle) override {
    HostCall& call = begin(HostOperation::position, {}, handle);
    ++positionRequests;
    if (call.cause != HostCause::none) return {0, call.cause};
    OpenFile* open = handleOf(handle);
    if (open == nullptr) return {0, call.cause = HostCause::other};
    return {static_cast<int64_t>(open->position), HostCause::none};
  }

  PositionResult seekToEnd(HostHandle handle) override {
    HostCall& call = begin(HostOperation::seekToEnd, {}, handle);
    ++positionRequests;
    if (call.cause != HostCause::none) return {0, call.cause};
    OpenFile* open = handleOf(handle);
    if (open == nullptr || !open->node->seeksToEnd) return {0, call.cause = HostCause::other};
    open->position = open->node->data.size();
    return {static_cast<int64_t>(open->node->reportedEnd.value_or(open->position)),
            HostCause::none};
  }

  HostCause seekTo(HostHandle handle, int64_t position) override {
    HostCall& call = begin(HostOperation::seekTo, {}, handle, static_cast<std::size_t>(position));
    ++positionRequests;
    if (call.cause != HostCause::none) return call.cause;
    OpenFile* open = handleOf(handle);
    if (open == nullptr || position < 0) return call.cause = HostCause::other;
    open->position = static_cast<std::size_t>(position);
    return HostCause::none;
  }

  HandleInfo describe(HostHandle handle) override {
    HostCall& call = begin(HostOperation::describe, {}, handle);
    if (call.cause != HostCause::none) return {call.cause, {}, false, false};
    OpenFile* open = handleOf(handle);
    if (open == nullptr) {
      if (auto stream = standardStreams.find(handle);
          stream != standardStreams.end() && nodes_.contains(stream->second))
        return infoOf(*nodes_.at(stream->second));
      return {call.cause = HostCause::other, {}, false, false};
    }
    return infoOf(*open->node);
  }

  HandleInfo describePath(const std::string& path) override {
    HostCall& call = begin(HostOperation::describePath, path);
    if (call.cause != HostCause::none) return {call.cause, {}, false, false};
    auto found = nodes_.find(path);
    if (found == nodes_.end()) return {call.cause = missingCause(path), {}, false, false};
    HandleInfo info = infoOf(*found->second);
    info.terminalDevice.reset();  // told for a handle only
    return info;
  }

  HostCause setRawTransfer(HostHandle handle) override {
    HostCall& call = begin(HostOperation::setRawTransfer, {}, handle);
    if (call.cause == HostCause::none) rawHandles.push_back(handle);
    return call.cause;
  }

  // The device nodes the POSIX host uses, so that a test adds a device where the tool looks.
  std::optional<std::string> devicePath(std::string_view reservedName) override {
    constexpr std::pair<std::string_view, const char*> devices[] = {
        {"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"}, {"LPT1", "/dev/lp0"},
        {"LPT2", "/dev/lp1"},   {"LPT3", "/dev/lp2"},
    };
    for (const auto& [name, path] : devices)
      if (name == reservedName) return std::string(path);
    return std::nullopt;
  }
  HostCause renameNoReplace(const std::string& from, const std::string& to) override {
    HostCall& call = begin(HostOperation::renameNoReplace, from + " -> " + to);
    if (call.cause != HostCause::none) return call.cause;
    if (!isDirectory(parentOf(from)) || !isDirectory(parentOf(to)))
      return call.cause = HostCause::directoryMissing;
    if (!nodes_.contains(from)) return call.cause = HostCause::fileMissing;
    if (nodes_.contains(to)) return call.cause = HostCause::accessRefused;
    nodes_[to] = nodes_.at(from);
    nodes_.erase(from);
    return HostCause::none;
  }

  char currentDrive() override {
    begin(HostOperation::currentDrive, {});
    return 'C';
  }

  std::optional<std::string> driveRoot(char drive) override {
    HostCall& call = begin(HostOperation::driveRoot, std::string(1, drive));
    if (call.cause != HostCause::none || !drives.contains(drive)) return std::nullopt;
    return drives.at(drive);
  }

  std::optional<std::string> workingDirectory() override {
    HostCall& call = begin(HostOperation::workingDirectory, {});
    if (call.cause != HostCause::none) return std::nullopt;
    return currentDirectory;
  }

  bool entryExists(const std::string& path) override {
    HostCall& call = begin(HostOperation::entryExists, path);
    return call.cause == HostCause::none && nodes_.contains(path);
  }

  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override {
    HostCall& call = begin(HostOperation::listDirectory, path);
    if (call.cause != HostCause::none || !isDirectory(path)) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& [entry, node] : nodes_)
      if (entry != "/" && parentOf(entry) == path)
        names.push_back(entry.substr(entry.rfind('/') + 1));
    return names;
  }

 private:
  struct OpenFile {
    std::shared_ptr<Node> node;
    bool readable = false;  // read-only handle; otherwise write-only
    std::size_t position = 0;
    std::optional<LockKind> lock;
  };

  static std::size_t index(HostOperation operation) { return static_cast<std::size_t>(operation); }

  static std::string parentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
  }

  bool isDirectory(const std::string& path) const {
    auto found = nodes_.find(path);
    return found != nodes_.end() && found->second->kind == Kind::directory;
  }

  HostCause missingCause(const std::string& path) const {
    return isDirectory(parentOf(path)) ? HostCause::fileMissing : HostCause::directoryMissing;
  }

  HandleInfo infoOf(const Node& node) const {
    HandleInfo info;
    info.identity = {1, node.inode};
    info.isCharacterDevice = node.kind == Kind::device && !node.stream;
    info.isRegularFile = node.kind == Kind::file;
    info.isDirectory = node.kind == Kind::directory;
    info.isStream = node.kind == Kind::device && node.stream;
    info.terminalDevice = node.terminal;
    return info;
  }

  void place(const std::string& path, Kind kind, std::string data, bool readOnly) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->data = std::move(data);
    node->readOnly = readOnly;
    node->inode = nextInode_++;
    nodes_[path] = std::move(node);
  }

  HostHandle newHandle(std::shared_ptr<Node> node, bool readable) {
    HostHandle handle = nextHandle_++;
    handles_[handle] = OpenFile{std::move(node), readable, 0, std::nullopt};
    return handle;
  }

  OpenFile* handleOf(HostHandle handle) {
    auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : &found->second;
  }

  // The cause an injected failure gives the next call of `operation`, if one is due.
  std::optional<HostCause> failureDue(HostOperation operation) const {
    std::size_t nth = perOperation_[index(operation)] + 1;
    if (always_[index(operation)]) return always_[index(operation)];
    if (auto& byCount = nth_[index(operation)]; byCount.contains(nth)) return byCount.at(nth);
    if (auto due = failAtCall_.find(calls + 1); due != failAtCall_.end()) return due->second;
    return std::nullopt;
  }

  static FakeFileSystem*& blockCallsOwner() {
    static FakeFileSystem* owner = nullptr;
    return owner;
  }
  static long blockRead(HostHandle handle, char* into, std::size_t size) {
    FakeFileSystem& fs = *blockCallsOwner();
    if (fs.failureDue(HostOperation::read)) return -1;
    TransferResult got = fs.read(handle, {into, size});
    return got.cause == HostCause::none ? static_cast<long>(got.count) : -1;
  }
  static long blockWrite(HostHandle handle, const char* bytes, std::size_t size) {
    FakeFileSystem& fs = *blockCallsOwner();
    if (fs.failureDue(HostOperation::write)) return -1;
    TransferResult put = fs.write(handle, {bytes, size});
    if (put.cause == HostCause::none || put.cause == HostCause::partialWrite)
      return static_cast<long>(put.count);
    return -1;
  }

  // Numbers the call, logs it, and sets its cause when a failure is due.
  HostCall& begin(HostOperation operation, std::string path, HostHandle handle = noHandle,
                  std::size_t size = 0) {
    ++calls;
    std::size_t nth = ++perOperation_[index(operation)];
    HostCause cause = HostCause::none;
    if (auto due = failAtCall_.find(calls); due != failAtCall_.end()) cause = due->second;
    if (auto& byCount = nth_[index(operation)]; byCount.contains(nth)) cause = byCount.at(nth);
    if (always_[index(operation)]) cause = *always_[index(operation)];
    log.push_back(HostCall{operation, std::move(path), handle, size, 0, cause});
    return log.back();
  }

  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<HostHandle, OpenFile> handles_;
  HostHandle nextHandle_ = 3;
  uint64_t nextInode_ = 1;
  std::map<std::size_t, HostCause> failAtCall_;
  std::array<std::optional<HostCause>, hostOperationCount> always_{};
  std::array<std::map<std::size_t, HostCause>, hostOperationCount> nth_{};
  std::array<std::size_t, hostOperationCount> perOperation_{};
};

}  // namespace quill::testing
