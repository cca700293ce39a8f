#include "gathering/held_transcript.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/signals.h"

namespace quill {
namespace {

// A crash does not lose the transcript held for a redirected standard output: the crash handler
// writes it before the process dies by its signal.
TEST(Transcript, ACrashWritesWhatIsHeldBeforeTheProcessDies) {
  for (int crash : {SIGSEGV, SIGABRT, SIGFPE}) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeEnds[0]);
      dup2(pipeEnds[1], 1);
      installSignalHandlers();
      takeHeldTranscript();
      holdTranscript("Which HTML file? ");
      holdTranscript("page.htm\r\n");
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
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == crash) << status;
    EXPECT_EQ(written, "Which HTML file? page.htm\r\n") << "signal " << crash;
  }
}

}  // namespace
}  // namespace quill
