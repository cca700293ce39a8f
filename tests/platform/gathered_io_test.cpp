// The tool on real files whose transfers are gathered into large host requests: a disk that
// fills part-way through a gathered write, a read that fails part-way, FIFOs read and written
// in large requests, with readers that are slow, stop reading or go away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/byte_rules.h"
#include "support/child_process.h"
#include "support/fifo_writer.h"
#include "support/run_process.h"

namespace quill::testing {
namespace {

namespace fs = std::filesystem;

// A small file system of its own, unmounted at the end; none where mounting is refused.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at_);
    std::string options = "size=" + size;
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount(at_.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// What a program that writes one 512-byte block a request stores of `bytes` on a full disk.
std::string storedBlockByBlock(const fs::path& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  std::setvbuf(file, nullptr, _IONBF, 0);
  for (std::size_t at = 0; at < bytes.size(); at += 512) {
    std::size_t size = std::min<std::size_t>(512, bytes.size() - at);
    if (std::fwrite(bytes.data() + at, 1, size, file) != size) break;
  }
  std::fclose(file);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A page whose kept bytes come to at least `keptSize`; every line loses its blanks and breaks.
std::string pageKeeping(std::size_t keptSize) {
  std::string page;
  std::size_t kept = 0;
  for (int i = 0; kept < keptSize; ++i) {
    std::string line = "<td>  cell " + std::to_string(i) + "</td>\r\n";
    kept += line.size() - 3;
    page += line;
  }
  return page;
}

// The disk (200 KiB) fills: in the middle of a long output, and in its last held bytes, which
// the final block writes out: a partial one, or a full one when the output is whole blocks.
TEST(GatheredWrites, ADiskFillingPartWayIsDiskFullAndKeepsWhatBlockWritesKeep) {
  struct Case {
    std::size_t keptSize;
    bool wholeBlocks;
  };
  for (Case c : {Case{std::size_t{1} << 20, false}, Case{220000, false}, Case{220000, true}}) {
    SCOPED_TRACE("output of " + std::to_string(c.keptSize) + " bytes" +
                 (c.wholeBlocks ? ", whole blocks" : ""));
    TempDirectory dir;
    SmallDisk full(dir.path() / "full", "200k");
    SmallDisk reference(dir.path() / "reference", "200k");
    if (!full.mounted() || !reference.mounted()) GTEST_SKIP() << "no tmpfs could be mounted";
    std::string page = pageKeeping(c.keptSize);
    if (c.wholeBlocks) page.append((512 - filteredByTheByteRules(page).size() % 512) % 512, 'x');
    dir.write("page.htm", page);
    std::string filtered = filteredByTheByteRules(page);
    ASSERT_EQ(filtered.size() % 512 == 0, c.wholeBlocks);

    ProcessResult run = runProcess(QUILLWAND_BINARY, "page.htm\rfull/out.htm\r", dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.standardOutput.find("Unrecoverable error-- 61"), std::string::npos)
        << run.standardOutput;
    std::string kept = dir.read("full/out.htm");
    std::string expected = storedBlockByBlock(dir.path() / "reference" / "out.htm", filtered);
    ASSERT_LT(expected.size(), filtered.size()) << "the disk did not fill";
    EXPECT_EQ(kept.size(), expected.size());
    EXPECT_TRUE(kept == expected) << "the kept bytes differ from the block-by-block ones";
  }
}

// Sets environment variables for the processes started while it lives, and then puts back what
// they were.
class ChildEnvironment {
 public:
  void set(const char* name, const std::string& value) {
    const char* before = std::getenv(name);
    saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  // The read shim is loaded into the tool; a sanitized tool must not refuse to start for it.
  void loadReadShim() { loadShim(READ_SHIM); }
  void loadShim(const char* shim) {
    const char* options = std::getenv("ASAN_OPTIONS");
    set("ASAN_OPTIONS",
        std::string(options ? options : "") + (options ? ":" : "") + "verify_asan_link_order=0");
    set("LD_PRELOAD", shim);
  }
  ~ChildEnvironment() {
    for (auto entry = saved_.rbegin(); entry != saved_.rend(); ++entry) {
      if (entry->second)
        ::setenv(entry->first, entry->second->c_str(), 1);
      else
        ::unsetenv(entry->first);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A read of the input fails at a block: in the first, inside the second large request, and
// further on; the disk's way (the bytes before the bad one first) and a whole request refused.
// The run ends with 57 there, and the output holds what the blocks before it kept.
TEST(GatheredReads, AReadThatFailsPartWayIsDeviceIoErrorAtTheSameBlock) {
  for (bool shortFirst : {false, true}) {
    for (std::size_t failingBlock : {0, 300, 1000}) {
      SCOPED_TRACE(std::string(shortFirst ? "short read first" : "whole request refused") +
                   ", block " + std::to_string(failingBlock));
      TempDirectory dir;
      std::string page = pageKeeping(std::size_t{1} << 20);
      dir.write("page.htm", page);
      struct stat info;
      ASSERT_EQ(::stat((dir.path() / "page.htm").c_str(), &info), 0);
      std::size_t offset = failingBlock * 512;
      ASSERT_LT(offset, page.size());

      ProcessResult run;
      {
        ChildEnvironment environment;
        environment.set("QUILL_FAILING_INODE", std::to_string(info.st_ino));
        environment.set("QUILL_FAILING_OFFSET", std::to_string(offset));
        if (shortFirst) environment.set("QUILL_FAILING_SHORT", "1");
        environment.loadReadShim();
        run = runProcess(QUILLWAND_BINARY, "page.htm\rout.htm\r", dir.path());
      }
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.standardOutput.find("Unrecoverable error-- 57"), std::string::npos)
          << run.standardOutput;
      EXPECT_TRUE(dir.read("out.htm") == filteredByTheByteRules(page.substr(0, offset)))
          << "kept " << dir.read("out.htm").size() << " bytes";
    }
  }
}

// The input is cut while it is read: below what has been delivered, and above it. The output is
// the filtered bytes of a prefix of the page, those it held when they were read: all that it
// still holds when cut above, at least those up to the cut when cut below.
TEST(GatheredReads, AFileThatShrinksWhileReadGivesOnlyBytesItHeld) {
  constexpr std::size_t cutAt = 300000;
  for (std::size_t cutTo : {100000, 700000}) {
    SCOPED_TRACE("cut to " + std::to_string(cutTo));
    TempDirectory dir;
    std::string page = pageKeeping(std::size_t{1} << 20);
    dir.write("page.htm", page);
    struct stat info;
    ASSERT_EQ(::stat((dir.path() / "page.htm").c_str(), &info), 0);

    ProcessResult run;
    {
      ChildEnvironment environment;
      environment.set("QUILL_FAILING_INODE", std::to_string(info.st_ino));
      environment.set("QUILL_FAILING_OFFSET", std::to_string(cutAt));
      environment.set("QUILL_SHRINK_TO", std::to_string(cutTo));
      environment.set("QUILL_SHRINK_PATH", (dir.path() / "page.htm").string());
      environment.loadReadShim();
      run = runProcess(QUILLWAND_BINARY, "page.htm\rout.htm\r", dir.path());
    }
    EXPECT_EQ(dir.read("page.htm").size(), cutTo) << "the page was not cut";
    std::string kept = dir.read("out.htm");
    if (cutTo < cutAt) {
      // The prefix ends where the cut was met, at a request's end past cutAt.
      std::string filtered = filteredByTheByteRules(page);
      EXPECT_TRUE(filtered.compare(0, kept.size(), kept) == 0)
          << "the output is no filtered prefix of the page";
      EXPECT_GE(kept.size(), filteredByTheByteRules(page.substr(0, cutAt)).size());
      // The summary holds the lengths the host tells, or their percentage overflows.
      EXPECT_TRUE(run.standardOutput.find("Unrecoverable error-- 6 ") != std::string::npos ||
                  run.standardOutput.find("Finished.") != std::string::npos)
          << run.standardOutput;
    } else {
      EXPECT_TRUE(kept == filteredByTheByteRules(page.substr(0, cutTo)))
          << "kept " << kept.size() << " bytes";
      EXPECT_NE(run.standardOutput.find("Finished."), std::string::npos) << run.standardOutput;
    }
  }
}

// --- FIFOs ---

using namespace std::chrono_literals;
constexpr auto generousBound = 3s;

// Polls `done` until it holds or `bound` has passed.
template <class Condition>
bool waitUntil(Condition done, std::chrono::milliseconds bound = 10s) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The tool started on its own with the names typed on its standard input and its standard
// output into a file, so that the test can watch it and send it signals.
class StartedTool {
 public:
  StartedTool(const TempDirectory& dir, const std::string& typed)
      : inPath_(dir.path().string() + ".stdin"), outPath_(dir.path().string() + ".stdout") {
    std::ofstream(inPath_, std::ios::binary) << typed;
    ChildOptions options;
    options.command = {QUILLWAND_BINARY};
    options.workingDirectory = dir.path();
    options.input = ChildStream::file(inPath_);
    options.output = ChildStream::file(outPath_);
    pid_ = startChild(options).pid;
  }
  ~StartedTool() {
    if (!ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove(inPath_);
    std::filesystem::remove(outPath_);
  }
  StartedTool(const StartedTool&) = delete;
  StartedTool& operator=(const StartedTool&) = delete;

  pid_t pid() const { return pid_; }
  // How it ended, or nullopt when it still runs after `bound` (it is then killed).
  std::optional<ProcessResult> finish(std::chrono::milliseconds bound) {
    int status = 0;
    bool exited = waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, bound);
    if (!exited) return std::nullopt;
    ended_ = true;
    ProcessResult result;
    std::ifstream outFile(outPath_, std::ios::binary);
    std::ostringstream bytes;
    bytes << outFile.rdbuf();
    result.standardOutput = bytes.str();
    const ChildEnd end = childEndOf(status);
    result.exitCode = end.exitCode;
    result.termSignal = end.signal;
    return result;
  }

 private:
  std::string inPath_;
  std::string outPath_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Reads a FIFO the tool writes: once `pauseAt` bytes have come it stops reading until resumed,
// then reads on to the end, or closes the FIFO at once when told to go away.
class FifoReader {
 public:
  enum class AfterPause { readOn, goAway };
  FifoReader(std::filesystem::path path, std::size_t pauseAt, AfterPause after)
      : path_(std::move(path)) {
    thread_ = std::thread([this, pauseAt, after] {
      int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // waits for the tool
      if (fd < 0) return;
      fd_ = fd;
      char block[4096];
      bool paused = false;
      for (;;) {
        if (!paused && total_ >= pauseAt) {
          paused = true;
          std::unique_lock<std::mutex> lock(mutex_);
          pausedNow_ = true;
          resumed_.wait(lock, [this] { return resume_; });
          if (after == AfterPause::goAway) break;
        }
        std::size_t want = paused ? sizeof block : std::min(sizeof block, pauseAt - total_);
        ssize_t count = ::read(fd, block, want);
        if (count <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.append(block, static_cast<std::size_t>(count));
        total_ += static_cast<std::size_t>(count);
      }
      fd_ = -1;
      ::close(fd);
    });
  }
  ~FifoReader() {
    resume();
    // Releases a reader still waiting in its open for a tool that never came: the open wakes
    // it, and the close gives it the end.
    int release = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (release >= 0) ::close(release);
    if (thread_.joinable()) thread_.join();
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool paused() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pausedNow_;
  }
  // The bytes waiting in the pipe while the reader has stopped.
  int inThePipe() const {
    int waiting = 0;
    int fd = fd_;
    return fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : 0;
  }
  void resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    resume_ = true;
    resumed_.notify_all();
  }
  // Everything read, once the FIFO has ended.
  std::string received() {
    resume();
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
  std::condition_variable resumed_;
  bool resume_ = false;
  bool pausedNow_ = false;
  std::atomic<int> fd_{-1};
  std::size_t total_ = 0;
  std::string bytes_;
  std::thread thread_;
};

// The read and write calls the tool made on FIFOs, counted by the call-count shim.
struct FifoCalls {
  long reads = -1;
  long writes = -1;
};

FifoCalls countsIn(const std::filesystem::path& file) {
  FifoCalls calls;
  std::ifstream(file) >> calls.reads >> calls.writes;
  return calls;
}

// A run of a page from in.htm into out.htm on plain files: what a run on FIFOs is held to.
struct PlainFileRun {
  ProcessResult result;
  std::string written;  // out.htm
};

PlainFileRun runOnPlainFiles(const std::string& page) {
  TempDirectory reference;
  reference.write("in.htm", page);
  PlainFileRun run;
  run.result = runProcess(QUILLWAND_BINARY, "in.htm\rout.htm\r", reference.path());
  run.written = reference.read("out.htm");
  return run;
}

// A FIFO page, and an output into a FIFO, move a pipe's worth a host request, far fewer than
// one a block, with the bytes and the summary of the same run on a file.
TEST(GatheredFifos, MoveInLargeRequestsWithTheBytesAndSummaryOfAFile) {
  const std::string page = pageKeeping(std::size_t{1} << 20);
  const std::string filtered = filteredByTheByteRules(page);
  const PlainFileRun reference = runOnPlainFiles(page);
  const ProcessResult& onFiles = reference.result;
  ASSERT_EQ(onFiles.exitCode, 0) << onFiles.standardOutput;
  ASSERT_TRUE(reference.written == filtered);
  for (bool fifoInput : {true, false}) {
    SCOPED_TRACE(fifoInput ? "a FIFO page" : "an output FIFO");
    TempDirectory dir;
    const std::filesystem::path in = dir.path() / "in.htm";
    const std::filesystem::path out = dir.path() / "out.htm";
    ASSERT_EQ(::mkfifo((fifoInput ? in : out).c_str(), 0600), 0);
    if (!fifoInput) dir.write("in.htm", page);
    ProcessResult run;
    std::string received;
    {
      ChildEnvironment environment;
      environment.set("QUILL_CALL_COUNTS", (dir.path() / "counts.txt").string());
      environment.loadShim(CALL_COUNT_SHIM);
      std::optional<FifoWriter> writer;
      std::optional<FifoReader> reader;
      if (fifoInput) {
        writer.emplace(in.string(), page, true);
      } else {
        reader.emplace(out, std::size_t{0}, FifoReader::AfterPause::readOn);
        reader->resume();
      }
      run = runProcess(QUILLWAND_BINARY, "in.htm\rout.htm\r", dir.path());
      if (reader) received = reader->received();
    }
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, onFiles.standardOutput);
    EXPECT_TRUE((fifoInput ? dir.read("out.htm") : received) == filtered);
    FifoCalls calls = countsIn(dir.path() / "counts.txt");
    const long blocks = static_cast<long>((fifoInput ? page : filtered).size() / 512);
    long calls_made = fifoInput ? calls.reads : calls.writes;
    EXPECT_GT(calls_made, 0) << "the shim counted nothing";
    EXPECT_LT(calls_made, blocks / 2) << calls_made << " host requests for " << blocks << " blocks";
  }
}

// Starts the tool on a long page into the FIFO out.htm, read by `reader`, and waits until the
// reader has stopped and the tool sleeps with the pipe full: it waits for room.
void startIntoAStoppedReader(const TempDirectory& dir, std::optional<StartedTool>& tool,
                             FifoReader& reader) {
  tool.emplace(dir, "in.htm\rout.htm\r");
  ASSERT_TRUE(waitUntil([&] {
    return reader.paused() && reader.inThePipe() >= 60000 && processState(tool->pid()) == 'S';
  })) << "the tool did not come to wait on the full pipe";
}

constexpr std::size_t readBeforePause = 256 * 1024;

// A reader that stops a while and then reads on: the run waits for it, and then finishes with
// every byte and the summary of a run on a file.
TEST(GatheredFifos, AnOutputWaitsForASlowReaderAndLosesNothing) {
  const std::string page = pageKeeping(std::size_t{4} << 20);
  const std::string filtered = filteredByTheByteRules(page);
  const ProcessResult onFiles = runOnPlainFiles(page).result;
  TempDirectory dir;
  dir.write("in.htm", page);
  ASSERT_EQ(::mkfifo((dir.path() / "out.htm").c_str(), 0600), 0);
  FifoReader reader(dir.path() / "out.htm", readBeforePause, FifoReader::AfterPause::readOn);
  std::optional<StartedTool> tool;
  startIntoAStoppedReader(dir, tool, reader);
  reader.resume();
  std::optional<ProcessResult> run = tool->finish(10s);
  ASSERT_TRUE(run) << "the run did not finish";
  EXPECT_EQ(run->exitCode, 0);
  EXPECT_EQ(run->standardOutput, onFiles.standardOutput);
  std::string received = reader.received();
  EXPECT_EQ(received.size(), filtered.size());
  EXPECT_TRUE(received == filtered) << "the bytes differ from the file's";
}

// The tool waits on the full pipe of a reader that stopped reading: SIGTERM ends it (143); or
// the reader goes away: the write that meets it is "Device I/O error" (57). The reader gets a
// prefix of the output either way, never a byte twice or out of place.
TEST(GatheredFifos, AStoppedReaderLetsSigtermEndTheRunAndAGoneOneIs57) {
  const std::string page = pageKeeping(std::size_t{4} << 20);
  const std::string filtered = filteredByTheByteRules(page);
  for (bool goesAway : {false, true}) {
    SCOPED_TRACE(goesAway ? "the reader goes away" : "SIGTERM");
    TempDirectory dir;
    dir.write("in.htm", page);
    ASSERT_EQ(::mkfifo((dir.path() / "out.htm").c_str(), 0600), 0);
    FifoReader reader(dir.path() / "out.htm", readBeforePause,
                      goesAway ? FifoReader::AfterPause::goAway : FifoReader::AfterPause::readOn);
    std::optional<StartedTool> tool;
    startIntoAStoppedReader(dir, tool, reader);
    if (goesAway) {
      reader.resume();
    } else {
      ::kill(tool->pid(), SIGTERM);
    }
    std::optional<ProcessResult> run = tool->finish(generousBound);
    ASSERT_TRUE(run) << "the run did not end";
    if (goesAway) {
      EXPECT_EQ(run->exitCode, 1);
      EXPECT_NE(run->standardOutput.find("Unrecoverable error-- 57"), std::string::npos)
          << run->standardOutput;
    } else {
      EXPECT_EQ(run->exitCode, 128 + SIGTERM);
      EXPECT_EQ(run->standardOutput.find("Unrecoverable"), std::string::npos)
          << run->standardOutput;
    }
    std::string received = reader.received();
    EXPECT_GE(received.size(), readBeforePause);
    EXPECT_LT(received.size(), filtered.size());
    EXPECT_TRUE(filtered.compare(0, received.size(), received) == 0)
        << "the reader got no prefix of the output";
  }
}

// A process that sends the page's second half only when it has read the output of the first
// from the tool, and lets the output pipe fill meanwhile: what the tool holds for its output
// FIFO is written out before it waits on its input FIFO, else neither would ever go on.
TEST(GatheredFifos, AnOutputIsWrittenOutBeforeTheRunWaitsOnAFifoInput) {
  const std::string first = pageKeeping(std::size_t{400} << 10);
  const std::string second = pageKeeping(std::size_t{40} << 10);
  const std::string filtered = filteredByTheByteRules(first + second);
  // The full blocks of the first half's output, less the one the filter may keep back; the
  // reader stops short of them by more than the pipe holds, and less than the pipe and a
  // gathered request hold together.
  const std::size_t firstBlocks = filteredByTheByteRules(first).size() / 512 * 512 - 512;
  const std::size_t pauseAt = firstBlocks - (96 << 10);
  TempDirectory dir;
  const std::filesystem::path in = dir.path() / "in.htm";
  const std::filesystem::path out = dir.path() / "out.htm";
  ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
  std::signal(SIGPIPE, SIG_IGN);
  // The first half is in the input pipe before the tool comes: it is empty once the tool has
  // read it all.
  int input = ::open(in.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(input, 0);
  if (::fcntl(input, F_SETPIPE_SZ, 1 << 20) < 0) {
    ::close(input);
    GTEST_SKIP() << "no pipe of 1 MiB here";
  }
  auto put = [&](const std::string& bytes) {
    return ::write(input, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  };
  ASSERT_TRUE(put(first));
  StartedTool tool(dir, "in.htm\rout.htm\r");
  std::mutex mutex;
  std::condition_variable changed;
  bool firstReceived = false;
  bool sentAll = false;
  std::thread writer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return firstReceived; });
    sentAll = put(second);
    ::close(input);
  });
  std::string received;
  std::thread reader([&] {
    int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    auto inPipe = [](int pipe) {
      int waiting = 0;
      return pipe >= 0 && ::ioctl(pipe, FIONREAD, &waiting) == 0 ? waiting : -1;
    };
    char block[4096];
    for (ssize_t count;
         received.size() < pauseAt &&
         (count = ::read(fd, block, std::min(sizeof block, pauseAt - received.size()))) > 0;)
      received.append(block, static_cast<std::size_t>(count));
    // The tool has read all it was sent and waits with the output pipe full (pipe pages that
    // were read in part hold less than 64 KiB).
    waitUntil([&] {
      return inPipe(input) == 0 && inPipe(fd) >= 32768 && processState(tool.pid()) == 'S';
    });
    for (ssize_t count;
         received.size() < firstBlocks && (count = ::read(fd, block, sizeof block)) > 0;)
      received.append(block, static_cast<std::size_t>(count));
    {
      std::lock_guard<std::mutex> lock(mutex);
      firstReceived = true;
      changed.notify_all();
    }
    for (ssize_t count; (count = ::read(fd, block, sizeof block)) > 0;)
      received.append(block, static_cast<std::size_t>(count));
    ::close(fd);
  });
  std::optional<ProcessResult> run = tool.finish(10s);
  if (!run) ::kill(tool.pid(), SIGKILL);  // ends the reader's reads, and so the writer's wait
  // Releases a reader still waiting in its open for a tool that never came.
  if (int release = ::open(out.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); release >= 0)
    ::close(release);
  reader.join();
  writer.join();
  ASSERT_TRUE(run) << "the run waited on its input with its output held";
  EXPECT_EQ(run->exitCode, 0);
  EXPECT_TRUE(sentAll);
  EXPECT_TRUE(received == filtered) << "received " << received.size() << " bytes";
}

// --- Signals that end the process ---

// The signals that dump core dump none in the runs below.
void dumpNoCores() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

// What a signal left of an output: a prefix of the filtered page, never a byte twice or out of
// place.
::testing::AssertionResult isAPrefixOf(const std::string& kept, const std::string& filtered) {
  if (kept.size() <= filtered.size() && filtered.compare(0, kept.size(), kept) == 0)
    return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < kept.size() && at < filtered.size() && kept[at] == filtered[at]) ++at;
  return ::testing::AssertionFailure() << "kept " << kept.size() << " bytes of " << filtered.size()
                                       << ", the first wrong at " << at;
}

// A signal whose default action ends the process comes right after a gathered write into the
// output has been made, before the tool has learned what the write took: the handler writes
// what is still held, and nothing the host already took. Into a file and into a FIFO; after the
// first large write and after a later one.
TEST(GatheredSignals, ASignalRightAfterAWriteLeavesAPrefixOfTheOutput) {
  dumpNoCores();
  const std::string page = pageKeeping(std::size_t{2} << 20);
  const std::string filtered = filteredByTheByteRules(page);
  for (bool fifo : {false, true}) {
    for (int signalNumber : {SIGUSR1, SIGALRM, SIGXCPU, SIGSEGV}) {
      for (int afterWrite : {1, 3}) {
        SCOPED_TRACE(std::string(fifo ? "into a FIFO" : "into a file") + ", signal " +
                     std::to_string(signalNumber) + " after large write " +
                     std::to_string(afterWrite));
        TempDirectory dir;
        dir.write("in.htm", page);
        const std::filesystem::path out = dir.path() / "out.htm";
        if (fifo) {
          ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
        }
        ProcessResult run;
        std::string kept;
        {
          ChildEnvironment environment;
          environment.set("QUILL_SIGNAL_FILE", "/out.htm");
          environment.set("QUILL_SIGNAL_AFTER_WRITE", std::to_string(afterWrite));
          environment.set("QUILL_SIGNAL_NUMBER", std::to_string(signalNumber));
          environment.loadShim(SIGNAL_AFTER_WRITE_SHIM);
          std::optional<FifoReader> reader;
          if (fifo) {
            reader.emplace(out, std::size_t{0}, FifoReader::AfterPause::readOn);
            reader->resume();
          }
          ProcessOptions options;
          options.standardInput = "in.htm\rout.htm\r";
          options.deadline = 20s;
          run = runProcess(QUILLWAND_BINARY, dir.path(), options);
          kept = reader ? reader->received() : dir.read("out.htm");
        }
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.termSignal, signalNumber) << "exit " << run.exitCode;
        // A file takes each write whole; a FIFO may take part of one, and the rest goes with
        // the run.
        EXPECT_GE(kept.size(), fifo ? std::size_t{512} : std::size_t{64} << 10);
        EXPECT_TRUE(isAPrefixOf(kept, filtered));
      }
    }
  }
}

// A long page, and a signal sent from outside while the filter writes its output: the output
// is a prefix of the whole result, whichever instant the signal meets. Several runs, so that
// signals land in the host's writes as well as between them.
TEST(GatheredSignals, ASignalSentWhileFilteringLeavesAPrefixOfTheOutput) {
  dumpNoCores();
  const std::string page = pageKeeping(std::size_t{48} << 20);
  const std::string filtered = filteredByTheByteRules(page);
  TempDirectory dir;
  dir.write("in.htm", page);
  const std::filesystem::path out = dir.path() / "out.htm";
  for (int signalNumber : {SIGUSR1, SIGALRM, SIGXCPU}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("signal " + std::to_string(signalNumber) + ", run " + std::to_string(round));
      std::filesystem::remove(out);
      std::optional<StartedTool> tool;
      tool.emplace(dir, "in.htm\rout.htm\r");
      // Sent once the output has grown past its first gathered requests.
      const std::uintmax_t sendAt = (std::uintmax_t{1} << 20) * static_cast<unsigned>(1 + round);
      ASSERT_TRUE(waitUntil([&] {
        std::error_code error;
        return std::filesystem::file_size(out, error) >= sendAt && !error;
      })) << "the output did not grow";
      ::kill(tool->pid(), signalNumber);
      std::optional<ProcessResult> run = tool->finish(generousBound);
      ASSERT_TRUE(run) << "the run did not end";
      if (run->termSignal == 0) {
        // The filter was done first: the whole result.
        EXPECT_TRUE(dir.read("out.htm") == filtered);
        continue;
      }
      EXPECT_EQ(run->termSignal, signalNumber);
      EXPECT_TRUE(isAPrefixOf(dir.read("out.htm"), filtered));
    }
  }
}

// A FIFO page that pauses after 100 KiB: while the run waits for more, the disk holds all the
// result but its last block, the one the output channel is still filling.
TEST(GatheredWrites, AFifoPausingAfter100KiBLeavesAllButTheLastBlockOnTheDisk) {
  TempDirectory dir;
  IdleFifoWriter writer(dir.path() / "in.fif");
  ASSERT_TRUE(writer.ready());
  StartedTool tool(dir, "in.fif\rout.htm\r");
  const std::string page(100 * 1024 + 300, 'f');
  ASSERT_TRUE(writer.sendWithin(page, generousBound));
  const std::filesystem::path out = dir.path() / "out.htm";
  auto stored = [&] {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(out, error);
    return error ? 0 : size;
  };
  const std::uintmax_t allButTheLastBlock = page.size() / 512 * 512;
  EXPECT_TRUE(waitUntil([&] { return stored() == allButTheLastBlock; }, generousBound))
      << "stored " << stored();
  writer.finish({});
  std::optional<ProcessResult> run = tool.finish(generousBound);
  ASSERT_TRUE(run) << "the run did not end";
  EXPECT_EQ(run->exitCode, 0);
  EXPECT_EQ(dir.read("out.htm"), page);
}

}  // namespace
}  // namespace quill::testing
