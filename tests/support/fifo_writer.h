// Writes into a FIFO from the test, as another process would: from a thread of its own, or from a
// writer held open that stays idle; and the slow ends a long run meets: a producer that sends a
// piece at a time and a consumer that takes a piece at a time. A writer's thread always ends when
// its object goes, also when the FIFO is full and its reader has stopped reading or is the
// object's own release.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

namespace quill::testing {

namespace fifo_detail {

// Writes `bytes` into `fd`; false when a write takes nothing first (the reader went, or a
// non-blocking FIFO is full).
inline bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// Writes `bytes` into the FIFO `fd`, waiting while it is full; false when the reader went or
// `stop` was set first. The writes do not block, so a set `stop` is seen within a poll's wait
// even when no reader ever takes another byte.
inline bool writeAllUnlessStopped(int fd, const std::string& bytes, const std::atomic<bool>& stop) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (stop) return false;
    ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EAGAIN) {
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, 10);
    } else if (count < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace fifo_detail

// Writes `bytes` into a FIFO as another process would. `waiting`: the writer is there first,
// blocked in its open until a reader comes; otherwise it comes only after `delay`.
class FifoWriter {
 public:
  FifoWriter(std::string path, std::string bytes, bool waiting,
             std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : path_(std::move(path)) {
    std::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this, bytes = std::move(bytes), waiting, delay] {
      std::this_thread::sleep_for(delay);
      int fd = -1;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (fd < 0 && !stop_ && std::chrono::steady_clock::now() < deadline) {
        fd = ::open(path_.c_str(), O_WRONLY | (waiting ? 0 : O_NONBLOCK));
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (fd < 0) return;
      fifo_detail::writeAllUnlessStopped(fd, bytes, stop_);
      ::close(fd);
    });
  }
  // Releases a writer still waiting in its open for a reader that never came, and stops one
  // still writing.
  ~FifoWriter() {
    stop_ = true;
    int release = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    thread_.join();
    if (release >= 0) ::close(release);
  }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

 private:
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Makes a FIFO and writes zeros into it without end, as fast as the reader takes them, until the
// reader goes or the object does.
class EndlessFifoWriter {
 public:
  explicit EndlessFifoWriter(const std::filesystem::path& path) : path_(path) {
    std::signal(SIGPIPE, SIG_IGN);
    ::mkfifo(path.c_str(), 0644);
    thread_ = std::thread([this] {
      int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
      const std::string zeros(1 << 16, '\0');
      while (fifo_detail::writeAllUnlessStopped(fd, zeros, stop_)) {
      }
      ::close(fd);
    });
  }
  // Releases a writer still waiting in its open for a reader that never came, and stops one
  // still writing: the release is a reader too, so only the stop ends the writes.
  ~EndlessFifoWriter() {
    stop_ = true;
    int release = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    thread_.join();
    if (release >= 0) ::close(release);
  }
  EndlessFifoWriter(const EndlessFifoWriter&) = delete;
  EndlessFifoWriter& operator=(const EndlessFifoWriter&) = delete;

 private:
  std::filesystem::path path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Makes a FIFO with a writer that stays idle until it is given bytes: a run reading it waits
// there. The writer closes at the latest when the object goes.
class IdleFifoWriter {
 public:
  explicit IdleFifoWriter(const std::filesystem::path& path) {
    // Open for reading too, it opens at once (Linux); no run it starts may inherit it, or the
    // FIFO would never end for that run.
    if (::mkfifo(path.c_str(), 0600) == 0)
      fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  ~IdleFifoWriter() { finish({}); }
  IdleFifoWriter(const IdleFifoWriter&) = delete;
  IdleFifoWriter& operator=(const IdleFifoWriter&) = delete;
  bool ready() const { return fd_ >= 0; }
  // Writes `bytes` (no more than the FIFO holds) and stays open and idle; false when they did
  // not all go in.
  bool send(const std::string& bytes) { return fd_ >= 0 && fifo_detail::writeAll(fd_, bytes); }
  // Writes `bytes`, waiting while the FIFO is full until its reader has taken enough, and stays
  // open and idle; false when they have not all gone in within `bound`.
  bool sendWithin(const std::string& bytes, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
      ssize_t count = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (count > 0) {
        done += static_cast<std::size_t>(count);
      } else if (count < 0 && errno == EAGAIN) {
        pollfd room{fd_, POLLOUT, 0};
        ::poll(&room, 1, 10);
      } else if (count < 0 && errno != EINTR) {
        return false;
      }
    }
    return done == bytes.size();
  }
  // Writes `bytes` and closes: a reader then comes to the FIFO's end.
  void finish(const std::string& bytes) {
    if (fd_ < 0) return;
    fifo_detail::writeAll(fd_, bytes);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Paces a FIFO's other end from a thread of its own: a piece of `piece` bytes, then `pause`, as a
// slow network or device would, until hurry() lets the rest go at once.
struct Pacing {
  std::size_t piece = 4096;
  std::chrono::milliseconds pause{10};
};

// Makes a FIFO at `path` and writes `bytes` into it at `pacing` once a reader has opened it, then
// closes it: the reader comes to the FIFO's end.
class PacedFifoWriter {
 public:
  PacedFifoWriter(const std::filesystem::path& path, std::string bytes, Pacing pacing)
      : path_(path) {
    std::signal(SIGPIPE, SIG_IGN);
    if (::mkfifo(path.c_str(), 0600) != 0) return;
    thread_ = std::thread([this, bytes = std::move(bytes), pacing] {
      int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
      if (fd < 0) return;
      for (std::size_t at = 0; at < bytes.size() && !stop_; at += pacing.piece) {
        if (!fifo_detail::writeAllUnlessStopped(fd, bytes.substr(at, pacing.piece), stop_)) break;
        if (!hurry_) std::this_thread::sleep_for(pacing.pause);
      }
      ::close(fd);
    });
  }
  // Releases a writer still waiting for a reader that never came.
  ~PacedFifoWriter() {
    stop_ = true;
    if (!thread_.joinable()) return;
    int release = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    thread_.join();
    if (release >= 0) ::close(release);
  }
  PacedFifoWriter(const PacedFifoWriter&) = delete;
  PacedFifoWriter& operator=(const PacedFifoWriter&) = delete;
  void hurry() { hurry_ = true; }

 private:
  std::filesystem::path path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hurry_{false};
  std::thread thread_;
};

// Makes a FIFO at `path` and reads it at `pacing` until its writer, once it came, closes it.
// The FIFO is open for reading from the start, so a writer's open goes through at once.
class PacedFifoReader {
 public:
  PacedFifoReader(const std::filesystem::path& path, Pacing pacing) {
    if (::mkfifo(path.c_str(), 0600) != 0) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    thread_ = std::thread([this, pacing] {
      std::string buffer(pacing.piece, '\0');
      bool writerCame = false;
      while (!stop_) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0) continue;
        ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        if (got > 0) {
          writerCame = true;
          read_.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0 && writerCame) {
          break;
        } else if (got == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no writer yet
          continue;
        }
        if (!hurry_) std::this_thread::sleep_for(pacing.pause);
      }
    });
  }
  ~PacedFifoReader() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  PacedFifoReader(const PacedFifoReader&) = delete;
  PacedFifoReader& operator=(const PacedFifoReader&) = delete;
  bool ready() const { return fd_ >= 0; }
  void hurry() { hurry_ = true; }
  // Waits until the writer has closed the FIFO and gives every byte read.
  std::string waitForEnd() {
    if (thread_.joinable()) thread_.join();
    return read_;
  }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hurry_{false};
  std::string read_;  // the thread's until it ends
  std::thread thread_;
};

}  // namespace quill::testing
