// The whole tool with its redirected standard output refused by the host: a full device and a
// pipe whose reader has gone. The run goes on as if the bytes had been written, and only a run
// that would end with 0 ends with 1 instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "support/run_process.h"

namespace quill::testing {
namespace {

// Runs the tool in `dir` with `typed` as standard input and `output` as standard output, no
// controlling terminal, and no file growing past `fileSizeLimit` bytes; gives the exit code, or
// 128 + the signal that ended it.
int runWithOutput(const TempDirectory& dir, const std::string& typed, int output,
                  rlim_t fileSizeLimit = RLIM_INFINITY) {
  ProcessResult run = runProcess(QUILLWAND_BINARY, dir.path(), {typed, output, fileSizeLimit});
  return run.termSignal != 0 ? 128 + run.termSignal : run.exitCode;
}

enum class Sink { fullDevice, pipeWithoutReader };

// A standard output that refuses every write.
int openRefusingOutput(Sink sink) {
  if (sink == Sink::fullDevice) return open("/dev/full", O_WRONLY | O_CLOEXEC);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  close(ends[0]);
  return ends[1];
}

struct LostOutputCase {
  const char* name;
  std::string typed;
  int exitCode;
  bool outputMade;  // out.htm holds the compressed page afterwards
};

const LostOutputCase lostOutputCases[] = {
    {"FinishedRunEndsWith1", "page.htm\rout.htm\r", 1, true},
    {"TheQuitPathStays1", "gone.htm\rout.htm\rb\r", 1, false},
    {"UnrecoverableStays1", "empty.htm\rout.htm\r", 1, false},
    {"ABreakStays130", "page.htm\r\x03", 130, false},
};

void PrintTo(Sink sink, std::ostream* out) {
  *out << (sink == Sink::fullDevice ? "/dev/full" : "a pipe without reader");
}
void PrintTo(const LostOutputCase& c, std::ostream* out) { *out << c.name; }

class ToolLostOutput : public ::testing::TestWithParam<std::tuple<Sink, LostOutputCase>> {};

TEST_P(ToolLostOutput, EndsAsItsAnswersSay) {
  auto [sink, c] = GetParam();
  TempDirectory dir;
  dir.write("page.htm", "<p>a  b</p>\r\n<p>c</p>\r\n");
  dir.write("empty.htm", "");
  int output = openRefusingOutput(sink);
  ASSERT_GE(output, 0);
  int exitCode = runWithOutput(dir, c.typed, output);
  close(output);
  EXPECT_EQ(exitCode, c.exitCode);
  if (c.outputMade) {
    EXPECT_EQ(dir.read("out.htm"), "<p>a b</p><p>c</p>");
  }
  EXPECT_EQ(dir.read("page.htm"), "<p>a  b</p>\r\n<p>c</p>\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolLostOutput,
                         ::testing::Combine(::testing::Values(Sink::fullDevice,
                                                              Sink::pipeWithoutReader),
                                            ::testing::ValuesIn(lostOutputCases)),
                         [](const auto& info) {
                           Sink sink = std::get<0>(info.param);
                           return std::string(sink == Sink::fullDevice ? "DevFull_"
                                                                       : "ClosedPipe_") +
                                  std::get<1>(info.param).name;
                         });

// The same run with an output that takes its bytes still ends with 0: only the refusal counts.
TEST(ToolLostOutput, AnOutputThatTakesTheBytesEndsWith0) {
  TempDirectory dir;
  dir.write("page.htm", "<p>a  b</p>");
  int output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(output, 0);
  EXPECT_EQ(runWithOutput(dir, "page.htm\rout.htm\r", output), 0);
  close(output);
  EXPECT_EQ(dir.read("out.htm"), "<p>a b</p>");
}

// The transcript of a finished run goes out in pieces: all before the bell, then the bell, then
// the summary and the credits at the very end of the run. With the file it goes to limited to
// what precedes the summary, only that last write is refused, and the run still ends with 1.
TEST(ToolLostOutput, ATranscriptCutAtItsLastWriteEndsWith1) {
  TempDirectory dir;
  dir.write("page.htm", "<p>a  b</p>");
  std::string transcriptPath = dir.path().string() + ".transcript";
  auto runToTranscript = [&](rlim_t limit) {
    int output = open(transcriptPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(output, 0);
    int exitCode = runWithOutput(dir, "page.htm\rout.htm\r", output, limit);
    close(output);
    std::ifstream in(transcriptPath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(transcriptPath.c_str());
    return std::pair{exitCode, bytes};
  };
  auto [wholeExit, whole] = runToTranscript(RLIM_INFINITY);
  ASSERT_EQ(wholeExit, 0);
  std::size_t bell = whole.find('\a');
  ASSERT_NE(bell, std::string::npos);
  ASSERT_NE(whole.find("Happy compressing!", bell), std::string::npos);

  auto [cutExit, cut] = runToTranscript(static_cast<rlim_t>(bell + 1));
  EXPECT_EQ(cutExit, 1);
  EXPECT_EQ(cut, whole.substr(0, bell + 1));
  EXPECT_EQ(dir.read("out.htm"), "<p>a b</p>");
}

}  // namespace
}  // namespace quill::testing
