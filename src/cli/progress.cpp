#include "cli/progress.h"

#include <string>
#include <system_error>

#include "cli/report.h"

namespace quill {
namespace {

constexpr auto firstDrawAfter = std::chrono::seconds(1);
constexpr auto redrawEvery = std::chrono::milliseconds(100);
constexpr std::string_view eraseLine = "\r\033[K";

}  // namespace

ErrorStream::ErrorStream(CommandLineHost& host, const ProgressCounters& counters, bool showProgress)
    : host_(host), counters_(counters), start_(std::chrono::steady_clock::now()) {
  if (!showProgress) return;
  try {
    drawer_ = std::thread([this] { drawLoop(); });
  } catch (const std::system_error&) {
    // No thread to spare: the run goes on without the line.
  }
}

ErrorStream::~ErrorStream() { finish(); }

void ErrorStream::write(std::string_view lines) {
  if (lines.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (shown_) {
    std::string text(eraseLine);
    text += lines;
    host_.writeStandardError(text);
    shown_ = false;
    host_.setProgressShown(false);
  } else {
    host_.writeStandardError(lines);
  }
}

void ErrorStream::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  wake_.notify_all();
  if (drawer_.joinable()) drawer_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (shown_) {
    host_.writeStandardError(eraseLine);
    shown_ = false;
    host_.setProgressShown(false);
  }
}

void ErrorStream::drawLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto next = start_ + firstDrawAfter;
  for (;;) {
    if (wake_.wait_until(lock, next, [this] { return finished_; })) return;
    const auto now = std::chrono::steady_clock::now();
    ProgressFigures figures;
    figures.filesDone = counters_.filesDone.load();
    figures.files = counters_.files;
    figures.bytesDone = counters_.bytesDone.load();
    figures.bytes = counters_.bytes;
    figures.seconds = std::chrono::duration<double>(now - start_).count();
    // Shown before it is drawn: an ending signal while it is being drawn still erases it.
    host_.setProgressShown(true);
    // One column short of the terminal's width: the line never wraps, so "\r" goes back to its
    // start.
    const unsigned columns = host_.standardErrorColumns();
    std::string line = "\r";
    line += progressLine(figures, columns > 20 ? columns - 1 : 19);
    line += "\033[K";
    host_.writeStandardError(line);
    shown_ = true;
    next = now + redrawEvery;
  }
}

}  // namespace quill
