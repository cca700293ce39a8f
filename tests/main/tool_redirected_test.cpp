// The whole tool with standard input and output redirected: the exact bytes it writes, the files it
// leaves and its exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/equal_names_cases.h"
#include "support/fifo_writer.h"
#include "support/irregular_entries.h"
#include "support/run_process.h"
#include "support/tool_screens.h"

namespace quill::testing {
namespace {

const std::string crlf = "\r\n";

std::string introUpToFirstPrompt() { return printedUpToPrompt(introLines); }

std::string intro(const std::string& typedInput, const std::string& typedOutput) {
  return introUpToFirstPrompt() + typedInput + crlf + printedUpToPrompt(outputNameLines) +
         typedOutput + crlf;
}

std::string credits() { return printedLines(creditLines); }

// "Finished." starts at output column 1 (locate moves only the screen), so five blanks reach 15.
std::string summary(const std::string& outputName, const std::string& removed,
                    const std::string& percent) {
  std::string bytes = "\aFinished.     ";
  bytes += outputName + crlf;
  bytes += " " + removed + " Redundant lines and spaces removed." + crlf;
  bytes += "Your file was reduced by " + percent + " %." + crlf;
  return bytes;
}

std::string unrecoverable(int number) {
  return "Unrecoverable error-- " + std::to_string(number) + " " + crlf + credits();
}

// Whether a run's output ends on the unrecoverable screen of error `number`.
::testing::AssertionResult endsOnTheUnrecoverableScreen(const ProcessResult& run, int number) {
  const std::string tail = unrecoverable(number);
  const std::string& output = run.standardOutput;
  if (output.size() < tail.size())
    return ::testing::AssertionFailure() << "the output is shorter than the unrecoverable screen: "
                                         << ::testing::PrintToString(output);
  const std::string end = output.substr(output.size() - tail.size());
  if (end != tail)
    return ::testing::AssertionFailure() << "the output ends in " << ::testing::PrintToString(end)
                                         << "\ninstead of " << ::testing::PrintToString(tail);
  return ::testing::AssertionSuccess();
}

std::string notFoundMenu(const std::string& answer) {
  return printedUpToPrompt(notFoundLines) + answer + crlf;
}

std::string reentry(const std::string& typedName) {
  return printedUpToPrompt(reentryLines) + typedName + crlf;
}

ProcessResult runTool(const TempDirectory& dir, const std::string& typed) {
  return runProcess(QUILLWAND_BINARY, typed, dir.path());
}

// A whole run: the files before it, the keys typed, and the exit code, the transcript on standard
// output and the files it leaves.
struct RunCase {
  const char* name;
  std::map<std::string, std::string> before;
  std::string typed;
  int exitCode;
  std::string (*transcript)();                              // null: not compared
  std::map<std::string, std::optional<std::string>> after;  // nullopt: no such file
};

// Each case prints as its name, so that listings of the tests read the same on every run.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class ToolRedirectedRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ToolRedirectedRun, EndsAsTyped) {
  const RunCase& c = GetParam();
  TempDirectory dir;
  for (const auto& [path, bytes] : c.before) dir.write(path, bytes);
  ProcessResult run = runTool(dir, c.typed);
  EXPECT_EQ(run.exitCode, c.exitCode);
  if (c.transcript != nullptr) {
    EXPECT_EQ(run.standardOutput, c.transcript());
  }
  for (const auto& [path, bytes] : c.after) {
    if (bytes) {
      EXPECT_TRUE(dir.exists(path)) << path;
      EXPECT_EQ(dir.read(path), *bytes) << path;
    } else {
      EXPECT_FALSE(dir.exists(path)) << path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolRedirectedRun,
    ::testing::Values(
        // 23 bytes, 5 removed: 500 / 23 = 21.7 rounds to 22.
        RunCase{"CompressesAndReportsTheSummary",
                {{"page.htm", "<p>a  b</p>\r\n<p>c</p>\r\n"}},
                "page.htm\rsmall.htm\r",
                0,
                [] {
                  return intro("page.htm", "small.htm") + summary("small.htm", "5", "22") +
                         credits();
                },
                {{"small.htm", "<p>a b</p><p>c</p>"}, {"page.htm", "<p>a  b</p>\r\n<p>c</p>\r\n"}}},
        // 4 bytes, 2 removed: exactly 50.
        RunCase{"EqualNamesRenameTheInputToOld",
                {{"page.htm", "x\r\ny"}},
                "page.htm\rpage.htm\r",
                0,
                [] {
                  return intro("page.htm", "page.htm") + summary("page.htm", "2", "50") + credits();
                },
                {{"page.old", "x\r\ny"}, {"page.htm", "xy"}}},
        RunCase{"ThreeByteEqualNamesRenameToOld",
                {{"abc", "12345678"}},
                "abc\rabc\r",
                0,
                nullptr,
                {{"old", "12345678"}, {"abc", "12345678"}}},
        // What the guide tells a user: names are cut to 8.3 on the host, also the "old" name,
        // while the result takes the host name the input had.
        RunCase{
            "EqualLongNamesLeaveInputAsCutOldName",
            {{"index.html", "<p>\r\n</p>"}},
            "index.html\rindex.html\r",
            0,
            nullptr,
            {{"index.hol", "<p>\r\n</p>"}, {"index.html", "<p></p>"}, {"index.htm", std::nullopt}}},
        // The original keeps its "old" name when the run fails after the rename.
        RunCase{"EqualNamesOfEmptyFileKeepTheOldName",
                {{"empty.htm", ""}},
                "empty.htm\rempty.htm\r",
                1,
                [] { return intro("empty.htm", "empty.htm") + unrecoverable(62); },
                {{"empty.old", ""}}},
        // An existing long host name with an extension, typed exactly, is read.
        // 29 bytes, 7 removed: 700 / 29 = 24.1 rounds to 24.
        RunCase{"CompressesAFileWithALongHostName",
                {{"portfolio.html", "<ul>\r\n  <li>one</li>\r\n</ul>\r\n"}},
                "portfolio.html\rsmall.htm\r",
                0,
                [] {
                  return intro("portfolio.html", "small.htm") + summary("small.htm", "7", "24") +
                         credits();
                },
                {{"small.htm", "<ul> <li>one</li></ul>"},
                 {"portfolio.html", "<ul>\r\n  <li>one</li>\r\n</ul>\r\n"}}},
        RunCase{"MissingInputThenACorrectName",
                {{"page.htm", "a\nb"}},
                "missing.htm\rout.htm\r a \rpage.htm\r",
                0,
                [] {
                  return intro("missing.htm", "out.htm") + notFoundMenu(" a ") +
                         reentry("page.htm") + summary("out.htm", "1", "33") + credits();
                },
                {{"out.htm", "ab"}}},
        RunCase{"MissingInputAgainAndAgainThenQuit",
                {},
                "gone.htm\rout.htm\rA\rstill.htm\rb\r",
                1,
                [] {
                  return intro("gone.htm", "out.htm") + notFoundMenu("A") + reentry("still.htm") +
                         notFoundMenu("b") + credits();
                },
                {}},
        RunCase{"MissingEqualNamesComeBackToTheMenu",
                {},
                "gone.htm\rgone.htm\ra\rfree.htm\r\r",
                1,
                [] {
                  return intro("gone.htm", "gone.htm") + notFoundMenu("a") + reentry("free.htm") +
                         notFoundMenu("") + credits();
                },
                {{"free.htm", std::nullopt}}},
        RunCase{"RefusesItsOwnStdoutLogAsTheOutput",
                {{"page.htm", "<p>a</p>\r\n"}},
                "page.htm\r/dev/stdout\r",
                1,
                [] { return intro("page.htm", "/dev/stdout") + unrecoverable(55); },
                {}},
        RunCase{"EmptyInputEndsUnrecoverable",
                {{"in.htm", ""}, {"out.htm", "old contents"}},
                "in.htm\rout.htm\r",
                1,
                [] { return intro("in.htm", "out.htm") + unrecoverable(62); },
                {{"out.htm", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that ends on the unrecoverable screen: the names typed and the error shown.
struct UnrecoverableCase {
  const char* name;
  std::string typed;
  int error;
};

// Each case ends on the unrecoverable screen; the files are as they were before the run.
void PrintTo(const UnrecoverableCase& c, std::ostream* out) { *out << c.name; }

class ToolUnrecoverable : public ::testing::TestWithParam<UnrecoverableCase> {};

TEST_P(ToolUnrecoverable, KeepsTheFiles) {
  const UnrecoverableCase& c = GetParam();
  TempDirectory dir;
  dir.write("page.htm", "keep me");
  dir.write("ab", "two");
  dir.write("taken.htm", "in");
  dir.write("taken.old", "old");
  dir.write("portfolio.html", "long");
  ProcessResult run = runTool(dir, c.typed);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(endsOnTheUnrecoverableScreen(run, c.error));
  EXPECT_EQ(dir.read("page.htm"), "keep me");
  EXPECT_EQ(dir.read("ab"), "two");
  EXPECT_EQ(dir.read("taken.htm"), "in");
  EXPECT_EQ(dir.read("taken.old"), "old");
  EXPECT_EQ(dir.read("portfolio.html"), "long");
  EXPECT_FALSE(dir.exists("portfolio.hold"));
  EXPECT_FALSE(dir.exists("new.min.html"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolUnrecoverable,
    ::testing::Values(UnrecoverableCase{"TwoByteEqualNames", "ab\rab\r", 5},
                      UnrecoverableCase{"EmptyEqualNames", "\r\r", 5},
                      UnrecoverableCase{"NameDifferingInCaseOnly", "page.htm\rPAGE.HTM\r", 55},
                      UnrecoverableCase{"SameFileByAnotherPath", "page.htm\r.\\page.htm\r", 55},
                      UnrecoverableCase{"OldNameTaken", "taken.htm\rtaken.htm\r", 58},
                      UnrecoverableCase{"BadOutputName", "page.htm\rbad|name\r", 64},
                      UnrecoverableCase{"NewLongOutputName", "page.htm\rnew.min.html\r", 64},
                      UnrecoverableCase{"LongNameWithoutAnOldName",
                                        "portfolio.html\rportfolio.html\r", 64}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolRedirected, EndOfInputInsideTheTrapRoutineIsAFatalReport) {
  TempDirectory dir;
  ProcessResult run = runTool(dir, "gone.htm\rout.htm\r");
  EXPECT_EQ(run.exitCode, 1);
  std::string expectedStart = intro("gone.htm", "out.htm") +
                              notFoundMenu("").substr(0, notFoundMenu("").size() - 2) + crlf +
                              "Input past end of file in line 0 of module QUIL2    at address ";
  ASSERT_GE(run.standardOutput.size(), expectedStart.size() + 11);
  EXPECT_EQ(run.standardOutput.substr(0, expectedStart.size()), expectedStart);
  std::string address = run.standardOutput.substr(expectedStart.size());
  EXPECT_EQ(address.size(), 11u);
  EXPECT_EQ(address[4], ':');
  EXPECT_EQ(address.substr(9), crlf);
}

// Filter endings through the whole tool: output bytes, the summary figures, the exit code.
struct FilterCase {
  const char* name;
  std::string input;
  std::string output;
  std::string removed;
  std::string percent;
};

void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class ToolFilterEndings : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ToolFilterEndings, FinishesWithTheSummary) {
  const FilterCase& c = GetParam();
  TempDirectory dir;
  dir.write("in.htm", c.input);
  ProcessResult run = runTool(dir, "in.htm\rout.htm\r");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(dir.read("out.htm"), c.output);
  EXPECT_EQ(run.standardOutput,
            intro("in.htm", "out.htm") + summary("out.htm", c.removed, c.percent) + credits());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolFilterEndings,
    ::testing::Values(
        // A blank run at the very end is compressed like any other.
        FilterCase{"TrailingBlankRun", "a \r\n", "a ", "2", "50"},
        FilterCase{"TrailingBlank", "ab ", "ab ", "0", "0"},
        // Ctrl-Z ends the data: what follows is not read but counts in the size.
        FilterCase{"CtrlZOutsideARun",
                   std::string("ab\x1a"
                               "cd"),
                   "ab", "0", "60"},
        FilterCase{"CtrlZInsideARun",
                   std::string("a \x1a"
                               "zz"),
                   "a ", "0", "60"},
        FilterCase{"OneByteLost", "1234567\n", "1234567", "1", "12"},
        FilterCase{"ThreeBytesLost", "12345\r\n\n", "12345", "3", "38"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolRedirected, ALongOutputNameMovesToTheNextLine) {
  TempDirectory dir;
  std::string deep = "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/ffffffff/ggggggg";
  std::filesystem::create_directories(dir.path() / deep);
  dir.write("in.htm", "xy");
  std::string name = deep + "/h.htm";  // 67 bytes: more than the 66 columns from 15 to 80
  ASSERT_EQ(name.size(), 67u);
  ProcessResult run = runTool(dir, "in.htm\r" + name + "\r");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(dir.read(name), "xy");
  EXPECT_NE(run.standardOutput.find("Finished.     " + crlf + name + crlf), std::string::npos);
}

// Both directory names have the 8.3 form WEBSITES.202: typed exactly, each names its own.
TEST(ToolRedirected, ALongDirectoryNameTypedExactlyIsTheOneUsed) {
  TempDirectory dir;
  std::filesystem::create_directories(dir.path() / "D" / "websites2024");
  std::filesystem::create_directories(dir.path() / "D" / "websites2025");
  dir.write("D/websites2024/index.html", "<p>2024</p>\r\n");
  dir.write("D/websites2024/min.htm", "keep");
  dir.write("D/websites2025/index.html", "<p>2025</p>\r\n");
  ProcessResult run = runTool(dir, "D/websites2025/index.html\rD/websites2025/min.htm\r");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(dir.read("D/websites2025/min.htm"), "<p>2025</p>");
  EXPECT_EQ(dir.read("D/websites2024/min.htm"), "keep");
  EXPECT_EQ(dir.read("D/websites2024/index.html"), "<p>2024</p>\r\n");

  // In their shared 8.3 form the two directories name neither: 76, and nothing is written.
  run = runTool(dir, "D/websites.202/index.html\rD/websites2025/new.htm\r");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.standardOutput.find(unrecoverable(76)), std::string::npos);
  EXPECT_FALSE(dir.exists("D/websites2025/new.htm"));
  run = runTool(dir, "D/websites2025/index.html\rD/websites.202/min.htm\r");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.standardOutput.find(unrecoverable(76)), std::string::npos);
  EXPECT_EQ(dir.read("D/websites2024/min.htm"), "keep");
}

// A FIFO is read until its writer closes it, and its length is the bytes that came through.
TEST(ToolRedirected, ReadsAFifoWhoseWriterIsThereFirstOrComesLater) {
  const std::string page = "<p>a  b</p>\r\n<p>c</p>\r\n";
  for (bool writerFirst : {true, false}) {
    SCOPED_TRACE(writerFirst ? "the writer is there first" : "the writer comes later");
    TempDirectory dir;
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.htm").c_str(), 0600), 0);
    ProcessResult run;
    {
      FifoWriter writer((dir.path() / "pipe.htm").string(), page, writerFirst,
                        std::chrono::milliseconds(writerFirst ? 0 : 200));
      run = runTool(dir, "pipe.htm\rsmall.htm\r");
    }
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(dir.read("small.htm"), "<p>a b</p><p>c</p>");
    EXPECT_EQ(run.standardOutput,
              intro("pipe.htm", "small.htm") + summary("small.htm", "5", "22") + credits());
  }
}

// A FIFO page of many blocks, whose first writer hands over to a second and whose writers stay idle
// a while: every byte comes through, its Ctrl-Z is data, and the summary counts what came. Written
// into a FIFO, the output is the same bytes but for the Ctrl-Z, which a stream drops.
TEST(ToolRedirected, MovesAFifoPageInBlocksWhileItsWritersComeAndGo) {
  std::string half;
  for (int i = 0; i < 1000; ++i) half += "<p>a  b</p>\r\n";
  const std::string handOver = "x\x1Ay\r\n";
  std::string filtered;
  for (int i = 0; i < 1000; ++i) filtered += "<p>a b</p>";
  const std::string kept = filtered + "x\x1Ay" + filtered;
  for (bool outputFifo : {false, true}) {
    SCOPED_TRACE(outputFifo ? "into a FIFO" : "into a file");
    TempDirectory dir;
    const std::string input = (dir.path() / "pipe.htm").string();
    const std::string output = (dir.path() / "small.htm").string();
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    if (outputFifo) {
      ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);
    }
    std::thread writers([&] {
      auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
      auto put = [](int fd, const std::string& bytes) {
        return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      };
      int first = ::open(input.c_str(), O_WRONLY);  // waits for the tool
      bool ok = first >= 0 && put(first, half);
      pause();
      int second = ::open(input.c_str(), O_WRONLY);
      ::close(first);
      ok = ok && second >= 0 && put(second, handOver);
      pause();
      ok = ok && put(second, half);
      ::close(second);
      EXPECT_TRUE(ok);
    });
    std::string received;
    std::thread reader([&] {
      if (!outputFifo) return;
      int fd = ::open(output.c_str(), O_RDONLY);
      char block[4096];
      for (ssize_t count; fd >= 0 && (count = ::read(fd, block, sizeof block)) > 0;)
        received.append(block, static_cast<std::size_t>(count));
      if (fd >= 0) ::close(fd);
    });
    ProcessResult run = runTool(dir, "pipe.htm\rsmall.htm\r");
    writers.join();
    reader.join();
    EXPECT_EQ(run.exitCode, 0);
    if (outputFifo) {
      EXPECT_EQ(received, filtered + "xy" + filtered);
    } else {
      EXPECT_EQ(dir.read("small.htm"), kept);
    }
    // 26,006 bytes came, 6,002 removed; the output took 20,004 bytes, or 20,003 without the
    // Ctrl-Z: 23 % either way.
    EXPECT_EQ(run.standardOutput,
              intro("pipe.htm", "small.htm") + summary("small.htm", "6002", "23") + credits());
  }
}

// /proc/self/status will not seek to its end: its length is what it delivered, so the
// reduction is the bytes removed over the bytes read.
TEST(ToolRedirected, ReportsTheReductionOfAProcFile) {
  if (!std::filesystem::exists("/proc/self/status")) GTEST_SKIP() << "no /proc here";
  TempDirectory dir;
  ProcessResult run = runTool(dir, "/proc/self/status\rstatus.htm\r");
  EXPECT_EQ(run.exitCode, 0) << run.standardOutput;
  std::smatch figures;
  ASSERT_TRUE(std::regex_search(run.standardOutput, figures,
                                std::regex(" ([0-9]+) Redundant lines and spaces removed\\.\r\n"
                                           "Your file was reduced by ([0-9]+) %")))
      << run.standardOutput;
  double removed = std::stod(figures[1].str());
  double written = static_cast<double>(dir.read("status.htm").size());
  ASSERT_GT(removed, 0);
  EXPECT_EQ(std::stoi(figures[2].str()),
            static_cast<int>(std::nearbyint(removed * 100 / (removed + written))));
}

// Standard output redirected to a file: /dev/stdout typed as the output is that file.
// Equal names of a directory: nothing is renamed, and the run ends with 75.
TEST(ToolRedirected, EqualNamesOfADirectoryRenameNothing) {
  TempDirectory dir;
  std::filesystem::create_directory(dir.path() / "web");
  dir.write("web/index.htm", "inside");
  ProcessResult run = runTool(dir, "web\rweb\r");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.standardOutput, intro("web", "web") + unrecoverable(75));
  EXPECT_EQ(dir.read("web/index.htm"), "inside");
  EXPECT_FALSE(dir.exists("old"));
}

// Every entry under a directory with what it holds: equal snapshots mean nothing moved.
std::map<std::string, std::string> snapshot(const TempDirectory& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    std::string name = std::filesystem::relative(entry.path(), dir.path()).string();
    entries[name] = entry.is_directory() ? "<directory>" : dir.read(name);
  }
  return entries;
}

// Equal names beside a neighbour that a lookup of the name would find once the input has its
// "old" name: the result goes where the input was, and the neighbour keeps its bytes.
class ToolEqualNamesNeighbour : public ::testing::TestWithParam<EqualNamesCase> {};

TEST_P(ToolEqualNamesNeighbour, WritesInPlace) {
  const EqualNamesCase& c = GetParam();
  TempDirectory dir;
  dir.write(c.typed, equalNamesInput);
  dir.write(c.neighbour, neighbourBytes);
  ProcessResult run = runTool(dir, c.typed + "\r" + c.typed + "\r");
  EXPECT_EQ(run.exitCode, 0);
  // 23 bytes, 5 removed: 500 / 23 = 21.7 rounds to 22.
  EXPECT_EQ(run.standardOutput, intro(c.typed, c.typed) + summary(c.typed, "5", "22") + credits());
  const std::map<std::string, std::string> expected = {
      {c.typed, equalNamesResult}, {c.renamedAs, equalNamesInput}, {c.neighbour, neighbourBytes}};
  EXPECT_EQ(snapshot(dir), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolEqualNamesNeighbour, ::testing::ValuesIn(equalNamesCases),
                         [](const auto& info) { return std::string(info.param.rung); });

// An entry that is no regular file, typed as both names.
struct SpecialEntryCase {
  const char* kind;
  const char* name;
  const char* oldName;
  std::string (*make)(const std::filesystem::path&);
  std::filesystem::file_type type;
};
void PrintTo(const SpecialEntryCase& c, std::ostream* out) { *out << c.kind; }

// Equal names of a FIFO, a socket or a device node: nothing is renamed, and the run ends with 75.
class ToolEqualNamesOfASpecialEntry : public ::testing::TestWithParam<SpecialEntryCase> {};

TEST_P(ToolEqualNamesOfASpecialEntry, RenamesNothing) {
  const SpecialEntryCase& c = GetParam();
  namespace fs = std::filesystem;
  TempDirectory dir;
  if (std::string refused = c.make(dir.path() / c.name); !refused.empty()) GTEST_SKIP() << refused;
  ProcessOptions options{std::string(c.name) + "\r" + c.name + "\r"};
  options.deadline = std::chrono::seconds(60);  // a FIFO moved to the "old" name waits for a writer
  ProcessResult run = runProcess(QUILLWAND_BINARY, dir.path(), options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.standardOutput, intro(c.name, c.name) + unrecoverable(75));
  EXPECT_EQ(fs::symlink_status(dir.path() / c.name).type(), c.type);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / c.oldName)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolEqualNamesOfASpecialEntry,
    ::testing::Values(SpecialEntryCase{"Fifo", "pipe.htm", "pipe.old", makeFifo,
                                       std::filesystem::file_type::fifo},
                      SpecialEntryCase{"Socket", "sock.htm", "sock.old", makeSocket,
                                       std::filesystem::file_type::socket},
                      SpecialEntryCase{"DeviceNode", "nul.dev", "nul.old", makeNullDevice,
                                       std::filesystem::file_type::character}),
    [](const auto& info) { return std::string(info.param.kind); });

// Names that end in a separator name directories, and a folder under the "old" name is a name
// that exists: the run ends on the unrecoverable screen and no entry is made, moved or changed.
class ToolDirectoryNames : public ::testing::TestWithParam<UnrecoverableCase> {};

TEST_P(ToolDirectoryNames, EndUnrecoverable) {
  const UnrecoverableCase& c = GetParam();
  TempDirectory dir;
  dir.write("page.htm", "keep me");
  std::filesystem::create_directory(dir.path() / "sub");
  dir.write("sub/inside.htm", "sub");
  std::filesystem::create_directory(dir.path() / "page.old");
  dir.write("page.old/inside.htm", "old");
  std::map<std::string, std::string> before = snapshot(dir);
  ProcessResult run = runTool(dir, c.typed);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(endsOnTheUnrecoverableScreen(run, c.error));
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolDirectoryNames,
    ::testing::Values(UnrecoverableCase{"OutputNewDirectory", "page.htm\rnewdir/\r", 76},
                      UnrecoverableCase{"OutputExistingDirectory", "page.htm\rsub\\\r", 75},
                      UnrecoverableCase{"InputFileWithASeparator", "page.htm/\rout.htm\r", 76},
                      UnrecoverableCase{"EqualNamesWithASeparator", "page.htm/\rpage.htm/\r", 76},
                      UnrecoverableCase{"OldNameIsADirectory", "page.htm\rpage.htm\r", 58}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether another open file holds a lock on `path` that keeps a reader out.
bool heldForWriting(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Two runs on one output: the second, started while the first waits on an idle FIFO with its
// output open, neither writes nor renames the file the first holds, nor reads it.
TEST(ToolRedirected, ASecondRunLeavesTheFileTheFirstIsWritingAlone) {
  TempDirectory first;
  TempDirectory second;
  first.write("out.htm", "previous");
  second.write("page.htm", "<p>b  b</p>\r\n");
  const std::string held = (first.path() / "out.htm").string();

  std::future<ProcessResult> firstRun;
  IdleFifoWriter writer(first.path() / "pipe.htm");
  ASSERT_TRUE(writer.ready());
  firstRun = std::async(std::launch::async, [&] { return runTool(first, "pipe.htm\rout.htm\r"); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!heldForWriting(held) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(heldForWriting(held)) << "the first run never held its output";

  for (const std::string& typed :
       {"page.htm\r" + held + "\r", held + "\r" + held + "\r", held + "\rsmall.htm\r"}) {
    SCOPED_TRACE(typed);
    ProcessResult run = runTool(second, typed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(endsOnTheUnrecoverableScreen(run, 70));
    EXPECT_EQ(first.read("out.htm"), "previous");
    EXPECT_FALSE(first.exists("out.old"));
  }
  EXPECT_FALSE(second.exists("small.htm"));

  writer.finish("<p>a  a</p>\r\n");
  ProcessResult firstResult = firstRun.get();
  EXPECT_EQ(firstResult.exitCode, 0) << firstResult.standardOutput;
  EXPECT_EQ(first.read("out.htm"), "<p>a a</p>");
  EXPECT_EQ(second.read("page.htm"), "<p>b  b</p>\r\n");
}

}  // namespace
}  // namespace quill::testing
