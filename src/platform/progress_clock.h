// When the run shows how far a long filter has come: first one second after the filter starts,
// then at most four times a second. The host's reads and writes look at a monotonic clock while
// the clock runs (one load when it does not) and raise a host event when an update is due; no
// timer and no signal is involved, so the filter's blocks are never interrupted for it.
#pragma once

#include <cstdint>

namespace quill {

inline constexpr int64_t firstProgressAfterMs = 1000;
inline constexpr int64_t progressEveryMs = 250;

// The clock's rule, told the time (milliseconds on a monotonic clock); it owns no clock.
struct ProgressTimer {
  bool running = false;
  bool due = false;  // an update fell due and was not taken yet
  int64_t nextDueMs = 0;
};
void startTimer(ProgressTimer& timer, int64_t nowMs);
// At a transfer: true while an update is due (it stays due until it is taken).
bool timerDue(ProgressTimer& timer, int64_t nowMs);
// Takes the due update, if one is: the next falls due progressEveryMs after it was taken, so
// updates shown late never follow one another closely.
bool takeTimerDue(ProgressTimer& timer, int64_t nowMs);

// The clock of the run, on the host's monotonic clock.
void startProgressClock();
void stopProgressClock();
// Whether an update fell due since the last one was taken; taking it clears it.
bool takeProgressUpdate();

namespace progress_detail {
extern bool clockRunning;
void checkClock();
}  // namespace progress_detail

// At every host read and write: raises the host event when an update is due.
inline void noteHostTransfer() {
  if (progress_detail::clockRunning) progress_detail::checkClock();
}

}  // namespace quill
