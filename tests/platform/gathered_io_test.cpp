// The tool on real files whose transfers are gathered into large host requests: a disk that
// fills part-way through a gathered write, a read that fails part-way.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/byte_rules.h"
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
TEST(GatheredWrites, ADiskThatFillsPartWayIsDiskFullAndKeepsWhatABlockAtATimeKeeps) {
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
  void loadReadShim() {
    const char* options = std::getenv("ASAN_OPTIONS");
    set("ASAN_OPTIONS",
        std::string(options ? options : "") + (options ? ":" : "") + "verify_asan_link_order=0");
    set("LD_PRELOAD", READ_SHIM);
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

}  // namespace
}  // namespace quill::testing
