// Writes into a FIFO from a thread of the test, as another process would.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace quill::testing {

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
      ::fcntl(fd, F_SETFL, 0);
      std::size_t done = 0;
      while (done < bytes.size()) {
        ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count <= 0) break;
        done += static_cast<std::size_t>(count);
      }
      ::close(fd);
    });
  }
  // Releases a writer still waiting for a reader that never came.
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

}  // namespace quill::testing
