#include "platform/progress_clock.h"

#include <time.h>

#include "platform/signals.h"

namespace quill {

void startTimer(ProgressTimer& timer, int64_t nowMs) {
  timer = ProgressTimer{true, false, nowMs + firstProgressAfterMs};
}

bool timerDue(ProgressTimer& timer, int64_t nowMs) {
  if (timer.running && !timer.due && nowMs >= timer.nextDueMs) timer.due = true;
  return timer.due;
}

bool takeTimerDue(ProgressTimer& timer, int64_t nowMs) {
  if (!timerDue(timer, nowMs)) return false;
  timer.due = false;
  timer.nextDueMs = nowMs + progressEveryMs;
  return true;
}

namespace {

ProgressTimer runTimer;

int64_t monotonicMs() {
  timespec now{};
  // The coarse clock costs a few nanoseconds; its ticks of a few milliseconds are fine enough.
#ifdef CLOCK_MONOTONIC_COARSE
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
#else
  clock_gettime(CLOCK_MONOTONIC, &now);
#endif
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

namespace progress_detail {

bool clockRunning = false;

void checkClock() {
  // The host event is raised again while the update waits: acting on the signals in a wait
  // clears it without taking the update.
  if (timerDue(runTimer, monotonicMs())) signalsWaiting = 1;
}

}  // namespace progress_detail

void startProgressClock() {
  startTimer(runTimer, monotonicMs());
  progress_detail::clockRunning = true;
}

void stopProgressClock() {
  runTimer = ProgressTimer{};
  progress_detail::clockRunning = false;
}

bool takeProgressUpdate() {
  return progress_detail::clockRunning && takeTimerDue(runTimer, monotonicMs());
}

}  // namespace quill
