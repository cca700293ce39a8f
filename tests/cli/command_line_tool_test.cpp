// The built tool as a command-line filter, run as a real process on real files, folders, links,
// FIFOs and pipes in a scratch folder: every option, the usage errors, the failures of single
// files, whole results under faults and signals, and -j N against -j 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/byte_rules.h"
#include "support/child_process.h"
#include "support/fifo_writer.h"

namespace quill::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, the same as an empty file. A test that
// expects no bytes must therefore check that the file exists as well.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Makes missing parent folders and replaces old contents. The stream is a temporary that closes at
// the end of its statement, so the bytes are in the file before a tool run can start.
void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// What the command line writes for `input` under the tool's own rules: a Ctrl-Z is a byte.
std::string compacted(const std::string& input) {
  return byTheByteRules(input, {.ctrlZEnds = false, .dropsCtrlZ = false}).output;
}

// Every file under `root` with its bytes, by relative path.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // Links are tested first because is_directory and is_regular_file look through a link to its
    // target, which would hide the link from the comparison.
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      // The trailing slash tells a folder from an empty file, and listing folders lets a
      // comparison notice one that was made without need.
      files[name + "/"] = "";
    } else if (entry.is_regular_file()) {
      files[name] = readFile(entry.path());
    } else {
      // A FIFO is recorded but not opened: reading it would block until some writer came along.
      files[name] = "(not a regular file)";
    }
  }
  return files;
}

// The tool works in a subfolder so that the files catching its standard output and standard error
// stay out of tree(work()), which many tests compare exactly.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "qcli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    fs::create_directory(root_ / "work");
  }
  ~Scratch() {
    std::error_code ignored;
    // Removing entries needs write permission on their folder, so the owner's rights are put back
    // first. Both calls report into an error_code, which keeps a failed cleanup from throwing out
    // of the destructor.
    fs::permissions(work(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }
  // The folder the tool runs in; the streams' files lie beside it.
  fs::path work() const { return root_ / "work"; }
  fs::path beside(const std::string& name) const { return root_ / name; }

 private:
  fs::path root_;
};

// What one run left behind. `out` stays empty when the test supplied its own descriptor for
// standard output.
struct ToolRun {
  int exitCode = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

struct ToolOptions {
  std::string standardInput;     // the bytes of standard input, through a pipe
  bool keepInputUnread = false;  // leaves them in the pipe; `unread` gives what is left
  int standardOutput = -1;       // a descriptor of the test's instead of a file
  std::chrono::seconds deadline{60};
  int openFileLimit = 0;  // the most files the tool may hold open; 0: as the test has it
};

// Starts the tool in the work folder, feeds its standard input through a pipe, polls until it ends
// or the deadline passes, and then collects its status and streams. Failure to make the pipe
// throws; a missed deadline is recorded as a test failure and the run is still returned.
ToolRun runTool(const Scratch& scratch, std::vector<std::string> arguments,
                const ToolOptions& options = {}, std::string* unread = nullptr) {
  int input[2];
  // Close-on-exec keeps the write end out of the tool. Had the tool inherited it, its own copy
  // would hold the pipe open and reading standard input would not come to an end.
  if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  ChildOptions child;
  child.command = {QUILLWAND_BINARY};
  if (options.openFileLimit > 0) {
    std::string line = "ulimit -n ";
    line += std::to_string(options.openFileLimit);
    // After `sh -c line`, the next word becomes $0 and the rest $@, so the tool's path is $0 here.
    // The quotes keep names with blanks whole, and exec keeps the same process id, so that the
    // wait and the kill below reach the tool itself.
    line += " && exec \"$0\" \"$@\"";
    child.command = {"/bin/sh", "-c", line, QUILLWAND_BINARY};
  }
  child.command.insert(child.command.end(), arguments.begin(), arguments.end());
  child.workingDirectory = scratch.work();
  child.input = ChildStream::onDescriptor(input[0]);
  child.output = options.standardOutput >= 0 ? ChildStream::onDescriptor(options.standardOutput)
                                             : ChildStream::file(scratch.beside("stdout"));
  child.error = ChildStream::file(scratch.beside("stderr"));
  // The tool may end without reading its input. Writing to the pipe would then raise SIGPIPE,
  // whose default action would end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  // The test's read end is closed right after the start, leaving it with just the write end, so a
  // tool that has gone makes the write fail instead of block.
  const pid_t pid = startChild(child).pid;
  ::close(input[0]);
  // Input can be larger than a pipe holds: 200000 bytes against 65536 by default on Linux. Writing
  // it from this thread would block before the deadline loop was reached.
  std::thread feeder([&] {
    if (options.keepInputUnread) return;
    fifo_detail::writeAll(input[1], options.standardInput);
    ::close(input[1]);
    input[1] = -1;
  });
  if (options.keepInputUnread) {
    // No reader is expected here, so larger input would block for good. Callers must keep it below
    // the pipe's capacity.
    fifo_detail::writeAll(input[1], options.standardInput);  // fits in the pipe
  }
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + options.deadline;
  // With WNOHANG the call returns 0 while the tool is still running, so the loop can look at the
  // clock between polls.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // Marks the test as failed without leaving the function, so the thread is still joined and
      // the pipe closed below.
      ADD_FAILURE() << "the tool was still running at the deadline";
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  // Must come before input[1] is looked at again: the feeder closes that descriptor and sets it to
  // -1, and the join makes the change visible here.
  feeder.join();
  // Needs keepInputUnread, since otherwise the feeder has already closed the descriptor. The
  // result has the right length but holds filler characters, so compare its size and not its text.
  if (unread != nullptr) {
    // The bytes still in the pipe: its count is the same from either end.
    int left = 0;
    ::ioctl(input[1], FIONREAD, &left);
    *unread = std::string(static_cast<std::size_t>(left), '?');
  }
  // Still open just when the input was kept unread; in the other case the feeder has closed it.
  if (input[1] >= 0) ::close(input[1]);
  ToolRun run;
  const ChildEnd end = childEndOf(status);
  run.exitCode = end.exitCode;
  run.signal = end.signal;
  if (options.standardOutput < 0) run.out = readFile(scratch.beside("stdout"));
  run.err = readFile(scratch.beside("stderr"));
  return run;
}

// 48 bytes with blank runs, tabs, CR LF pairs and a Ctrl-Z in the middle. The percentages expected
// in the recursive test depend on this exact length, so a change here changes those too.
const std::string page = "<p>  Hello,\r\n   world\t\t!</p>\r\n\r\n<div>\x1a  x</div>\n";

// --- the results ------------------------------------------------------------------------------

TEST(CommandLine, OneInputGoesToStandardOutputQuietly) {
  Scratch scratch;
  writeFile(scratch.work() / "page.html", page);
  const ToolRun run = runTool(scratch, {"page.html"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, compacted(page));
  EXPECT_EQ(run.err, "");
  // The input itself must be untouched when the result goes to standard output.
  EXPECT_EQ(readFile(scratch.work() / "page.html"), page);
}

TEST(CommandLine, StandardInputInAPipe) {
  Scratch scratch;
  std::string big;
  std::mt19937 random(7);
  // Picks one of the seven characters of the literal; the modulus leaves out its terminating null.
  // The fixed seed gives the same bytes on every run.
  for (int i = 0; i < 200000; ++i) big += " \r\n\tab<"[random() % 7];
  ToolOptions options;
  options.standardInput = big;
  const ToolRun run = runTool(scratch, {"-v", "-"}, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out == compacted(big)) << run.out.size() << " bytes";
  const uint64_t removed = big.size() - compacted(big).size();
  EXPECT_EQ(run.err, "-: " + std::to_string(removed) + " bytes removed, " +
                         std::to_string((removed * 200 / big.size() + 1) / 2) + " %\n");
}

TEST(CommandLine, CtrlZIsAPlainByteAndAnEmptyInputGivesAnEmptyOutput) {
  Scratch scratch;
  // The blank after each \x1a ends the hex escape; a letter such as b or c in its place would be
  // taken as another hex digit.
  writeFile(scratch.work() / "z.html", "a\x1a b  \x1a c");
  writeFile(scratch.work() / "empty.html", "");
  ToolRun run = runTool(scratch, {"-o", "out/", "z.html", "empty.html"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The text after the first Ctrl-Z survives, so the byte does not end the input. That one follows
  // a letter and is kept, while the second follows a blank and goes with the blank run.
  EXPECT_EQ(readFile(scratch.work() / "out/z.html"), "a\x1a b c");
  // readFile also gives an empty string for a missing file, so existence is checked on its own.
  EXPECT_TRUE(fs::exists(scratch.work() / "out/empty.html"));
  EXPECT_EQ(readFile(scratch.work() / "out/empty.html"), "");
}

TEST(CommandLine, OutputFileAndFoldersWithLongNames) {
  Scratch scratch;
  const fs::path work = scratch.work();
  const std::string longName = "my page.with.many.dots and a name far longer than eight.html";
  writeFile(work / longName, page);
  writeFile(work / "in dir" / "second page.htm", page + "x");
  fs::create_directory(work / "existing");

  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> results;  // path under work, bytes
  };
  // Three readings of the -o value: a name not yet there is a file, an existing folder takes the
  // result under the input's name, and a trailing slash asks for a folder, made along with its
  // missing parents.
  const Case cases[] = {
      {{"-o", "result file.min.html", longName}, {{"result file.min.html", compacted(page)}}},
      {{"-o", "existing", longName}, {{"existing/" + longName, compacted(page)}}},
      {{"-o", "new/deeper/", longName, "in dir/second page.htm"},
       {{"new/deeper/" + longName, compacted(page)},
        {"new/deeper/second page.htm", compacted(page + "x")}}},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(scratch, c.arguments);
    EXPECT_EQ(run.exitCode, 0) << c.arguments[1] << ": " << run.err;
    EXPECT_EQ(run.err, "");
    for (const auto& [path, bytes] : c.results) EXPECT_EQ(readFile(work / path), bytes) << path;
  }
  // An existing output is replaced whole, and keeps its permissions.
  writeFile(work / "kept.html", "old");
  // 0604 is an unlikely result of a default mode and umask, so finding it afterwards shows that
  // the mode was carried over to the new contents.
  fs::permissions(work / "kept.html", fs::perms(0604));
  EXPECT_EQ(runTool(scratch, {"-o", "kept.html", longName}).exitCode, 0);
  EXPECT_EQ(readFile(work / "kept.html"), compacted(page));
  EXPECT_EQ(fs::status(work / "kept.html").permissions(), fs::perms(0604));
}

TEST(CommandLine, RecursiveTreeTakesHtmlFilesOnlyAndFollowsNoLinks) {
  Scratch scratch;
  const fs::path site = scratch.work() / "site";
  writeFile(site / "index.html", page);
  // The extension must match in capitals too, and the blank in the name must survive.
  writeFile(site / "About Us.HTM", page + " ");
  writeFile(site / "blog/2025/first.post.html", "<b>\n\n</b>");
  writeFile(site / "style.css", "a  {\n}");
  writeFile(site / "notes.txt", "x  \n");
  // A file merely named "html" has no extension, so the walk must pass it by.
  writeFile(site / "html", "no extension");
  writeFile(scratch.work() / "outside/linked.html", "far away");
  // The target is resolved from the folder that holds the link, so it leads to work/outside, which
  // exists. If links were followed, linked.html would turn up in the result.
  fs::create_directory_symlink("../outside", site / "linked folder");
  fs::create_symlink("index.html", site / "link.html");

  ToolRun run = runTool(scratch, {"-v", "-r", "-o", "public", "site"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::map<std::string, std::string> expected = {
      {"About Us.HTM", compacted(page + " ")},
      {"blog/", ""},
      {"blog/2025/", ""},
      {"blog/2025/first.post.html", "<b></b>"},
      {"index.html", compacted(page)},
  };
  // Comparing the whole tree also proves that nothing extra was made: no copied style sheet, no
  // linked page, no unfinished file.
  EXPECT_EQ(tree(scratch.work() / "public"), expected);
  // In byte order, a line each and the total.
  const std::string index = compacted(page), about = compacted(page + " ");
  const std::size_t indexRemoved = page.size() - index.size();
  const std::size_t aboutRemoved = page.size() + 1 - about.size();
  // Worked through, index.html loses 11 of 48 bytes (23 %), About Us.HTM 11 of 49 (22 %) and the
  // post 2 of 9 (22 %). The total is 24 of 106, where 4800 / 106 is 45 and (45 + 1) / 2 gives 23.
  // Capitals sort before small letters in byte order, so About Us.HTM comes first.
  EXPECT_EQ(run.err, "site/About Us.HTM: " + std::to_string(aboutRemoved) +
                         " bytes removed, 22 %\n"
                         "site/blog/2025/first.post.html: 2 bytes removed, 22 %\n"
                         "site/index.html: " +
                         std::to_string(indexRemoved) + " bytes removed, 23 %\n" +
                         "total: " + std::to_string(indexRemoved + aboutRemoved + 2) +
                         " bytes removed, 23 %\n");

  // Results placed inside the tree are not walked again on the next run.
  run = runTool(scratch, {"-r", "-o", "site/min/", "site"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  run = runTool(scratch, {"-r", "-o", "site/min/", "site"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(site / "min/min"));
}

TEST(CommandLine, InPlaceKeepsTheModeAndReplacesEveryInput) {
  Scratch scratch;
  const fs::path work = scratch.work();
  writeFile(work / "a.html", page);
  writeFile(work / "b c.htm", page + page);
  // Two different modes, so that giving both files one fixed mode could not pass.
  fs::permissions(work / "a.html", fs::perms(0640));
  fs::permissions(work / "b c.htm", fs::perms(0751));
  const ToolRun run = runTool(scratch, {"-i", "a.html", "b c.htm"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readFile(work / "a.html"), compacted(page));
  EXPECT_EQ(readFile(work / "b c.htm"), compacted(page + page));
  EXPECT_EQ(fs::status(work / "a.html").permissions(), fs::perms(0640));
  EXPECT_EQ(fs::status(work / "b c.htm").permissions(), fs::perms(0751));
  EXPECT_EQ(tree(work).size(), 2u);  // no stray file

  // The owner and group stay too, where the process may set them (as root).
  if (::geteuid() == 0) {
    // Ids unlike those of the running process, so a replacement that was simply created by root
    // would show a different owner.
    ASSERT_EQ(::chown((work / "a.html").c_str(), 4321, 8765), 0);
    EXPECT_EQ(runTool(scratch, {"-i", "a.html"}).exitCode, 0);
    struct stat replaced {};
    ASSERT_EQ(::stat((work / "a.html").c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_uid, 4321u);
    EXPECT_EQ(replaced.st_gid, 8765u);
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
  }

  // A tree in place.
  writeFile(work / "site/x/y.html", "a \n b");
  writeFile(work / "site/x/y.txt", "a \n b");
  EXPECT_EQ(runTool(scratch, {"-r", "-i", "site"}).exitCode, 0);
  EXPECT_EQ(readFile(work / "site/x/y.html"), "a b");
  EXPECT_EQ(readFile(work / "site/x/y.txt"), "a \n b");
}

TEST(CommandLine, SetIdBitsStayOnlyWithTheOwnerAndGroupTheyWereSetFor) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  Scratch scratch;
  const fs::path work = scratch.work();
  writeFile(work / "a.html", page);
  struct Case {
    std::vector<std::string> arguments;
    std::string replaced;  // a file of 06755 owned by 4321:8765
    unsigned modeAfter;
  };
  const Case cases[] = {
      {{"-i", "a.html"}, "a.html", 06755},               // owner and group kept: the bits too
      {{"-o", "out.html", "a.html"}, "out.html", 0755},  // this process's file: no bit of another's
  };
  for (const Case& each : cases) {
    const fs::path target = work / each.replaced;
    writeFile(target, page);
    // The owner is set before the mode because changing the owner can clear the set-id bits again.
    ASSERT_EQ(::chown(target.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(target.c_str(), 06755), 0);
    const ToolRun run = runTool(scratch, each.arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    struct stat replaced {};
    ASSERT_EQ(::stat(target.c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_mode & 07777, each.modeAfter) << each.arguments[0];
  }
}

// --- usage errors and refusals ------------------------------------------------------------------

TEST(CommandLine, UsageErrorsTouchNothingAndLeaveStandardInputUnread) {
  Scratch scratch;
  writeFile(scratch.work() / "a.html", page);
  writeFile(scratch.work() / "b.html", page);
  writeFile(scratch.work() / "site/c.html", page);
  // A snapshot taken before the runs; comparing against it after each one catches new, changed and
  // removed files alike.
  const auto before = tree(scratch.work());
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  // These runs go through the real process, so they also cover errors that need a look at the
  // disk, such as one.html not being a folder.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x", "a.html"}, "unknown option '-x'"},
      {{"a.html", "b.html"}, "several INPUTs need -o DIR or -i"},
      {{"-o", "one.html", "a.html", "b.html"},
       "several INPUTs need -o DIR or -i; one.html is not a folder"},
      {{"-i", "-o", "new/", "a.html"}, "-i and -o cannot go together"},
      {{"-i", "-"}, "-i cannot replace standard input"},
      {{"-o", "new/", "-", "a.html"}, "standard input has no name to give its result in a folder"},
      {{"-r", "site"}, "-r needs -o DIR or -i"},
      {{"-j", "0", "a.html"}, "-j needs a whole number from 1 to 4096, not '0'"},
      {{"-v"}, "no INPUT named"},
  };
  for (const Case& c : cases) {
    ToolOptions options;
    options.standardInput = "<p>unread</p>";
    // The 13 bytes are put in the pipe before the tool ends, and all 13 must still be there
    // afterwards: a usage error may not consume input meant for something else.
    options.keepInputUnread = true;
    std::string unread;
    const ToolRun run = runTool(scratch, c.arguments, options, &unread);
    // 2 marks a usage error, while a run that could not handle some file ends with 1.
    EXPECT_EQ(run.exitCode, 2) << c.line;
    EXPECT_EQ(run.err, "quillwand: " + c.line + "\nTry 'quillwand --help'.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(unread.size(), options.standardInput.size()) << c.line;
    EXPECT_EQ(tree(scratch.work()), before) << c.line;
  }
}

TEST(CommandLine, HelpShowsBothModes) {
  Scratch scratch;
  // Both spellings must show the synopsis of the screen tool as well as that of the filter.
  for (const char* asked : {"-h", "--help"}) {
    const ToolRun run = runTool(scratch, {asked});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("quillwand [--safe]"), std::string::npos);
    EXPECT_NE(run.out.find("quillwand [OPTION]... INPUT..."), std::string::npos);
    EXPECT_NE(run.out.find("-j N"), std::string::npos);
  }
}

TEST(CommandLine, AnInputAsOutputOrTwoInputsForOneAreRefusedBeforeAnyWrite) {
  Scratch scratch;
  const fs::path work = scratch.work();
  writeFile(work / "a.html", page);
  writeFile(work / "one/x.html", page);
  writeFile(work / "two/x.html", page);
  fs::create_symlink("a.html", work / "soft.html");
  // A hard link is a second name for the same file, with no link to resolve. Comparing paths would
  // miss it, so the check has to rest on the identity of the file.
  fs::create_hard_link(work / "a.html", work / "hard.html");
  const auto before = tree(work);
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // With "-o one", both inputs would become one/x.html, which is itself an input, so the message
  // appears twice, once for each. With "-o out/" the two inputs merely collide with each other,
  // and one message covers the pair.
  const Case cases[] = {
      {{"-o", "a.html", "a.html"}, "quillwand: a.html: is the input a.html, not replaced\n"},
      {{"-o", "soft.html", "a.html"}, "quillwand: soft.html: is the input a.html, not replaced\n"},
      {{"-o", "hard.html", "a.html"}, "quillwand: hard.html: is the input a.html, not replaced\n"},
      {{"-o", "one", "two/x.html", "one/x.html"},
       "quillwand: one/x.html: is the input one/x.html, not replaced\n"
       "quillwand: one/x.html: is the input one/x.html, not replaced\n"},
      {{"-o", "out/", "one/x.html", "two/x.html"},
       "quillwand: out/x.html: would be the result of both one/x.html and two/x.html\n"},
      {{"-i", "a.html", "hard.html"}, "quillwand: hard.html: is the input a.html, not replaced\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(scratch, c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.err;
    EXPECT_EQ(run.err, c.err);
    // The unchanged tree also shows that out/ was not created for a run that was refused.
    EXPECT_EQ(tree(work), before) << c.err;
  }
  // Standard output on the input itself.
  const int onInput = ::open((work / "a.html").c_str(), O_WRONLY | O_APPEND);
  ToolOptions options;
  options.standardOutput = onInput;
  const ToolRun run = runTool(scratch, {"a.html"}, options);
  ::close(onInput);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "quillwand: standard output: is the input a.html, not replaced\n");
  EXPECT_EQ(tree(work), before);
}

// --- failures of single files -------------------------------------------------------------------

TEST(CommandLine, AFileThatFailsIsReportedWithTheHostsReasonAndTheOthersGoOn) {
  Scratch scratch;
  const fs::path work = scratch.work();
  writeFile(work / "a.html", page);
  writeFile(work / "c.html", page + "c");
  // The name looks like a page, so it is the kind of entry and not the extension that has to turn
  // it down.
  fs::create_directory(work / "folder.html");
  // Unreadable even for root: the first page of the process's memory is never mapped.
  const ToolRun run = runTool(
      scratch, {"-o", "out/", "a.html", "missing.html", "/proc/self/mem", "folder.html", "c.html"});
  EXPECT_EQ(run.exitCode, 1);
  // The messages follow the order of the arguments, and c.html, named after the three failures,
  // must still be written.
  EXPECT_EQ(run.err,
            "quillwand: missing.html: No such file or directory\n"
            "quillwand: /proc/self/mem: Input/output error\n"
            "quillwand: folder.html: Is a directory\n");
  const std::map<std::string, std::string> expected = {{"a.html", compacted(page)},
                                                       {"c.html", compacted(page + "c")}};
  EXPECT_EQ(tree(work / "out"), expected);  // no partial output, no stray file
}

TEST(CommandLine, AnOutputThatIsNoRegularFileIsLeftAlone) {
  Scratch scratch;
  const fs::path work = scratch.work();
  writeFile(work / "a.html", page);
  ASSERT_EQ(::mkfifo((work / "pipe.html").c_str(), 0600), 0);
  fs::create_directory(work / "out");
  // A folder already has the name the result needs, so out/ itself is fine but this one file
  // cannot be placed.
  fs::create_directory(work / "out/a.html");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      // A rename onto /dev/null would put a regular file in the device's place (as root).
      {{"-o", "/dev/null", "a.html"}, "quillwand: /dev/null: not a regular file, not replaced\n"},
      {{"-o", "pipe.html", "a.html"}, "quillwand: pipe.html: not a regular file, not replaced\n"},
      {{"-o", "out/", "a.html"}, "quillwand: out/a.html: Is a directory\n"},
  };
  const auto before = tree(work);
  for (const Case& c : cases) {
    const ToolRun run = runTool(scratch, c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(tree(work), before) << c.err;
  }
  // Root could really replace the device, and the tree comparison does not cover /dev, so the
  // device is looked at directly.
  struct stat device {};
  ASSERT_EQ(::stat("/dev/null", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));
}

bool runningAsRoot() { return ::geteuid() == 0; }

// A small tmpfs mounted at `where` for the test's life (as root only).
class SmallMount {
 public:
  SmallMount(const fs::path& where, const char* options) : where_(where) {
    fs::create_directories(where);
    // A refused mount does not throw; it leaves mounted() false. Callers must check that first, or
    // they would write to the plain folder underneath.
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallMount() {
    // The detach works even while something still has the mount in use.
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  void makeReadOnly() {
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path where_;
  bool mounted_ = false;
};

TEST(CommandLine, AFullDiskLeavesTheOldOutputAndNoStrayFile) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  Scratch scratch;
  const fs::path work = scratch.work();
  // Declared after the scratch folder and so destroyed before it: the mount is gone by the time
  // the folder is removed.
  SmallMount disk(work / "disk", "size=256k");
  if (!disk.mounted()) GTEST_SKIP() << "tmpfs could not be mounted here";
  writeFile(work / "disk/out.html", "old result");
  // 2 MiB of a letter with nothing to remove, so the result is as large as the input and cannot
  // fit in 256 KiB.
  std::string big(2 << 20, 'x');
  writeFile(work / "big.html", big);
  writeFile(work / "small.html", page);
  // small.html comes second and succeeds just if the space taken by the failed result has been
  // given back.
  const ToolRun run = runTool(scratch, {"-o", "disk/", "big.html", "small.html"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "quillwand: disk/big.html: No space left on device\n");
  const std::map<std::string, std::string> expected = {{"out.html", "old result"},
                                                       {"small.html", compacted(page)}};
  EXPECT_EQ(tree(work / "disk"), expected);
  // The same onto an existing output, which stays as it was.
  const ToolRun again = runTool(scratch, {"-o", "disk/out.html", "big.html"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(tree(work / "disk"), expected);
}

TEST(CommandLine, InPlaceOnAReadOnlyFolderChangesNothing) {
  Scratch scratch;
  const fs::path work = scratch.work();
  // Root is not held back by permission bits, so root needs a read-only mount to be refused, while
  // a plain user gets a folder without write permission. The optional keeps the mount alive to the
  // end of the test.
  std::optional<SmallMount> readOnly;
  fs::path folder = work / "pages";
  if (runningAsRoot()) {
    readOnly.emplace(folder, "size=64k");
    if (!readOnly->mounted()) GTEST_SKIP() << "tmpfs could not be mounted here";
  } else {
    fs::create_directories(folder);
  }
  writeFile(folder / "a.html", page);
  writeFile(work / "b.html", page);
  if (readOnly) {
    // Done after a.html has been written, since nothing can be created on the mount from here on;
    // the remount keeps the files already there.
    readOnly->makeReadOnly();
    ASSERT_TRUE(readOnly->mounted());
  } else {
    fs::permissions(folder, fs::perms(0555));
  }
  const ToolRun run = runTool(scratch, {"-i", "pages/a.html", "b.html"});
  EXPECT_EQ(run.exitCode, 1);
  // The two set-ups fail for different reasons, so the expected text follows the one in use.
  // b.html lies outside the folder and is still replaced.
  EXPECT_EQ(run.err, std::string("quillwand: pages/a.html: ") +
                         (readOnly ? "Read-only file system" : "Permission denied") + "\n");
  EXPECT_EQ(readFile(folder / "a.html"), page);
  EXPECT_EQ(tree(folder).size(), 1u);
  EXPECT_EQ(readFile(work / "b.html"), compacted(page));
}

// --- signals ------------------------------------------------------------------------------------

// Waits until `condition` holds, looking every few milliseconds; false after 10 s.
template <class Condition>
bool waitFor(Condition condition) {
  // Uses the steady clock, so a change of the system time cannot shorten or stretch the wait.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Recognises an unfinished output by its name prefix. The tests use it both to learn that writing
// has begun and to prove that nothing was left over.
bool holdsANewFile(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".quillwand-")) return true;
  return false;
}

TEST(CommandLine, AnEndingSignalWhileAFifoWaitsRemovesEveryNewFile) {
  // SIGINT, SIGTERM and SIGHUP end the run with 128 + the signal; the others that end a process
  // by default still take their own way, but leave no unfinished file either.
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
    // Selects which ending is expected below: an exit code from the tool, or death by the signal
    // itself.
    const bool ending = signalNumber == SIGINT || signalNumber == SIGTERM || signalNumber == SIGHUP;
    Scratch scratch;
    const fs::path work = scratch.work();
    writeFile(work / "out/done.html", "old");
    writeFile(work / "first.html", page);
    IdleFifoWriter fifo(work / "slow.html");
    ASSERT_TRUE(fifo.ready());
    // The writer stays connected after these bytes, so the tool has data to store and then waits
    // for an end that does not come.
    ASSERT_TRUE(fifo.send(std::string(60000, 'y') + " \n "));
    ChildOptions child;
    child.command = {QUILLWAND_BINARY, "-j", "2", "-o", "out/", "first.html", "slow.html"};
    child.workingDirectory = work;
    child.error = ChildStream::file(scratch.beside("stderr"));
    // SIGQUIT dumps core by default, which could leave a stray file in the work folder.
    child.noCoreDump = true;
    const pid_t pid = startChild(child).pid;
    // The FIFO's bytes are in a new file and the tool waits for more.
    ASSERT_TRUE(waitFor([&] { return holdsANewFile(work / "out") && processState(pid) == 'S'; }));
    ::kill(pid, signalNumber);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (ending) {
      EXPECT_EQ(childEndOf(status).exitCode, 128 + signalNumber);
    } else {
      // The parent must see the real signal here, so the tool has to clean up and still die by it
      // instead of exiting normally.
      EXPECT_EQ(childEndOf(status).signal, signalNumber);
    }
    EXPECT_FALSE(holdsANewFile(work / "out")) << signalNumber;
    // first.html may or may not have been finished by now, so nothing is claimed about its result.
    // The older file must be intact either way.
    EXPECT_EQ(readFile(work / "out/done.html"), "old");
    EXPECT_FALSE(fs::exists(work / "out/slow.html"));
  }
}

// Sets an environment variable for the processes started while it lives, then puts it back.
class SetForChildren {
 public:
  SetForChildren(const char* name, const std::string& value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer that getenv returned. An
    // empty optional means the variable was unset, and the destructor then unsets it instead of
    // leaving an empty value.
    if (const char* before = std::getenv(name)) before_ = before;
    ::setenv(name, value.c_str(), 1);
  }
  ~SetForChildren() {
    if (before_) {
      ::setenv(name_, before_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the old value a second time, perhaps in the middle of another change.
  SetForChildren(const SetForChildren&) = delete;
  SetForChildren& operator=(const SetForChildren&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

TEST(CommandLine, AnEndingSignalWaitsForANewFileBeingMadeOnAnotherThread) {
  // The shim sends SIGTERM while a worker makes its new file, and lets another thread take it.
  Scratch scratch;
  const fs::path work = scratch.work();
  writeFile(work / "a.html", page);
  writeFile(work / "b.html", page);
  fs::create_directory(work / "out");
  ChildOptions child;
  child.command = {QUILLWAND_BINARY, "-j", "2", "-o", "out/", "a.html", "b.html"};
  child.workingDirectory = work;
  child.error = ChildStream::file(scratch.beside("stderr"));
  // Lives outside the inner block, which ends as soon as the child has started, so that both
  // variables are back to normal before the wait.
  pid_t pid = -1;
  {
    // The shim in the tool; a sanitized tool must not refuse to start for it.
    SetForChildren preload("LD_PRELOAD", NEW_FILE_RACE_SHIM);
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already present are kept, with a colon between: "a=1" becomes
    // "a=1:verify_asan_link_order=0", and an unset variable gives the new option alone.
    SetForChildren linkOrder("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan ? ":" : "") +
                                                 "verify_asan_link_order=0");
    pid = startChild(child).pid;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(childEndOf(status).exitCode, 128 + SIGTERM);
  EXPECT_FALSE(holdsANewFile(work / "out"));
}

TEST(CommandLine, AnEndingSignalEndsAWaitForAFifosWriter) {
  Scratch scratch;
  const fs::path work = scratch.work();
  // Opening a FIFO for reading blocks until a writer opens it, and none does here. The signal must
  // therefore break off the open itself, not a read.
  ASSERT_EQ(::mkfifo((work / "nobody.html").c_str(), 0600), 0);
  ChildOptions child;
  child.command = {QUILLWAND_BINARY, "-o", "out.html", "nobody.html"};
  child.workingDirectory = work;
  const pid_t pid = startChild(child).pid;
  ASSERT_TRUE(waitFor([&] { return processState(pid) == 'S'; }));
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(childEndOf(status).exitCode, 128 + SIGTERM);
  // The FIFO is the one entry left: neither out.html nor an unfinished file was made.
  EXPECT_EQ(tree(work).size(), 1u);
}

TEST(CommandLine, AClosedStandardOutputPipeEndsWithOne) {
  Scratch scratch;
  writeFile(scratch.work() / "big.html", std::string(4 << 20, 'x'));
  int pipeEnds[2];
  // The read end is closed before the tool starts, so the pipe has no reader from the first write
  // on.
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::close(pipeEnds[0]);
  ToolOptions options;
  options.standardOutput = pipeEnds[1];
  const ToolRun run = runTool(scratch, {"big.html"}, options);
  ::close(pipeEnds[1]);
  // A write to such a pipe raises SIGPIPE, which ends a process by default. No signal here means
  // that the tool took the failed write as an ordinary error and could report it.
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "quillwand: standard output: Broken pipe\n");
}

// --- workers ------------------------------------------------------------------------------------

TEST(CommandLine, ManyWorkersGiveTheFilesMessagesAndExitCodeOfOne) {
  Scratch scratch;
  const fs::path work = scratch.work();
  std::mt19937 random(2027);
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    std::string bytes;
    // Every tenth file, six in all, has at least 1 MiB and the others stay below 20000 bytes, so
    // with several workers later files can finish well before earlier ones.
    const std::size_t size = i % 10 == 0 ? (1 << 20) + random() % 300000 : random() % 20000;
    const char alphabet[] = " \r\n\t\x1a<pre>abc</pre>\"'";
    // The - 1 leaves out the terminating null of the array, so just the written characters are
    // drawn.
    for (std::size_t b = 0; b < size; ++b) bytes += alphabet[random() % (sizeof alphabet - 1)];
    names.push_back("page " + std::to_string(i) + ".html");
    writeFile(work / "in" / names.back(), bytes);
  }
  // Placed in the middle, so its message must come out between those of its neighbours even with
  // eight workers. It is named but not created, which makes 61 inputs and 60 results.
  names.insert(names.begin() + 30, "missing.html");
  // The second round merely repeats -v, which changes nothing, and so runs under the default
  // rules.
  for (const char* rules : {"--safe", "-v"}) {
    std::map<std::string, std::string> results[2];
    ToolRun runs[2];
    const char* jobs[2] = {"1", "8"};
    for (int which = 0; which < 2; ++which) {
      std::vector<std::string> arguments = {rules, "-v", "-j", jobs[which], "-o", "out/"};
      for (const std::string& name : names) arguments.push_back("in/" + name);
      runs[which] = runTool(scratch, arguments);
      results[which] = tree(work / "out");
      // Removed between the runs, so the results of one job count cannot be taken for those of the
      // other.
      fs::remove_all(work / "out");
    }
    EXPECT_EQ(runs[0].exitCode, 1);
    EXPECT_EQ(runs[1].exitCode, runs[0].exitCode);
    // Comparing the whole text checks the order of the lines as well as their wording.
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_EQ(results[1], results[0]);
    // Guards against two runs that agree because both wrote too little.
    EXPECT_EQ(results[0].size(), 60u);
  }
}

TEST(CommandLine, ManySmallFilesFitInFewOpenFiles) {
  Scratch scratch;
  std::vector<std::string> arguments = {"-o", "out/"};
  for (int i = 0; i < 300; ++i) {
    std::string name = "in/p";
    name += std::to_string(i);
    name += ".html";
    writeFile(scratch.work() / name, page);
    arguments.push_back(name);
  }
  for (const char* jobs : {"1", "64"}) {
    std::vector<std::string> withJobs = {"-j", jobs};
    // The options go in front of the shared list, which is left unchanged for the next job count.
    withJobs.insert(withJobs.end(), arguments.begin(), arguments.end());
    ToolOptions options;
    // 24 descriptors, with the standard streams among them, for 300 files: finished files cannot
    // stay open until the end, and 64 workers cannot all hold files at once.
    options.openFileLimit = 24;
    const ToolRun run = runTool(scratch, withJobs, options);
    // Cut to 200 characters because a failure could bring a line for each of the 300 files.
    EXPECT_EQ(run.exitCode, 0) << jobs << ": " << run.err.substr(0, 200);
    EXPECT_EQ(tree(scratch.work() / "out").size(), 300u) << jobs;
    fs::remove_all(scratch.work() / "out");
  }
}

// --- the render-safe rules ---------------------------------------------------------------------

TEST(CommandLineSafeRules, LineBreaksBecomeOneBlankAndPreformattedTextStays) {
  Scratch scratch;
  // The default rules drop a line break outright, which would join a and b into one word. Here
  // both breaks outside <pre> must become a blank, while the blanks and the empty line inside it
  // stay byte for byte.
  const std::string pre = "<p>a\nb</p>\n<pre>  x\n\n  y</pre>";
  writeFile(scratch.work() / "a.html", pre);
  const ToolRun run = runTool(scratch, {"--safe", "a.html"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "<p>a b</p> <pre>  x\n\n  y</pre>");
}

}  // namespace
}  // namespace quill::testing
