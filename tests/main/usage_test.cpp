// --help and --version: what the command line asks for, the texts, and the built tool printing
// them through pipes and on a real pseudo-terminal without touching the terminal.
#include "main/usage.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "support/child_process.h"
#include "support/run_process.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

// What the arguments ask for, as main reads them.
ReadArguments readArgs(const std::vector<const char*>& arguments) {
  // The iterator pair turns each C string into a view of its characters. The string literals live
  // for the whole program, but this vector ends with the call.
  const std::vector<std::string_view> given(arguments.begin(), arguments.end());
  return readArguments(given);
}

TEST(CommandLine, TheFirstHelpOrVersionArgumentDecides) {
  struct RequestCase {
    std::vector<const char*> arguments;  // after the program's name
    ArgumentsMeaning expected;
  };
  // The rows show which argument wins. A help or version request overrides a file name before it,
  // and of two requests the earlier decides, so "--version --help" means version. Spelling must
  // match exactly: another case, a single dash or a trailing "=" is a usage error. One file name
  // alone is accepted, two without an option are not.
  const RequestCase cases[] = {
      {{}, ArgumentsMeaning::screenTool},
      {{"--help"}, ArgumentsMeaning::help},
      {{"--version"}, ArgumentsMeaning::version},
      {{"page.htm", "--help"}, ArgumentsMeaning::help},
      {{"--version", "--help"}, ArgumentsMeaning::version},
      {{"-h"}, ArgumentsMeaning::help},
      {{"--HELP"}, ArgumentsMeaning::usageError},
      {{"--help="}, ArgumentsMeaning::usageError},
      {{"-version"}, ArgumentsMeaning::usageError},
      {{"page.htm"}, ArgumentsMeaning::files},
      {{"page.htm", "small.htm"}, ArgumentsMeaning::usageError},
  };
  for (const RequestCase& c : cases)
    EXPECT_EQ(readArgs(c.arguments).meaning, c.expected) << ::testing::PrintToString(c.arguments);
}

TEST(CommandLine, SafeAnywhereAmongTheArgumentsAsksForTheSafeRules) {
  struct SafeCase {
    std::vector<const char*> arguments;
    bool safe;
  };
  // Position and repetition make no difference, while a near miss in spelling leaves the option
  // off. Only options.safe is compared here, so a row says nothing about the meaning the same
  // arguments get.
  const SafeCase cases[] = {
      {{}, false},
      {{"--safe"}, true},
      {{"page.htm", "--safe"}, true},
      {{"--safe", "--safe"}, true},
      {{"--SAFE"}, false},
      {{"-safe"}, false},
      {{"--safe="}, false},
  };
  for (const SafeCase& c : cases)
    EXPECT_EQ(readArgs(c.arguments).options.safe, c.safe) << ::testing::PrintToString(c.arguments);
}

TEST(CommandLine, TheVersionIsTheProjectsOwn) {
  // Adjacent literals are joined at compile time, so QUILL_PACKAGE_VERSION has to expand to a
  // string literal, not a bare number.
  EXPECT_EQ(requestText(CommandLineRequest::version), "quillwand " QUILL_PACKAGE_VERSION "\n");
  EXPECT_EQ(requestText(CommandLineRequest::run), "");
}

TEST(CommandLine, TheUsageNamesTheModesPromptsScriptingExitCodesAndManual) {
  std::string help(requestText(CommandLineRequest::help));
  for (const char* part :
       {"Usage: quillwand [--safe] ", "quillwand [OPTION]... INPUT...",
        "quillwand --help | -h | --version\n", "-o FILE", "-o DIR", "-r ", "-i ", "-v ", "-j N",
        "--safe ", "2 a usage error", "Which HTML file?", "do you want to call it?",
        "printf 'page.htm\\rsmall.htm\\r' | quillwand > log.txt", "Exit codes: 0 finished",
        "130 Ctrl-C", "128 + N", "--safe keeps every page looking", "man quillwand\n"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  // Plain text for an 80-column terminal or a pipe: no control bytes but the line ends.
  std::istringstream lines(help);
  // getline removes each "\n", so the byte check below sees only what lies between line ends, and
  // a tab or "\r" would fail it. Without the cast, a byte from 128 up would be negative where char
  // is signed and would fail as well.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 32u) << line;
  }
  // getline also accepts a last line that has no newline, so the loop above can't notice a missing
  // one.
  EXPECT_EQ(help.back(), '\n');
}

// Where the tool's standard input and output go for one run.
enum class Stream { terminal, file, deviceFull };

// The starting values match no successful run. fileBytes is filled only when output goes to
// Stream::file and otherwise stays empty.
struct ToolRun {
  std::string terminalBytes;  // what the tool wrote to the pseudo-terminal
  std::string fileBytes;      // what it wrote to its output file
  int exitCode = -1;
  bool terminalSettingsKept = false;
};

// Reads the terminal's output up to `marker`, which the test itself writes once the tool has
// ended: everything before it came from the tool.
std::string terminalBytesUpTo(int master, const std::string& marker) {
  // Bytes gather across reads and the whole string is searched each time, because one read may end
  // in the middle of the marker.
  std::string bytes;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (bytes.find(marker) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no marker");
    pollfd in{master, POLLIN, 0};
    // The 100 ms limit brings the loop back to its deadline check even when nothing arrives. A
    // timeout and an interrupted poll both just try again.
    if (poll(&in, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t count = read(master, buffer, sizeof buffer);
    if (count > 0) bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes.substr(0, bytes.find(marker));
}

// Runs the built tool in `dir` with `arguments`, its controlling terminal a fresh
// pseudo-terminal that also carries standard error, and standard input and output as asked: a
// redirected input types the names page.htm and small.htm.
ToolRun runTool(const TempDirectory& dir, const std::vector<std::string>& arguments, Stream input,
                Stream output) {
  // "\r" stands for the Enter key after each name. The file is written for every run but is read
  // only when input is Stream::file.
  dir.write("typed", "page.htm\rsmall.htm\r");
  std::string outPath = (dir.path() / "out").string();
  ChildOptions options;
  options.command = {QUILLWAND_BINARY};
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  options.workingDirectory = dir.path();
  options.input =
      input == Stream::terminal ? ChildStream::terminal() : ChildStream::file(dir.path() / "typed");
  // On Linux, opening /dev/full succeeds and each write to it fails with "no space left", which
  // gives the tool an output error on demand.
  options.output = output == Stream::terminal ? ChildStream::terminal()
                   : output == Stream::file   ? ChildStream::file(outPath)
                                              : ChildStream::file("/dev/full");
  options.error = ChildStream::terminal();
  // The same settings start the terminal and serve as the reference for the comparison after the
  // run.
  const termios before = newTerminalSettings();
  options.terminal = ChildTerminal{.settings = before};
  ChildProcess child = startChild(options);
  const pid_t pid = child.pid;
  const int master = child.master;
  const int slave = child.slave;
  ToolRun run;
  int status = 0;
  // Nothing reads the master until the tool has ended, so what a run writes to the terminal has to
  // fit in the pseudo-terminal's buffer.
  waitpid(pid, &status, 0);
  run.exitCode = childEndOf(status).exitCode;
  // The marker holds no newline, so output processing passes it through unchanged and the search
  // finds it byte for byte. Written to the slave after the tool's exit, it queues behind
  // everything the tool wrote there.
  const std::string marker = "<the test's end marker>";
  if (write(slave, marker.data(), marker.size()) != static_cast<ssize_t>(marker.size()))
    throw std::runtime_error("marker");
  run.terminalBytes = terminalBytesUpTo(master, marker);
  // The settings are read through the slave, so this has to come before the closes below.
  termios after{};
  tcgetattr(slave, &after);
  run.terminalSettingsKept = sameSettings(before, after);
  close(slave);
  close(master);
  if (output == Stream::file) run.fileBytes = dir.read("out");
  return run;
}

// The terminal's output processing turns each "\n" into "\r\n".
std::string asTerminalShowsIt(std::string_view text) {
  // For example, "a\nb\n" becomes "a\r\nb\r\n".
  std::string bytes;
  for (char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return bytes;
}

struct FlagCase {
  const char* flag;
  CommandLineRequest request;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the flag in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.flag; }

class ToolFlag : public ::testing::TestWithParam<FlagCase> {};

TEST_P(ToolFlag, PrintsItsTextOnTheTerminalAndNothingElse) {
  TempDirectory dir;
  ToolRun run = runTool(dir, {GetParam().flag}, Stream::terminal, Stream::terminal);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.terminalBytes, asTerminalShowsIt(requestText(GetParam().request)));
  EXPECT_EQ(run.terminalBytes.find('\x1b'), std::string::npos);
  EXPECT_TRUE(run.terminalSettingsKept);
}

TEST_P(ToolFlag, PrintsToRedirectedOutputNotTheTerminal) {
  TempDirectory dir;
  ToolRun run = runTool(dir, {GetParam().flag}, Stream::terminal, Stream::file);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.fileBytes, requestText(GetParam().request));
  EXPECT_EQ(run.terminalBytes, "");
  EXPECT_TRUE(run.terminalSettingsKept);
}

// The typed input names page.htm and small.htm, and page.htm exists. Had the prompts run,
// small.htm would be there, so its absence shows that the flag won over both the file argument and
// the waiting input.
TEST_P(ToolFlag, BothRedirectedPrintsAndCompressesNothing) {
  TempDirectory dir;
  dir.write("page.htm", "a  b\r\n");
  ToolRun run = runTool(dir, {"page.htm", GetParam().flag}, Stream::file, Stream::file);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.fileBytes, requestText(GetParam().request));
  EXPECT_EQ(run.terminalBytes, "");
  EXPECT_FALSE(dir.exists("small.htm"));
}

// Standard error is the terminal in these runs, so the empty terminalBytes also means that the
// failure is reported by the exit code alone.
TEST_P(ToolFlag, ATextThatCannotBeWrittenEndsWithOne) {
  TempDirectory dir;
  ToolRun run = runTool(dir, {GetParam().flag}, Stream::terminal, Stream::deviceFull);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.terminalBytes, "");
}

INSTANTIATE_TEST_SUITE_P(HelpAndVersion, ToolFlag,
                         ::testing::Values(FlagCase{"--help", CommandLineRequest::help},
                                           FlagCase{"--version", CommandLineRequest::version}),
                         [](const ::testing::TestParamInfo<FlagCase>& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // flag's own text with its dashes can't serve as the suffix.
                           return info.param.request == CommandLineRequest::help ? "Help"
                                                                                 : "Version";
                         });

TEST(ToolArguments, WithNoFileArgumentTheScreenToolRunsAsTyped) {
  TempDirectory dir;
  dir.write("page.htm", "a  b\r\n");
  ToolRun run = runTool(dir, {}, Stream::file, Stream::file);
  EXPECT_EQ(run.exitCode, 0) << run.fileBytes;
  EXPECT_EQ(dir.read("small.htm"), "a b");
  // rfind with position 0 can match only at the very start, which makes this a prefix test: the
  // transcript has to open with the note. Its "\r\n" is the tool's own, as no terminal processes a
  // file.
  EXPECT_EQ(run.fileBytes.rfind("* Note: primary source file will not be deleted.\r\n", 0), 0u)
      << run.fileBytes;
  EXPECT_EQ(run.terminalBytes, "");
}

TEST(ToolArguments, AnUnknownOptionIsAUsageErrorAndNoScreenIsShown) {
  TempDirectory dir;
  dir.write("page.htm", "a  b\r\n");
  ToolRun run = runTool(dir, {"--verbose"}, Stream::file, Stream::file);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.fileBytes, "");
  // Standard error is the terminal here: the one line and the hint, and no screen.
  EXPECT_EQ(run.terminalBytes,
            "quillwand: unknown option '--verbose'\r\nTry 'quillwand --help'.\r\n");
  // The typed names were waiting on standard input here too, so a run that went on to the prompts
  // would have left this file behind.
  EXPECT_FALSE(dir.exists("small.htm"));
}

}  // namespace
}  // namespace quill::testing
