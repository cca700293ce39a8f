// The progress clock's rule over a script of times: the first update a second after the start,
// each next one no sooner than 250 ms after the last was taken, an update that stays due until it
// is taken, and none at all while the clock is stopped.
#include "platform/progress_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace quill {
namespace {

enum class Ask { due, take };
struct Moment {
  Ask ask;
  int64_t atMs;
  bool expected;
};

void play(ProgressTimer& timer, const std::vector<Moment>& script) {
  for (const Moment& m : script) {
    SCOPED_TRACE((m.ask == Ask::due ? "due at " : "take at ") + std::to_string(m.atMs));
    bool got = m.ask == Ask::due ? timerDue(timer, m.atMs) : takeTimerDue(timer, m.atMs);
    EXPECT_EQ(got, m.expected);
  }
}

TEST(ProgressTimer, FirstUpdateOneSecondAfterTheStartThenAtMostFourASecond) {
  ProgressTimer timer;
  startTimer(timer, 5000);
  play(timer, {
                  {Ask::due, 5000, false},
                  {Ask::take, 5999, false},
                  {Ask::due, 6000, true},
                  {Ask::due, 6001, true},  // stays due until taken
                  {Ask::take, 6010, true},
                  {Ask::take, 6011, false},
                  {Ask::due, 6259, false},
                  {Ask::due, 6260, true},
                  // Taken late: the next is 250 ms after it was taken, not after it fell due.
                  {Ask::take, 6700, true},
                  {Ask::take, 6949, false},
                  {Ask::take, 6950, true},
              });
}

TEST(ProgressTimer, AStoppedOrNeverStartedTimerIsNeverDue) {
  ProgressTimer timer;
  play(timer, {{Ask::due, 0, false}, {Ask::take, 1000000, false}});
  startTimer(timer, 0);
  EXPECT_TRUE(timerDue(timer, 1000));
  timer = ProgressTimer{};
  play(timer, {{Ask::due, 1000, false}, {Ask::take, 5000, false}});
}

TEST(ProgressTimer, ARestartCountsTheSecondAfresh) {
  ProgressTimer timer;
  startTimer(timer, 0);
  EXPECT_TRUE(takeTimerDue(timer, 1000));
  startTimer(timer, 2000);
  play(timer, {{Ask::due, 2999, false}, {Ask::take, 3000, true}});
}

}  // namespace
}  // namespace quill
