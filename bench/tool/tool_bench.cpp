// The whole tool, run with both standard streams redirected, in paired, interleaved runs on one
// CPU:
//  - on a 64 MB HTML-like input, against `dd bs=512` copying the same file (the bare block copy
//    the tool's channels stand for) and against `cat` of it (a copy in the host's large requests);
//  - from exec to exit on a 10-byte input, against a plain C program making the same opens,
//    reads and writes (bench/tool/plain_peer.c), started directly and through the shell;
// and the tool's peak memory. Prints each target with met / NOT met.
// Usage: tool_bench [megabytes] [tool binary]   (default 64 MB, the tool built beside it)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/bench_files.h"
#include "support/paired.h"
#include "support/programs.h"

namespace {

namespace fs = std::filesystem;

// The writes a redirected run of the tool makes to standard output on the start-up input: the
// transcript before each prompt and before its line is read, before the bell, the bell, and the
// rest at the end.
constexpr const char* transcriptWrites = "7";

// The tool's runs are in a session of their own, so that no terminal of the bench's reaches it.
quill::bench::ProgramRun runProgram(const std::vector<std::string>& argv, const char* input,
                                    const char* output = "/dev/null") {
  return quill::bench::runProgram(argv, input, output, true);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const char* tool = argc > 2 ? argv[2] : QUILLWAND_BINARY;
  const quill::bench::ScratchDirectory scratch("qbench");

  quill::bench::generateHtml("in.htm", megabytes << 20);
  std::ofstream("answers.txt", std::ios::binary) << "in.htm\rout.htm\r";
  std::ofstream("small.htm", std::ios::binary) << "<p>  a</p>";
  std::ofstream("small.txt", std::ios::binary) << "small.htm\rsmallout.htm\r";

  long peak = 0;
  auto wholeTool = [&] {
    std::remove("out.htm");
    quill::bench::ProgramRun run = runProgram({tool}, "answers.txt");
    peak = std::max(peak, run.peakKilobytes);
    return run.seconds;
  };
  // Each copy writes a new file, as the tool does (the removal is not timed).
  auto removeCopy = [] { std::remove("copy.htm"); };
  quill::bench::plainBlockCopy("in.htm", "copy.htm");  // warms the page cache for all
  quill::bench::Paired againstDd = quill::bench::runPaired(
      15,
      [&] {
        removeCopy();
        return runProgram({"dd", "if=in.htm", "of=copy.htm", "bs=512", "status=none"}, "/dev/null")
            .seconds;
      },
      wholeTool);
  quill::bench::Paired againstCat = quill::bench::runPaired(
      15,
      [&] {
        removeCopy();
        return runProgram({"cat", "in.htm"}, "/dev/null", "copy.htm").seconds;
      },
      wholeTool);
  quill::bench::Paired start = quill::bench::runPaired(
      300,
      [] {
        return runProgram({PLAIN_PEER_BINARY, "run", transcriptWrites}, "small.txt").seconds;
      },
      [&] {
        quill::bench::ProgramRun run = runProgram({tool}, "small.txt");
        peak = std::max(peak, run.peakKilobytes);
        return run.seconds;
      });
  // Through the shell, as a user starts it: the shell's own start is in both.
  const std::string peerLine =
      std::string("exec '") + PLAIN_PEER_BINARY + "' run " + transcriptWrites;
  const std::string toolLine = std::string("exec '") + tool + "'";
  quill::bench::Paired startThroughShell = quill::bench::runPaired(
      300,
      [&] {
        return runProgram({"sh", "-c", peerLine.c_str()}, "small.txt").seconds;
      },
      [&] {
        return runProgram({"sh", "-c", toolLine.c_str()}, "small.txt").seconds;
      });

  std::printf("tool_bench: %s\n  %zu MB HTML-like input, %ju bytes out:\n", tool, megabytes,
              static_cast<uintmax_t>(fs::file_size("out.htm")));
  quill::bench::printSeconds("dd bs=512 copy:", againstDd.baseline, 1, "s");
  quill::bench::printSeconds("whole tool, redirected (paired with dd):", againstDd.measured, 1,
                             "s");
  quill::bench::printSeconds("cat copy:", againstCat.baseline, 1, "s");
  quill::bench::printSeconds("whole tool, redirected (paired with cat):", againstCat.measured, 1,
                             "s");
  bool met = quill::bench::printRatioTarget("whole tool / dd bs=512 (goal 0.3)", againstDd, 0.5);
  met &= quill::bench::printRatioTarget("whole tool / cat", againstCat, 3);
  std::printf("  exec to exit on a 10-byte input:\n");
  quill::bench::printSeconds("plain C program, same file and stream work:", start.baseline, 1e3,
                             "ms");
  quill::bench::printSeconds("whole tool:", start.measured, 1e3, "ms");
  quill::bench::printSeconds("plain C program through sh -c:", startThroughShell.baseline, 1e3,
                             "ms");
  quill::bench::printSeconds("whole tool through sh -c:", startThroughShell.measured, 1e3, "ms");
  met &= quill::bench::printRatioTarget("tool / C program", start, 1.2);
  met &=
      quill::bench::printRatioTarget("tool / C program, through the shell", startThroughShell, 1.2);
  met &= quill::bench::printTarget("tool peak RSS", static_cast<double>(peak), "<", 4096,
                                   peak < 4096, " KB");

  return met ? 0 : 1;
}
