// How long a running filter takes to stop, with the tool in a pseudo-terminal: from SIGTERM and
// from Ctrl-C to the exit, and from SIGTSTP to the stop, on an endless device (/dev/zero, read a
// byte at a time), on a huge file (the filter's block path, which never waits for its input) and
// on a FIFO whose writer stays idle. Each stop is paired with the same stop of a plain reader (this
// program started as `stop_bench plain-reader FILE`), which ends or stops at once: the
// baseline is what the pseudo-terminal, the signal and the polling here take. Target: the median
// stop of the tool within 100 ms, every way and every input. Prints each target with met / NOT met.
// Usage: stop_bench [pairs] [tool binary]   (default 9 pairs, the tool built beside it)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/terminal_session.h"
#include "support/child_process.h"
#include "support/paired.h"
#include "support/run_process.h"

namespace {

namespace fs = std::filesystem;
using quill::testing::processState;
using quill::testing::SessionOptions;
using quill::testing::TempDirectory;
using quill::testing::TerminalSession;
using quill::testing::VtermScreen;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double targetMilliseconds = 100;
constexpr auto generousBound = 3s;                // a stop slower than this counts as no stop
constexpr std::uintmax_t runningOutput = 100000;  // bytes written once the filter is under way

enum class Way { sigterm, ctrlC, sigtstp };
enum class Source { zero, hugeFile, idleFifo };

const char* wayName(Way way) {
  return way == Way::sigterm ? "SIGTERM" : way == Way::ctrlC ? "Ctrl-C" : "SIGTSTP";
}
const char* sourceName(Source source) {
  return source == Source::zero       ? "/dev/zero"
         : source == Source::hugeFile ? "a huge file"
                                      : "an idle FIFO";
}

// Markup whose blanks and line ends the filter takes out, 1 GiB of it: the tool filters it for
// about half a second, ten times the bound, so a run that only stops at its end misses it.
constexpr std::size_t hugeFileBytes = std::size_t{1} << 30;
fs::path hugeFilePath;

bool writeHugeFile(const fs::path& path) {
  std::string markup;
  while (markup.size() < (std::size_t{1} << 20))
    markup += "  <li class=\"item\">  quill   wand </li>\r\n";
  markup.resize(std::size_t{1} << 20);
  std::ofstream file(path, std::ios::binary);
  for (std::size_t written = 0; file && written < hugeFileBytes; written += markup.size())
    file.write(markup.data(), static_cast<std::streamsize>(markup.size()));
  return static_cast<bool>(file);
}

void stopAtOnce(int) { ::raise(SIGSTOP); }

// The baseline: reads its file in 512-byte blocks for ever, writing the first MiB to out.htm so
// that it shows it is under way. Every signal keeps its default action but SIGTSTP, which the
// kernel ignores in a process group without a shell; it stops the reader at once.
int plainReader(const char* path) {
  std::signal(SIGTSTP, stopAtOnce);
  int in = ::open(path, O_RDONLY);
  int out = ::open("out.htm", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 2;
  char block[512];
  std::uintmax_t written = 0;
  for (;;) {
    ssize_t got = ::read(in, block, sizeof block);
    if (got <= 0) return 0;
    if (written < (std::uintmax_t{1} << 20) && ::write(out, block, static_cast<size_t>(got)) > 0)
      written += static_cast<std::uintmax_t>(got);
  }
}

// One program started on one input in a fresh directory, until it has been stopped.
struct Scene {
  TempDirectory dir;
  int fifoWriter = -1;
  std::unique_ptr<TerminalSession> session;

  Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene() {
    session.reset();
    if (fifoWriter >= 0) ::close(fifoWriter);
  }

  // The input's name: the huge file linked into the directory; for the FIFO a writer is held open
  // that never writes.
  std::string prepare(Source source) {
    if (source == Source::zero) return "/dev/zero";
    if (source == Source::hugeFile) {
      std::error_code failed;
      fs::create_hard_link(hugeFilePath, dir.path() / "huge.htm", failed);
      return failed ? "" : "huge.htm";
    }
    fs::path path = dir.path() / "idle.fif";
    if (::mkfifo(path.c_str(), 0644) != 0) return "";
    fifoWriter = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return "idle.fif";
  }

  // On /dev/zero and the huge file the output grows; on the FIFO the program sleeps in its read.
  bool waitUntilUnderWay(Source source) {
    return session->waitUntil([&](const VtermScreen&) {
      std::error_code ignored;
      fs::path out = dir.path() / "out.htm";
      if (source != Source::idleFifo) {
        std::uintmax_t size = fs::file_size(out, ignored);
        return !ignored && size > runningOutput;
      }
      return fs::exists(out, ignored) && processState(session->pid()) == 'S';
    });
  }
  bool waitForPrompt(int row, int column) {
    return session->waitUntil([&](const VtermScreen& s) {
      quill::testing::CursorLook c = s.cursor();
      return c.visible && c.row == row && c.column == column;
    });
  }
};

// Starts the tool and types both names; Ctrl-C runs with standard output redirected, so that the
// run exits at once instead of waiting at the end prompt.
bool startTool(Scene& scene, const std::string& tool, Source source, Way way) {
  std::string input = scene.prepare(source);
  SessionOptions options;
  options.workingDirectory = scene.dir.path();
  if (way == Way::ctrlC) options.standardOutput = scene.dir.path() / "transcript.log";
  int promptColumn = way == Way::ctrlC ? 10 : 27;
  int outputPromptColumn = way == Way::ctrlC ? 10 : 34;
  scene.session = std::make_unique<TerminalSession>(std::vector<std::string>{tool}, options);
  if (input.empty() || !scene.waitForPrompt(14, promptColumn)) return false;
  scene.session->send(input + "\r");
  if (!scene.waitForPrompt(19, outputPromptColumn)) return false;
  scene.session->send("out.htm\r");
  return scene.waitUntilUnderWay(source);
}

bool startPlainReader(Scene& scene, const std::string& self, Source source) {
  std::string input = scene.prepare(source);
  SessionOptions options;
  options.workingDirectory = scene.dir.path();
  scene.session = std::make_unique<TerminalSession>(
      std::vector<std::string>{self, "plain-reader", input}, options);
  return !input.empty() && scene.waitUntilUnderWay(source);
}

// Stops the running program one way; gives the seconds until it has ended (or stopped), or
// nothing when it did not within the generous bound. `exitCode` is what an exit must give
// (negative: the program may also be ended by the signal).
std::optional<double> stopSeconds(Scene& scene, Way way, int exitCode) {
  auto sent = Clock::now();
  if (way == Way::ctrlC) {
    scene.session->send("\x03");
  } else {
    scene.session->sendSignal(way == Way::sigterm ? SIGTERM : SIGTSTP);
  }
  bool stopped = false;
  if (way == Way::sigtstp) {
    stopped = scene.session->waitForStop(generousBound, 1ms);
  } else {
    auto status = scene.session->waitForExit(generousBound, 1ms);
    stopped = status && (exitCode < 0 || status->code == exitCode);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  if (way == Way::sigtstp && stopped) scene.session->sendSignal(SIGCONT);
  if (!stopped) return std::nullopt;
  return seconds;
}

int toolExitCode(Way way) {
  return way == Way::sigterm ? 128 + SIGTERM : way == Way::ctrlC ? 130 : -1;
}

// One way on one input: `pairs` stops of the plain reader and of the tool, alternately. Not held
// on one CPU (unlike the other benchmarks): this program polls while the program it stops runs.
bool measure(const std::string& tool, const std::string& self, Way way, Source source, int pairs) {
  quill::bench::Paired paired;
  for (int i = 0; i < pairs; ++i) {
    std::optional<double> plain;
    {
      Scene scene;
      if (startPlainReader(scene, self, source)) plain = stopSeconds(scene, way, -1);
    }
    std::optional<double> measured;
    {
      Scene scene;
      if (startTool(scene, tool, source, way))
        measured = stopSeconds(scene, way, toolExitCode(way));
    }
    if (!plain || !measured) {
      std::printf("  %s on %s: the %s did not start or did not stop\n", wayName(way),
                  sourceName(source), !measured ? "tool" : "plain reader");
      return false;
    }
    paired.baseline.push_back(*plain);
    paired.measured.push_back(*measured);
    paired.ratios.push_back(*measured / *plain);
  }
  std::string what = std::string(wayName(way)) + " on " + sourceName(source);
  std::printf("  %s:\n", what.c_str());
  quill::bench::printSeconds("plain reader:", paired.baseline, 1e3, "ms");
  quill::bench::printSeconds("tool:", paired.measured, 1e3, "ms");
  double median = quill::bench::spreadOf(paired.measured).median * 1e3;
  std::string target = "tool stop, " + what;
  return quill::bench::printTarget(target.c_str(), median, "<=", targetMilliseconds,
                                   median <= targetMilliseconds, " ms");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "plain-reader") return plainReader(argv[2]);
  int pairs = argc > 1 ? std::atoi(argv[1]) : 9;
  std::error_code noTool;
  std::error_code noSelf;
  std::string tool = fs::absolute(argc > 2 ? argv[2] : QUILLWAND_BINARY, noTool).string();
  std::string self = fs::read_symlink("/proc/self/exe", noSelf).string();
  if (noTool || noSelf || pairs < 1) {
    std::fprintf(stderr, "usage: stop_bench [pairs] [tool binary]\n");
    return 2;
  }
  std::printf("stop_bench: %s, %d pairs a way and input\n", tool.c_str(), pairs);
  TempDirectory inputs;
  hugeFilePath = inputs.path() / "huge.htm";
  if (!writeHugeFile(hugeFilePath)) {
    std::fprintf(stderr, "stop_bench: cannot write %s\n", hugeFilePath.c_str());
    return 2;
  }
  bool met = true;
  for (Way way : {Way::sigterm, Way::ctrlC, Way::sigtstp})
    for (Source source : {Source::zero, Source::hugeFile, Source::idleFifo})
      met &= measure(tool, self, way, source, pairs);
  return met ? 0 : 1;
}
