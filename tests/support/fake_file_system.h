// The in-memory file system the tests run on, in two parts. FileSystemModel is the model alone:
// files, directories and devices, handles with positions, and advisory locks, which behave as the
// host's do between handles (a shared lock stands beside other shared ones, an exclusive one
// beside none); model.holdLock(path, kind) has another run hold one. FakeFileSystem is the model
// wrapped in a FaultInjectingFileSystem (its log, counts and failures), with the model's building
// and inspecting calls at hand; with offersBlockCalls set it gives block calls for files.
// The model starts with the directories "/" and "/web", the working directory "/web", drive C: at
// "/".
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_system.h"
#include "platform/device_nodes.h"
#include "support/fault_injecting_file_system.h"

namespace quill::testing {

class FileSystemModel : public FileSystem {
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

  std::vector<HostHandle> rawHandles;

  FileSystemModel() {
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
  bool isFileHandle(HostHandle handle) const {
    auto found = handles_.find(handle);
    return found != handles_.end() && found->second.node->kind == Kind::file;
  }

  // --- FileSystem ---
  OpenResult openExisting(const std::string& path, OpenAccess access) override {
    auto found = nodes_.find(path);
    if (found == nodes_.end()) return {noHandle, missingCause(path)};
    if (found->second->kind == Kind::directory ||
        (access == OpenAccess::writeOnly && found->second->readOnly))
      return {noHandle, HostCause::accessRefused};
    return {newHandle(found->second, access == OpenAccess::readOnly), HostCause::none};
  }

  OpenResult createFile(const std::string& path) override {
    auto found = nodes_.find(path);
    if (found == nodes_.end()) {
      if (!isDirectory(parentOf(path))) return {noHandle, HostCause::directoryMissing};
      addFile(path, {});
      found = nodes_.find(path);
    } else if (found->second->kind == Kind::directory || found->second->readOnly) {
      return {noHandle, HostCause::accessRefused};
    }
    return {newHandle(found->second, false), HostCause::none};
  }

  HostCause close(HostHandle handle) override {
    return handles_.erase(handle) > 0 ? HostCause::none : HostCause::other;
  }

  HostCause lockFile(HostHandle handle, LockKind kind) override {
    OpenFile* open = handleOf(handle);
    if (open == nullptr) return HostCause::other;
    const Node& node = *open->node;
    if (!node.keepsLocks) return HostCause::other;
    auto conflicts = [&](LockKind held) {
      return kind == LockKind::exclusive || held == LockKind::exclusive;
    };
    bool refused = node.heldElsewhere && conflicts(*node.heldElsewhere);
    for (const auto& [other, file] : handles_)
      if (other != handle && file.node == open->node && file.lock && conflicts(*file.lock))
        refused = true;
    if (refused) return HostCause::sharingViolation;
    open->lock = kind;
    return HostCause::none;
  }

  TransferResult read(HostHandle handle, std::span<char> into) override {
    OpenFile* open = handleOf(handle);
    if (open == nullptr || !open->readable) return {0, HostCause::accessRefused};
    Node& node = *open->node;
    std::size_t& from = node.kind == Kind::device ? node.deviceReadPosition : open->position;
    std::size_t count =
        from < node.data.size() ? std::min(into.size(), node.data.size() - from) : 0;
    if (node.kind == Kind::device && node.deliversAtMost > 0)
      count = std::min(count, node.deliversAtMost);
    std::copy_n(node.data.begin() + static_cast<std::ptrdiff_t>(from), count, into.begin());
    from += count;
    return {count, HostCause::none};
  }

  TransferResult write(HostHandle handle, std::string_view bytes) override {
    OpenFile* open = handleOf(handle);
    if (open == nullptr || open->readable) return {0, HostCause::accessRefused};
    Node& node = *open->node;
    if (node.kind == Kind::device) {
      node.deviceOutput.append(bytes);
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
    return {count, count < bytes.size() ? HostCause::partialWrite : HostCause::none};
  }

  PositionResult position(HostHandle handle) override {
    OpenFile* open = handleOf(handle);
    if (open == nullptr) return {0, HostCause::other};
    return {static_cast<int64_t>(open->position), HostCause::none};
  }

  PositionResult seekToEnd(HostHandle handle) override {
    OpenFile* open = handleOf(handle);
    if (open == nullptr || !open->node->seeksToEnd) return {0, HostCause::other};
    open->position = open->node->data.size();
    return {static_cast<int64_t>(open->node->reportedEnd.value_or(open->position)),
            HostCause::none};
  }

  HostCause seekTo(HostHandle handle, int64_t position) override {
    OpenFile* open = handleOf(handle);
    if (open == nullptr || position < 0) return HostCause::other;
    open->position = static_cast<std::size_t>(position);
    return HostCause::none;
  }

  HandleInfo describe(HostHandle handle) override {
    OpenFile* open = handleOf(handle);
    if (open == nullptr) {
      if (auto stream = standardStreams.find(handle);
          stream != standardStreams.end() && nodes_.contains(stream->second))
        return infoOf(*nodes_.at(stream->second));
      return {HostCause::other, {}, false, false};
    }
    return infoOf(*open->node);
  }

  HandleInfo describePath(const std::string& path) override {
    auto found = nodes_.find(path);
    if (found == nodes_.end()) return {missingCause(path), {}, false, false};
    HandleInfo info = infoOf(*found->second);
    info.terminalDevice.reset();  // told for a handle only
    return info;
  }

  HostCause setRawTransfer(HostHandle handle) override {
    rawHandles.push_back(handle);
    return HostCause::none;
  }

  // The device nodes the POSIX host uses, so that a test adds a device where the tool looks.
  std::optional<std::string> devicePath(std::string_view reservedName) override {
    return deviceNodeOf(reservedName);
  }
  HostCause renameNoReplace(const std::string& from, const std::string& to) override {
    if (!isDirectory(parentOf(from)) || !isDirectory(parentOf(to)))
      return HostCause::directoryMissing;
    if (!nodes_.contains(from)) return HostCause::fileMissing;
    if (nodes_.contains(to)) return HostCause::accessRefused;
    nodes_[to] = nodes_.at(from);
    nodes_.erase(from);
    return HostCause::none;
  }

  char currentDrive() override { return 'C'; }

  std::optional<std::string> driveRoot(char drive) override {
    if (!drives.contains(drive)) return std::nullopt;
    return drives.at(drive);
  }

  std::optional<std::string> workingDirectory() override { return currentDirectory; }

  bool entryExists(const std::string& path) override { return nodes_.contains(path); }

  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override {
    if (!isDirectory(path)) return std::nullopt;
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

  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<HostHandle, OpenFile> handles_;
  HostHandle nextHandle_ = 3;
  uint64_t nextInode_ = 1;
};

// Holds the model, so that it is built before the wrapper that forwards to it.
struct FileSystemModelHolder {
  FileSystemModel model;
};

class FakeFileSystem : private FileSystemModelHolder, public FaultInjectingFileSystem {
 public:
  using Kind = FileSystemModel::Kind;
  using Node = FileSystemModel::Node;

  FakeFileSystem() : FaultInjectingFileSystem(model) {}

  std::map<char, std::string>& drives = model.drives;
  std::optional<std::string>& currentDirectory = model.currentDirectory;
  std::optional<std::size_t>& diskSpace = model.diskSpace;  // bytes that writes may still add
  std::vector<HostHandle>& rawHandles = model.rawHandles;
  std::map<HostHandle, std::string>& standardStreams = model.standardStreams;
  bool offersBlockCalls = false;

  void addDirectory(const std::string& path) { model.addDirectory(path); }
  void addFile(const std::string& path, std::string data, bool readOnly = false) {
    model.addFile(path, std::move(data), readOnly);
  }
  void addDevice(const std::string& path, std::string input = {}) {
    model.addDevice(path, std::move(input));
  }
  void addStream(const std::string& path, std::string input = {}) {
    model.addStream(path, std::move(input));
  }
  Node& node(const std::string& path) { return model.node(path); }
  void addLink(const std::string& existing, const std::string& path) {
    model.addLink(existing, path);
  }
  void setReadOnly(const std::string& path, bool readOnly) { model.setReadOnly(path, readOnly); }
  void holdLock(const std::string& path, std::optional<LockKind> kind) {
    model.holdLock(path, kind);
  }
  std::vector<LockKind> locksHeld(const std::string& path) const { return model.locksHeld(path); }
  bool exists(const std::string& path) const { return model.exists(path); }
  std::optional<std::string> contents(const std::string& path) const {
    return model.contents(path);
  }
  std::string deviceOutput(const std::string& path) const { return model.deviceOutput(path); }
  std::size_t openHandles() const { return model.openHandles(); }

 protected:
  bool offersBlockCallsFor(HostHandle handle) override {
    return offersBlockCalls && model.isFileHandle(handle);
  }
};

}  // namespace quill::testing
