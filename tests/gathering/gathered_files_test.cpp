#include "gathering/gathered_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quill::gathered {
namespace {

// A host whose files are strings: reads take from `contents` at the host's position, writes
// append to it. Each request's size is logged; a read may fail once it covers a chosen byte, a
// write may store only up to a chosen size (a full disk), or take nothing without waiting (a
// stream whose reader is slow).
struct ScriptedFile {
  std::string contents;
  std::size_t position = 0;
  std::optional<std::size_t> readFailsAt;   // EIO for a request that covers this byte
  std::optional<std::size_t> diskFullAt;    // the file grows no further than this
  std::optional<std::size_t> roomForBytes;  // a stream: bytes it takes before EAGAIN
  std::vector<std::size_t> requests;
};
std::map<int, ScriptedFile> hostFiles;

long scriptedRead(int fd, char* into, std::size_t size) {
  ScriptedFile& file = hostFiles[fd];
  file.requests.push_back(size);
  if (file.readFailsAt && file.position + size > *file.readFailsAt) {
    errno = EIO;
    return -1;
  }
  std::size_t count = std::min(size, file.contents.size() - file.position);
  std::memcpy(into, file.contents.data() + file.position, count);
  file.position += count;
  return static_cast<long>(count);
}

long scriptedWrite(int fd, const char* bytes, std::size_t size) {
  ScriptedFile& file = hostFiles[fd];
  file.requests.push_back(size);
  std::size_t count = size;
  if (file.diskFullAt) count = std::min(count, *file.diskFullAt - file.contents.size());
  if (file.roomForBytes) {
    count = std::min(count, *file.roomForBytes);
    if (count == 0) {
      errno = EAGAIN;
      return -1;
    }
    *file.roomForBytes -= count;
  }
  if (count == 0) {
    errno = ENOSPC;
    return -1;
  }
  file.contents.append(bytes, count);
  return static_cast<long>(count);
}

constexpr int input = 5;
constexpr int output = 6;
constexpr std::size_t block = 512;

std::string pageOf(std::size_t size) {
  std::string page(size, '\0');
  for (std::size_t at = 0; at < size; ++at) page[at] = static_cast<char>('a' + at % 23);
  return page;
}

class GatheredFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useHostTransfers({scriptedRead, scriptedWrite});
    hostFiles.clear();
  }
  void TearDown() override {
    track(input, Direction::none);
    track(output, Direction::none);
  }

  // Reads `fd` a block a request until the end or a failure; the errno of a failure, or 0.
  int readBlocks(int fd, std::string& delivered) {
    char buffer[block];
    for (;;) {
      long got = read(fd, buffer, block);
      if (got < 0) return errno;
      if (got == 0) return 0;
      delivered.append(buffer, static_cast<std::size_t>(got));
    }
  }
};

TEST_F(GatheredFilesTest, ReadsAheadOnlyOnceARequestCameBackFull) {
  hostFiles[input].contents = "a small page";
  track(input, Direction::reading);
  std::string delivered;
  EXPECT_EQ(readBlocks(input, delivered), 0);
  EXPECT_EQ(delivered, "a small page");
  EXPECT_EQ(hostFiles[input].requests, (std::vector<std::size_t>{block, block}))
      << "a page that ends within its first request makes no read-ahead";

  const std::string page = pageOf(2 * requestSize + 700);
  hostFiles[input] = ScriptedFile{};
  hostFiles[input].contents = page;
  track(input, Direction::reading);
  char buffer[block];
  ASSERT_EQ(read(input, buffer, block), static_cast<long>(block));
  ASSERT_EQ(read(input, buffer, block), static_cast<long>(block));
  EXPECT_EQ(readAhead(input), requestSize - block) << "the host is this far past the caller";
  delivered.assign(page, 0, 2 * block);
  EXPECT_EQ(readBlocks(input, delivered), 0);
  EXPECT_EQ(delivered, page);
  EXPECT_EQ(hostFiles[input].requests,
            (std::vector<std::size_t>{block, requestSize, requestSize, requestSize, requestSize}));
}

// A failing disk fails at the block it fails at: the blocks before it are all delivered, and
// after the first refused read-ahead every request is the caller's.
TEST_F(GatheredFilesTest, AReadAheadTheHostRefusesIsMadeAgainAtTheCallersSize) {
  struct Case {
    std::size_t failsAt;
    long readAheads;  // the refused one included
  };
  for (const Case& c : {Case{700, 1}, Case{requestSize + 3 * block + 1, 2}}) {
    SCOPED_TRACE(c.failsAt);
    const std::string page = pageOf(3 * requestSize);
    hostFiles[input] = ScriptedFile{};
    hostFiles[input].contents = page;
    hostFiles[input].readFailsAt = c.failsAt;
    track(input, Direction::reading);
    std::string delivered;
    EXPECT_EQ(readBlocks(input, delivered), EIO);
    EXPECT_EQ(delivered, page.substr(0, c.failsAt / block * block));
    const std::vector<std::size_t>& requests = hostFiles[input].requests;
    EXPECT_EQ(std::count(requests.begin(), requests.end(), requestSize), c.readAheads);
  }
}

TEST_F(GatheredFilesTest, HoldsFullBlocksAndWritesThemThroughWithAShorterOne) {
  track(output, Direction::writing);
  const std::string page = pageOf(requestSize + 3 * block + 100);
  std::size_t at = 0;
  for (; at + block <= page.size(); at += block)
    ASSERT_EQ(write(output, page.data() + at, block), static_cast<long>(block));
  EXPECT_EQ(hostFiles[output].requests, (std::vector<std::size_t>{block, requestSize}))
      << "the first block goes through, then the held blocks when they fill a request";
  ASSERT_EQ(write(output, page.data() + at, page.size() - at), static_cast<long>(page.size() - at));
  EXPECT_EQ(hostFiles[output].contents, page) << "the shorter last goes through after the held";
  EXPECT_EQ(hostFiles[output].requests.back(), 100u);
}

TEST_F(GatheredFilesTest, ADiskThatFillsLeavesTheRestHeldAndIsENOSPC) {
  track(output, Direction::writing);
  hostFiles[output].diskFullAt = 5 * block + 10;
  const std::string page = pageOf(8 * block);
  for (std::size_t at = 0; at < page.size(); at += block)
    ASSERT_EQ(write(output, page.data() + at, block), static_cast<long>(block));
  EXPECT_FALSE(writeHeld(output));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(hostFiles[output].contents, page.substr(0, 5 * block + 10));
  hostFiles[output].diskFullAt.reset();
  EXPECT_TRUE(writeHeld(output)) << "what the host refused stayed held";
  EXPECT_EQ(hostFiles[output].contents, page);
}

// A stream takes what its reader has room for; a block that finds the buffer full is not taken.
TEST_F(GatheredFilesTest, AStreamWithoutRoomIsEagainAndKeepsWhatItHolds) {
  track(output, Direction::writing, true);
  hostFiles[output].roomForBytes = block;
  const std::string page = pageOf(block + streamRequestSize + block);
  ASSERT_EQ(writeToStream(output, page.data(), block), static_cast<long>(block));
  std::size_t at = block;
  for (; at < block + streamRequestSize; at += block)
    ASSERT_EQ(writeToStream(output, page.data() + at, block), static_cast<long>(block));
  EXPECT_EQ(streamHolding(), output);
  EXPECT_EQ(writeToStream(output, page.data() + at, block), -1);
  EXPECT_EQ(errno, EAGAIN);
  hostFiles[output].roomForBytes = 1000;
  ASSERT_EQ(writeToStream(output, page.data() + at, block), static_cast<long>(block))
      << "room for 1000 bytes of the held: the block fits behind the rest";
  hostFiles[output].roomForBytes.reset();
  EXPECT_TRUE(writeHeld(output));
  EXPECT_EQ(hostFiles[output].contents, page);
  EXPECT_EQ(streamHolding(), -1);
}

TEST_F(GatheredFilesTest, TheCrashPathWritesWhatEveryOutputHolds) {
  constexpr int second = 7;
  track(output, Direction::writing);
  track(second, Direction::writing);
  const std::string page = pageOf(4 * block);
  for (int fd : {output, second})
    for (std::size_t at = 0; at < page.size(); at += block) write(fd, page.data() + at, block);
  writeAllHeldOnCrash();
  EXPECT_EQ(hostFiles[output].contents, page);
  EXPECT_EQ(hostFiles[second].contents, page);
  track(second, Direction::none);
}

TEST_F(GatheredFilesTest, ADescriptorNotTrackedGoesStraightToTheHost) {
  hostFiles[input].contents = pageOf(2000);
  char buffer[block];
  for (int request = 0; request < 3; ++request) read(input, buffer, block);
  write(output, buffer, 10);
  EXPECT_EQ(hostFiles[input].requests, (std::vector<std::size_t>{block, block, block}));
  EXPECT_EQ(hostFiles[output].contents, std::string(buffer, 10));
  EXPECT_EQ(readAhead(input), 0u);
}

}  // namespace
}  // namespace quill::gathered
