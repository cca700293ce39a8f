#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "gathering/held_transcript.h"
#include "platform/signals.h"
#include "support/child_process.h"

namespace quill {
namespace {

// Neither a crash nor an exit that skips the run's ending loses the transcript held for a
// redirected standard output: the crash handler writes it before the process dies by its signal,
// and a normal exit writes it as the process ends.
TEST(Transcript, ACrashOrAnExitWritesWhatIsHeld) {
  for (int crash : {SIGSEGV, SIGABRT, SIGFPE, 0}) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::fflush(nullptr);  // nothing of this process's buffered output goes into the pipe
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeEnds[0]);
      dup2(pipeEnds[1], 1);
      installSignalHandlers();
      takeHeldTranscript();
      holdTranscript("Which HTML file? ");
      holdTranscript("page.htm\r\n");
      if (crash == 0) std::exit(0);
      raise(crash);
      _exit(0);
    }
    close(pipeEnds[1]);
    std::string written;
    char buffer[256];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
      written.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const testing::ChildEnd end = testing::childEndOf(status);
    EXPECT_EQ(end.signal, crash);
    if (crash == 0) {
      EXPECT_EQ(end.exitCode, 0);
    }
    EXPECT_EQ(written, "Which HTML file? page.htm\r\n") << "signal " << crash;
  }
}

}  // namespace
}  // namespace quill
