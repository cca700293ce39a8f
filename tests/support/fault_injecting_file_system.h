// A FileSystem that forwards every call to another one (the in-memory model, or the POSIX host on
// a scratch folder), logs it, counts reads, writes and position requests, and fails any call on
// demand with any HostCause:
//   fs.failCall(k, cause)           the k-th host call from the start (calls are numbered 1, 2...)
//   fs.failAlways(operation, cause) every call of one operation until cleared
//   fs.failNth(operation, n, cause) the n-th call of one operation (1-based)
// A failed call is not passed on, so it changes nothing; only a failed close is passed on, since
// a host frees the handle of a close that fails.
// Where the wrapped file system gives block calls for a handle, this one gives its own, which go
// through read() and write() here; a call that would fail moves nothing, is not made, and gives
// -1. Block calls are plain functions, so they serve the wrapper that gave them last (one such
// wrapper at a time).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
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

class FaultInjectingFileSystem : public FileSystem {
 public:
  explicit FaultInjectingFileSystem(FileSystem& target) : target_(target) {}
  FaultInjectingFileSystem(const FaultInjectingFileSystem&) = delete;
  FaultInjectingFileSystem& operator=(const FaultInjectingFileSystem&) = delete;

  std::vector<HostCall> log;
  std::size_t calls = 0;
  std::size_t reads = 0;
  std::size_t writes = 0;       // writes of one byte or more
  std::size_t truncations = 0;  // writes of zero bytes
  std::size_t positionRequests = 0;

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

  // --- FileSystem ---
  OpenResult openExisting(const std::string& path, OpenAccess access) override {
    HostCall& call = begin(HostOperation::openExisting, path);
    if (call.cause != HostCause::none) return {noHandle, call.cause};
    OpenResult opened = target_.openExisting(path, access);
    return record(call, opened);
  }

  OpenResult createFile(const std::string& path) override {
    HostCall& call = begin(HostOperation::createFile, path);
    if (call.cause != HostCause::none) return {noHandle, call.cause};
    OpenResult created = target_.createFile(path);
    return record(call, created);
  }

  HostCause close(HostHandle handle) override {
    HostCall& call = begin(HostOperation::close, {}, handle);
    HostCause closed = target_.close(handle);
    if (call.cause == HostCause::none) call.cause = closed;
    return call.cause;
  }

  HostCause lockFile(HostHandle handle, LockKind kind) override {
    HostCall& call = begin(HostOperation::lockFile, {}, handle);
    if (call.cause != HostCause::none) return call.cause;
    return call.cause = target_.lockFile(handle, kind);
  }

  TransferResult read(HostHandle handle, std::span<char> into) override {
    if (duringTransfer) duringTransfer(HostOperation::read, callsOf(HostOperation::read) + 1);
    HostCall& call = begin(HostOperation::read, {}, handle, into.size());
    ++reads;
    if (call.cause != HostCause::none) return {0, call.cause};
    TransferResult got = target_.read(handle, into);
    call.count = got.count;
    call.cause = got.cause;
    return got;
  }

  BlockCalls blockCalls(HostHandle handle) override {
    if (!offersBlockCallsFor(handle)) return {};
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
    TransferResult put = target_.write(handle, bytes);
    call.count = put.count;
    call.cause = put.cause;
    return put;
  }

  PositionResult position(HostHandle handle) override {
    HostCall& call = begin(HostOperation::position, {}, handle);
    ++positionRequests;
    if (call.cause != HostCause::none) return {0, call.cause};
    PositionResult at = target_.position(handle);
    call.cause = at.cause;
    return at;
  }

  PositionResult seekToEnd(HostHandle handle) override {
    HostCall& call = begin(HostOperation::seekToEnd, {}, handle);
    ++positionRequests;
    if (call.cause != HostCause::none) return {0, call.cause};
    PositionResult end = target_.seekToEnd(handle);
    call.cause = end.cause;
    return end;
  }

  HostCause seekTo(HostHandle handle, int64_t position) override {
    HostCall& call = begin(HostOperation::seekTo, {}, handle, static_cast<std::size_t>(position));
    ++positionRequests;
    if (call.cause != HostCause::none) return call.cause;
    return call.cause = target_.seekTo(handle, position);
  }

  HandleInfo describe(HostHandle handle) override {
    HostCall& call = begin(HostOperation::describe, {}, handle);
    if (call.cause != HostCause::none) return {call.cause, {}, false, false};
    HandleInfo info = target_.describe(handle);
    call.cause = info.cause;
    return info;
  }

  HandleInfo describePath(const std::string& path) override {
    HostCall& call = begin(HostOperation::describePath, path);
    if (call.cause != HostCause::none) return {call.cause, {}, false, false};
    HandleInfo info = target_.describePath(path);
    call.cause = info.cause;
    return info;
  }

  HostCause setRawTransfer(HostHandle handle) override {
    HostCall& call = begin(HostOperation::setRawTransfer, {}, handle);
    if (call.cause != HostCause::none) return call.cause;
    return call.cause = target_.setRawTransfer(handle);
  }

  // Not a host call: a table lookup that cannot fail, so it is neither logged nor failed.
  std::optional<std::string> devicePath(std::string_view reservedName) override {
    return target_.devicePath(reservedName);
  }

  HostCause renameNoReplace(const std::string& from, const std::string& to) override {
    HostCall& call = begin(HostOperation::renameNoReplace, from + " -> " + to);
    if (call.cause != HostCause::none) return call.cause;
    return call.cause = target_.renameNoReplace(from, to);
  }

  // The current drive cannot fail: it is logged and counted, and always asked.
  char currentDrive() override {
    begin(HostOperation::currentDrive, {});
    return target_.currentDrive();
  }

  std::optional<std::string> driveRoot(char drive) override {
    HostCall& call = begin(HostOperation::driveRoot, std::string(1, drive));
    if (call.cause != HostCause::none) return std::nullopt;
    return target_.driveRoot(drive);
  }

  std::optional<std::string> workingDirectory() override {
    HostCall& call = begin(HostOperation::workingDirectory, {});
    if (call.cause != HostCause::none) return std::nullopt;
    return target_.workingDirectory();
  }

  bool entryExists(const std::string& path) override {
    HostCall& call = begin(HostOperation::entryExists, path);
    return call.cause == HostCause::none && target_.entryExists(path);
  }

  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override {
    HostCall& call = begin(HostOperation::listDirectory, path);
    if (call.cause != HostCause::none) return std::nullopt;
    return target_.listDirectory(path);
  }

 protected:
  // Whether block calls are given for the handle: where the wrapped file system gives them.
  virtual bool offersBlockCallsFor(HostHandle handle) {
    return target_.blockCalls(handle).read != nullptr;
  }

 private:
  static std::size_t index(HostOperation operation) { return static_cast<std::size_t>(operation); }

  static OpenResult record(HostCall& call, OpenResult result) {
    call.handle = result.handle;
    call.cause = result.cause;
    return result;
  }

  // The cause an injected failure gives the next call of `operation`, if one is due.
  std::optional<HostCause> failureDue(HostOperation operation) const {
    std::size_t nth = perOperation_[index(operation)] + 1;
    if (always_[index(operation)]) return always_[index(operation)];
    if (auto& byCount = nth_[index(operation)]; byCount.contains(nth)) return byCount.at(nth);
    if (auto due = failAtCall_.find(calls + 1); due != failAtCall_.end()) return due->second;
    return std::nullopt;
  }

  static FaultInjectingFileSystem*& blockCallsOwner() {
    static FaultInjectingFileSystem* owner = nullptr;
    return owner;
  }
  static long blockRead(HostHandle handle, char* into, std::size_t size) {
    FaultInjectingFileSystem& fs = *blockCallsOwner();
    if (fs.failureDue(HostOperation::read)) return -1;
    TransferResult got = fs.read(handle, {into, size});
    return got.cause == HostCause::none ? static_cast<long>(got.count) : -1;
  }
  static long blockWrite(HostHandle handle, const char* bytes, std::size_t size) {
    FaultInjectingFileSystem& fs = *blockCallsOwner();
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

  FileSystem& target_;
  std::map<std::size_t, HostCause> failAtCall_;
  std::array<std::optional<HostCause>, hostOperationCount> always_{};
  std::array<std::map<std::size_t, HostCause>, hostOperationCount> nth_{};
  std::array<std::size_t, hostOperationCount> perOperation_{};
};

}  // namespace quill::testing
