// The progress line on a terminal standard error: drawn once the work has gone on for a second,
// redrawn at most ten times a second, erased at the end and before every other line written
// there, which therefore goes through this object.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "host/command_line_host.h"

namespace quill {

struct ProgressCounters {
  std::atomic<uint64_t> filesDone{0};
  std::atomic<uint64_t> bytesDone{0};
  uint64_t files = 0;
  std::optional<uint64_t> bytes;  // none when an input is a stream
};

class ErrorStream {
 public:
  // Shows progress only when `showProgress` (standard error is a terminal).
  ErrorStream(CommandLineHost& host, const ProgressCounters& counters, bool showProgress);
  ~ErrorStream();  // erases the line
  ErrorStream(const ErrorStream&) = delete;
  ErrorStream& operator=(const ErrorStream&) = delete;

  void write(std::string_view lines);
  // Erases the line and draws no more.
  void finish();

 private:
  void drawLoop();

  CommandLineHost& host_;
  const ProgressCounters& counters_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::thread drawer_;
};

}  // namespace quill
