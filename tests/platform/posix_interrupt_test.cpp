// Reads and writes of the POSIX file system that wait (an idle pipe, a full pipe) end their wait
// for the signals the run acts on: an ending signal ends the transfer through the ending action,
// a stop request is acted upon and the transfer then goes on. A signal that comes just before
// the wait is not slept through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "host/run_hooks.h"
#include "platform/posix_file_system.h"
#include "platform/signals.h"

namespace quill {
namespace {

struct Ended {
  int signalNumber;
};

std::atomic<int> stopsTaken{0};

// The state of thread `tid` of this process as /proc gives it ('S' while it sleeps in a wait).
char threadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// Waits (with a deadline) until thread `tid` sleeps, then sends it the signal.
void signalOnceAsleep(pthread_t thread, pid_t tid, int signalNumber) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (threadState(tid) != 'S' && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  pthread_kill(thread, signalNumber);
}

class PosixInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    installSignalHandlers();
    RunHooks hooks;
    hooks.endOnSignal = [](int signalNumber) { throw Ended{signalNumber}; };
    setRunHooks(hooks);
    setTerminalSignalAction([] {
      if (takeStop()) ++stopsTaken;
      return false;
    });
    stopsTaken = 0;
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // A transfer that sleeps through its signal would hang: the alarm ends the test instead.
    alarm(20);
  }
  void TearDown() override {
    alarm(0);
    setRunHooks({});
    setTerminalSignalAction(nullptr);
    takeEndingSignal();
    takeStop();
    close(ends[0]);
    close(ends[1]);
  }

  int ends[2] = {-1, -1};
  PosixFileSystem host;
};

TEST_F(PosixInterrupt, AnEndingSignalEndsAReadThatWaitsOnAnIdlePipe) {
  for (bool beforeTheWait : {true, false}) {
    SCOPED_TRACE(beforeTheWait ? "signal before the read" : "signal during the wait");
    pthread_t reader = pthread_self();
    pid_t readerTid = gettid();
    if (beforeTheWait) pthread_kill(reader, SIGTERM);
    std::thread sender([&] {
      if (!beforeTheWait) signalOnceAsleep(reader, readerTid, SIGTERM);
    });
    char buffer[512];
    int endedBy = 0;
    try {
      host.read(ends[0], buffer);
    } catch (const Ended& ended) {
      endedBy = ended.signalNumber;
    }
    sender.join();
    EXPECT_EQ(endedBy, SIGTERM);
  }
}

TEST_F(PosixInterrupt, AStopRequestDuringAWaitingReadIsTakenAndTheReadGoesOn) {
  pthread_t reader = pthread_self();
  pid_t readerTid = gettid();
  std::thread sender([&] {
    signalOnceAsleep(reader, readerTid, SIGTSTP);
    // Once the stop was taken the reader waits again; then the data comes.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stopsTaken == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    signalOnceAsleep(reader, readerTid, SIGCONT);
    ssize_t ignored = write(ends[1], "abc", 3);
    (void)ignored;
  });
  char buffer[512];
  TransferResult got = host.read(ends[0], buffer);
  sender.join();
  EXPECT_EQ(stopsTaken, 1);
  EXPECT_EQ(got.cause, HostCause::none);
  EXPECT_EQ(std::string(buffer, got.count), "abc");
}

TEST_F(PosixInterrupt, AnEndingSignalEndsAWriteThatWaitsOnAFullPipe) {
  // Fill the pipe so that the next write must wait for a reader that never comes.
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  char block[4096] = {};
  while (write(ends[1], block, sizeof block) > 0) {
  }
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);
  pthread_t writer = pthread_self();
  pid_t writerTid = gettid();
  std::thread sender([&] { signalOnceAsleep(writer, writerTid, SIGHUP); });
  int endedBy = 0;
  try {
    host.write(ends[1], std::string(512, 'x'));
  } catch (const Ended& ended) {
    endedBy = ended.signalNumber;
  }
  sender.join();
  EXPECT_EQ(endedBy, SIGHUP);
}

}  // namespace
}  // namespace quill
