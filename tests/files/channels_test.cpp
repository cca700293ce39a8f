/*
 * Drives the channel functions and renameFile() against an in-memory fake host and checks three
 * things: the error number each call raises, the bytes left in the files, and the host calls made
 * on the way. Most tests put files, devices or streams into the fixture's `fs`, open channels by
 * number, move bytes, and then compare the fake's contents, counters and call log. Refusals are
 * planted with failNth() or failAlways(), and errorOf() turns what a call raises into a number,
 * with 0 for success. The channel table and the chosen file system are shared state, so a test
 * that puts in its own host or reuses a number must close its channels first. The reserved device
 * tests add run hooks that stand for the keyboard, the screen and the console.
 */
#include "files/channels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/run_hooks.h"
#include "support/channel_fixture.h"
#include "support/equal_names_cases.h"

namespace quill {
namespace {

using testing::ChannelTest;
using testing::errorOf;
using testing::HostCall;
using testing::HostOperation;
// At namespace scope, so the lambdas without captures further down can name both directions.
constexpr ChannelMode in = ChannelMode::Input;
constexpr ChannelMode out = ChannelMode::Output;

// Everything a channel delivers until its end.
std::string readAll(int16_t number) {
  // One byte is asked for at a time, after testing the end, because a request running past the end
  // raises 62 and loses what it fetched. atEnd() gives 0 before the end and -1 at it. On a KYBD:
  // channel this loop would not finish, as the keyboard has no end.
  std::string bytes;
  while (atEnd(number) == 0) bytes += readBytes(number, 1);
  return bytes;
}

// One row of the open table. An expected number of 0 means that the open succeeds.
struct OpenCase {
  std::string name;
  int number;
  ChannelMode mode;
  int expected;
};

// The row that succeeds must stay last: after each refusal no channel may be open, and the rows
// share channel number 1.
TEST_F(ChannelTest, OpenRaisesTheNumberOfEachRefusal) {
  fs.addFile("/web/page.htm", "x");
  fs.addDirectory("/web/docs");
  // The number tells which part of the request was refused. A missing file gives 53 but a missing
  // directory on the way to it 76; a bad channel number (0, 256, -1) gives 52 even though page.htm
  // exists. The nine letters of abcdefghi.htm give 64 and not 53, because no host file has that
  // long name.
  const OpenCase cases[] = {
      {"missing.htm", 1, in, 53},
      {"nodir\\page.htm", 1, in, 76},
      {"nodir\\page.htm", 1, out, 76},
      {"a|b.htm", 1, in, 64},
      {"", 1, in, 52},
      {"", 1, out, 52},
      {"abcdefghi.htm", 1, in, 64},
      {"*.htm", 1, in, 64},
      {"page.ht?", 1, out, 64},
      {"PIPE:", 1, in, 68},
      {"pipe:x", 1, out, 68},
      {"SCRN:", 1, in, 54},
      {"KYBD:", 1, out, 54},
      {"LPT1:", 1, in, 54},
      {"docs", 1, in, 75},
      {"docs", 1, out, 75},
      {"page.htm", 0, in, 52},
      {"page.htm", 256, in, 52},
      {"page.htm", -1, out, 52},
      {"d:page.htm", 1, in, 68},
      {"d:\\page.htm", 1, in, 68},
      {"page.htm", 1, in, 0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name + " #" + std::to_string(c.number));
    EXPECT_EQ(errorOf([&] { openChannel(c.name, static_cast<int16_t>(c.number), c.mode); }),
              c.expected);
    if (c.expected != 0) {
      EXPECT_FALSE(testing::anyChannelOpen());
    }
  }
  // The one handle belongs to the last row's channel, so none of the refused opens left a handle
  // behind.
  EXPECT_EQ(fs.openHandles(), 1u);
}

// The number is checked before the host is asked to make anything, in both directions. The channel
// that held the number goes on undisturbed and still delivers its "a".
TEST_F(ChannelTest, OpenRaises55ForANumberInUse) {
  fs.addFile("/web/a.htm", "a");
  fs.addFile("/web/b.htm", "b");
  openChannel("a.htm", 1, in);
  EXPECT_EQ(errorOf([] { openChannel("b.htm", 1, in); }), 55);
  EXPECT_EQ(errorOf([] { openChannel("new.htm", 1, out); }), 55);
  EXPECT_FALSE(fs.exists("/web/new.htm")) << "nothing is created for a refused open";
  EXPECT_EQ(readAll(1), "a");
}

TEST_F(ChannelTest, ReadsUpToTheFirstCtrlZButCountsTheWholeLength) {
  // The literal is split because C and D are hexadecimal digits: written in one piece, the escape
  // would run on past 1A. The file holds five bytes, A, B, Ctrl-Z, C and D, of which two are
  // delivered while the length counts all five.
  fs.addFile("/web/page.htm",
             "AB\x1A"
             "CD");
  openChannel("page.htm", 1, in);
  EXPECT_EQ(readBytes(1, 1), "A");
  EXPECT_EQ(readBytes(1, 1), "B");
  EXPECT_EQ(atEnd(1), -1);
  // Reading at the end raises 62 and does not step over the Ctrl-Z, so atEnd() still answers -1
  // afterwards.
  EXPECT_EQ(errorOf([] { readBytes(1, 1); }), 62);
  EXPECT_EQ(atEnd(1), -1);
  EXPECT_EQ(channelLength(1), 5);
}

TEST_F(ChannelTest, AnEmptyFileEndsAtOnce) {
  fs.addFile("/web/empty.htm", "");
  openChannel("empty.htm", 1, in);
  // The end is met here by the read itself, without an atEnd() before it. The channel must
  // remember it, so that the atEnd() that follows needs no second host read.
  EXPECT_EQ(errorOf([] { readBytes(1, 1); }), 62);
  EXPECT_EQ(atEnd(1), -1);
  EXPECT_EQ(fs.reads, 1u) << "the end, once met, is not asked for again";
}

TEST_F(ChannelTest, ReadsFailingPartWayLoseTheFetchedBytes) {
  fs.addFile("/web/page.htm", "abc");
  openChannel("page.htm", 1, in);
  // Five bytes are asked for and three exist: a, b and c are fetched, then the end raises 62 and
  // the three are gone, so the channel stands at its end. A count of 0 is still allowed there and
  // gives an empty string, while a negative count raises 5.
  EXPECT_EQ(errorOf([] { readBytes(1, 5); }), 62);
  EXPECT_EQ(atEnd(1), -1);
  EXPECT_EQ(readBytes(1, 0), "");
  EXPECT_EQ(errorOf([] { readBytes(1, -1); }), 5);
}

TEST_F(ChannelTest, ReadsInBlocksOf512AndOnceMoreForTheEnd) {
  const std::size_t sizes[] = {0, 1, 511, 512, 513, 1300};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    // The log is emptied for each size so that the block size check below sees the reads of this
    // file alone. The read counter runs on, which is why it is compared as a difference.
    fs.log.clear();
    std::string data(size, 'x');
    // The letters repeat every 26 bytes, which does not divide 512: the second block starts with
    // 's' (512 % 26 = 18), so a block delivered twice or out of order would show.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 26);
    fs.addFile("/web/data.htm", data);
    openChannel("data.htm", 1, in);
    std::size_t readsBefore = fs.reads;
    EXPECT_EQ(readAll(1), data);
    // Full blocks, one more for a rest, and one read that finds the end. For 1300 bytes that is 2
    // + 1 + 1 = 4, for 512 bytes 1 + 0 + 1 = 2, and for an empty file just 1.
    EXPECT_EQ(fs.reads - readsBefore, size / 512 + (size % 512 ? 1 : 0) + 1);
    for (const auto& call : fs.log)
      if (call.operation == HostOperation::read) {
        // The last block is also asked for at full size; the host's count, and not the request,
        // tells how much came.
        EXPECT_EQ(call.size, 512u);
      }
    // Frees number 1 for the next size, whose open would otherwise raise 55.
    closeChannels({1});
  }
}

TEST_F(ChannelTest, WritesInBlocksOf512AndEmptiesAReplacedFileAtTheFirstFlush) {
  fs.addFile("/web/out.htm", std::string(1000, 'o'));
  openChannel("out.htm", 2, out);
  // Exactly one buffer full. A full buffer is not written until a further byte needs the room, so
  // the host has seen no write and the old 1000 bytes are still there.
  writeText(2, std::string(512, 'a'));
  EXPECT_EQ(fs.writes, 0u);
  EXPECT_EQ(*fs.contents("/web/out.htm"), std::string(1000, 'o')) << "not emptied before a flush";
  // The first 'b' pushes out the block of 'a's: the old file is cut to nothing, then 512 bytes are
  // written. The cut is counted in `truncations` and not in `writes`. To failNth() and the call
  // log, however, it is a write operation of its own, and the tests that refuse "the second write"
  // rely on that.
  writeText(2, std::string(88, 'b'));
  EXPECT_EQ(fs.writes, 1u);
  EXPECT_EQ(fs.truncations, 1u);
  // Asking for the length first writes out the 88 bytes still held, which is the second write, and
  // so gives 512 + 88 = 600. The length itself takes three position requests: where the file
  // stands, its end, and back.
  EXPECT_EQ(channelLength(2), 600);
  EXPECT_EQ(fs.writes, 2u);
  EXPECT_EQ(fs.positionRequests, 3u);
  EXPECT_EQ(*fs.contents("/web/out.htm"), std::string(512, 'a') + std::string(88, 'b'));
  // Written after the length request, this byte must land behind the other 600. That shows the
  // request left the writing place at the end and that the file is not cut a second time.
  writeText(2, "c");
  closeChannels({2});
  EXPECT_EQ(*fs.contents("/web/out.htm"), std::string(512, 'a') + std::string(88, 'b') + "c");
  EXPECT_EQ(fs.truncations, 1u);
}

TEST_F(ChannelTest, AnExistingFileOpenedForOutputIsEmptiedOnlyWhenClosed) {
  fs.addFile("/web/old.htm", std::string(1000, 'o'));
  // Opening does not touch the contents. With nothing written there is no flush to do the cut, so
  // closing has to do it, or the old 1000 bytes would survive a run with empty output.
  openChannel("old.htm", 2, out);
  EXPECT_EQ(fs.contents("/web/old.htm")->size(), 1000u);
  closeAllChannels();
  EXPECT_EQ(*fs.contents("/web/old.htm"), "");
}

TEST_F(ChannelTest, AMissingOutputFileIsCreatedWithTheTypedSpelling) {
  openChannel("Small.html", 2, out);
  // The four-letter extension is cut to three, html to htm, while the typed letter case is kept.
  EXPECT_EQ(fs.contents("/web/Small.htm"), "");
  // On a disk file Ctrl-Z is written like any other byte; on a device or stream it is dropped.
  writeText(2, "\r\n\x1A");
  writeText(2, "");
  closeChannels({2});
  EXPECT_EQ(fs.contents("/web/Small.htm"), "\r\n\x1A") << "bytes pass unchanged, nothing added";
}

// The filter's block path works only on disk channels of its direction.
TEST_F(ChannelTest, BlockChannelsAreOpenDiskChannelsOfTheirDirection) {
  fs.addFile("/web/in.htm", "abcdef");
  // COM1: is served by this node. Without it the open of channel 3 would raise 68, and the device
  // case below would test nothing.
  fs.addDevice("/dev/ttyS0");
  openChannel("in.htm", 1, in);
  openChannel("out.htm", 2, out);
  openChannel("COM1:", 3, out);
  EXPECT_EQ(blockChannel(1, in), findChannel(1));
  EXPECT_EQ(blockChannel(2, out), findChannel(2));
  EXPECT_EQ(blockChannel(1, out), nullptr);
  EXPECT_EQ(blockChannel(2, in), nullptr);
  EXPECT_EQ(blockChannel(3, out), nullptr) << "a device";
  EXPECT_EQ(blockChannel(9, in), nullptr);
}

// Writes out the bytes an Output block channel holds as the filter does: the block call, and
// the host's write for what it did not store.
void writeOutBlock(FileChannel& channel) {
  // bufferIndex is the number of bytes waiting in the buffer. It is read before the transfer
  // because it is back at 0 once the block is out, and the comparison below needs the old count.
  const std::size_t held = channel.bufferIndex;
  const std::size_t written = writeBlockDirectly(channel, held);
  // A block call may store all, some or none of the bytes. Passing on the count already stored
  // keeps the host's write from repeating them, and an error number comes from that write.
  if (written != held) flushBlockToHost(channel, written);
}

// Block requests ask the host what byte-by-byte reading and writing ask, whether it has block
// calls or not: whole blocks, the replaced file cut before its first block, the end of the data.
TEST_F(ChannelTest, BlockRequestsAskTheHostWhatByteRequestsAsk) {
  std::string input(1300, 'x');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
  // Both passes must give the same block sizes, the same host call log and the same file, so the
  // caller cannot tell which way the bytes went.
  for (bool blockCalls : {false, true}) {
    SCOPED_TRACE(blockCalls ? "block calls" : "read and write");
    // Set before the opens, because the opened channel already carries its block calls, or null
    // where the host offers none.
    fs.offersBlockCalls = blockCalls;
    fs.addFile("/web/in.htm", input);
    // Longer than the 1300 bytes to be written, so a missing cut would leave 700 dashes at the end
    // of the result.
    fs.addFile("/web/out.htm", std::string(2000, '-'));
    openChannel("in.htm", 1, in);
    openChannel("out.htm", 2, out);
    FileChannel& reading = *blockChannel(1, in);
    FileChannel& writing = *blockChannel(2, out);
    EXPECT_EQ(reading.blockCalls.read != nullptr, blockCalls);
    // Taken after the opens, so that the log compared below starts with the first transfer.
    std::size_t callsBefore = fs.log.size();
    std::string copied;
    std::vector<uint16_t> blocks;
    while (refillBlock(reading)) {
      blocks.push_back(reading.bufferFill);
      // The caller works on the buffers directly: bufferFill says how many bytes the refill
      // brought, and only so many are valid. Setting the writer's bufferIndex declares them as
      // held, and setting the reader's marks the block as used up.
      std::copy_n(reading.buffer.begin(), reading.bufferFill, writing.buffer.begin());
      writing.bufferIndex = reading.bufferFill;
      reading.bufferIndex = reading.bufferFill;
      writeOutBlock(writing);
      EXPECT_EQ(writing.bufferIndex, 0);
    }
    EXPECT_EQ(blocks, (std::vector<uint16_t>{512, 512, 276}));
    EXPECT_FALSE(refillBlock(reading)) << "the end stays the end";
    EXPECT_EQ(channelLength(1), 1300);
    std::vector<HostOperation> calls;
    for (std::size_t i = callsBefore; i < fs.log.size(); ++i) calls.push_back(fs.log[i].operation);
    using Op = HostOperation;
    // Read in order: the first block, the cut of the old file and its write; the second block and
    // its write; the rest of 276 and its write; a fourth read that finds the end. The last three
    // calls are the length request. The second refillBlock() at the end adds no read, since the
    // end is remembered.
    EXPECT_EQ(calls,
              (std::vector<Op>{Op::read, Op::write, Op::write, Op::read, Op::write, Op::read,
                               Op::write, Op::read, Op::position, Op::seekToEnd, Op::seekTo}));
    closeChannels({1, 2});
    EXPECT_EQ(fs.contents("/web/out.htm"), input);
  }
}

// A block call that fails moves nothing; the request is made again with read() or write(),
// and raises what their failure raises. A disk that fills inside a block keeps what was stored.
TEST_F(ChannelTest, BlockRequestsThatFailRaiseWhatTheirHostCallsRaise) {
  fs.offersBlockCalls = true;
  fs.addFile("/web/in.htm", std::string(1100, 'a'));
  openChannel("in.htm", 1, in);
  openChannel("out.htm", 2, out);
  FileChannel& reading = *blockChannel(1, in);
  // Fails the first read operation that the host is asked for. The block call moves nothing,
  // read() is then made and fails as well, and 57 comes from that one.
  fs.failNth(HostOperation::read, 1, HostCause::ioError);
  EXPECT_EQ(errorOf([&] { refillBlock(reading); }), 57);
  EXPECT_EQ(fs.reads, 1u) << "the refused block call is not a host call";
  fs.clearFailures();
  ASSERT_TRUE(refillBlock(reading));
  EXPECT_EQ(reading.bufferFill, 512) << "nothing was lost by the refused read";

  FileChannel* writing = blockChannel(2, out);
  // The buffer is not filled first: these steps check counts and numbers, so whatever bytes it
  // holds will do.
  writing->bufferIndex = 512;
  writeOutBlock(*writing);  // the cut of the new file, then the block
  // The cut was write operation 1 and the first block operation 2, so this refuses the second
  // block. `writes` then stands at 2, because it counts the refused write but not the cut.
  fs.failNth(HostOperation::write, 3, HostCause::accessRefused);
  writing->bufferIndex = 512;
  EXPECT_EQ(errorOf([&] { writeOutBlock(*writing); }), 75);
  EXPECT_EQ(fs.writes, 2u);
  fs.clearFailures();
  // The space that is left from here on. Of the 512 bytes held 100 are stored, which makes 512 +
  // 100 = 612 in the file; the block refused before added nothing. As the full disk releases the
  // channel, `writing` must not be used after this.
  fs.diskSpace = 100;
  writing->bufferIndex = 512;
  EXPECT_EQ(errorOf([&] { writeOutBlock(*writing); }), 61);
  EXPECT_EQ(findChannel(2), nullptr) << "a full disk releases the channel";
  EXPECT_EQ(fs.contents("/web/out.htm")->size(), 612u);
}

TEST_F(ChannelTest, ChannelsRefuseTheWrongDirectionAndUnopenedNumbers) {
  fs.addFile("/web/in.htm", "abc");
  openChannel("in.htm", 1, in);
  openChannel("out.htm", 2, out);
  // The number for a wrong direction depends on the call: atEnd() and writeText() raise 54, but
  // reading from an Output channel raises 62, as at the end of a file. Writing an empty text to an
  // Input channel is refused too, so the direction is checked before the text is looked at.
  EXPECT_EQ(errorOf([] { atEnd(2); }), 54);
  EXPECT_EQ(errorOf([] { readBytes(2, 1); }), 62);
  EXPECT_EQ(errorOf([] { writeText(1, "x"); }), 54);
  EXPECT_EQ(errorOf([] { writeText(1, ""); }), 54);
  // An unused number in range (3) and numbers out of range (0, 256, -5) raise the same 52 once no
  // opening is involved.
  for (int16_t number : {int16_t{3}, int16_t{0}, int16_t{256}, int16_t{-5}}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(errorOf([=] { readBytes(number, 1); }), 52);
    EXPECT_EQ(errorOf([=] { writeText(number, "x"); }), 52);
    EXPECT_EQ(errorOf([=] { atEnd(number); }), 52);
    EXPECT_EQ(errorOf([=] { channelLength(number); }), 52);
  }
}

TEST_F(ChannelTest, TheSameFileUnderAnotherNameIsRefusedForOutput) {
  fs.addFile("/web/Page.htm", "keep me");
  fs.addLink("/web/Page.htm", "/web/link.htm");
  // The directory must exist, or the renames below could be refused with 76 for their path instead
  // of 55 for the open file.
  fs.addDirectory("/other");
  openChannel("Page.htm", 1, in);
  // Four of these lead to Page.htm by letter case or path, but link.htm is a different name for
  // the same host file. Comparing names alone would miss it and the output would empty the input.
  for (const char* name :
       {"PAGE.HTM", ".\\page.htm", "C:/WEB/PAGE.HTM", "link.htm", "..\\web\\page.htm"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(errorOf([&] { openChannel(name, 2, out); }), 55);
    EXPECT_EQ(errorOf([&] { renameFile(name, "\\other\\x.htm"); }), 55);
    // \other\x.htm does not exist, yet the number is 55 and not 53: that the new name belongs to
    // an open file is found before the missing source is reported.
    EXPECT_EQ(errorOf([&] { renameFile("\\other\\x.htm", name); }), 55);
  }
  // A second reader of the same file is allowed; the refusals are for output and for renaming.
  EXPECT_EQ(errorOf([] { openChannel("PAGE.HTM", 3, in); }), 0);
  closeAllChannels();
  EXPECT_EQ(*fs.contents("/web/Page.htm"), "keep me");
  EXPECT_EQ(fs.openHandles(), 0u);
}

TEST_F(ChannelTest, AnOutputChannelRefusesALaterOutputOnTheSameFile) {
  // Here the first channel made the file itself, and it still counts as open under each spelling.
  openChannel("out.htm", 2, out);
  EXPECT_EQ(errorOf([] { openChannel("OUT.HTM", 3, out); }), 55);
  EXPECT_EQ(errorOf([] { openChannel("C:/web/out.htm", 3, out); }), 55);
}

TEST_F(ChannelTest, RenameNeverReplacesAndReportsEachCause) {
  fs.addFile("/web/page.htm", "page");
  fs.addFile("/web/page.old", "old");
  EXPECT_EQ(errorOf([] { renameFile("page.htm", "page.old"); }), 58);
  // Changing the letter case alone is refused as well, because PAGE.HTM finds the existing
  // page.htm.
  EXPECT_EQ(errorOf([] { renameFile("page.htm", "PAGE.HTM"); }), 58);
  EXPECT_EQ(*fs.contents("/web/page.htm"), "page");
  EXPECT_EQ(*fs.contents("/web/page.old"), "old");
  EXPECT_EQ(errorOf([] { renameFile("missing.htm", "x.htm"); }), 53);
  EXPECT_EQ(errorOf([] { renameFile("page.htm", "nodir\\x.htm"); }), 76);
  EXPECT_EQ(errorOf([] { renameFile("nodir\\x.htm", "x.htm"); }), 76);
  // With one side on the other drive the number is 74. With both names on the drive that does not
  // exist it is 68.
  EXPECT_EQ(errorOf([] { renameFile("page.htm", "d:\\x.htm"); }), 74);
  EXPECT_EQ(errorOf([] { renameFile("d:\\y.htm", "d:\\x.htm"); }), 68);
  EXPECT_EQ(errorOf([] { renameFile("page.htm", "x*.htm"); }), 64);
  EXPECT_EQ(errorOf([] { renameFile("COM1:", "x.htm"); }), 64);
  // The new name is made with the spelling typed, while the old name may be found in another
  // letter case.
  EXPECT_EQ(errorOf([] { renameFile("page.htm", "Page.Bak"); }), 0);
  EXPECT_EQ(fs.contents("/web/Page.Bak"), "page");
  EXPECT_FALSE(fs.exists("/web/page.htm"));
}

TEST_F(ChannelTest, RenameRefusesADirectoryBeforeAnythingMoves) {
  fs.addDirectory("/web/site");
  // The folder has something in it, so a folder that was moved or replaced would show in the
  // checks below.
  fs.addFile("/web/site/index.htm", "inside");
  fs.addFile("/web/page.htm", "page");
  EXPECT_EQ(errorOf([] { renameFile("site", "old"); }), 75);
  // A folder under the new name is a name that exists: the file is not put into it.
  EXPECT_EQ(errorOf([] { renameFile("page.htm", "site"); }), 58);
  EXPECT_EQ(fs.callsOf(HostOperation::renameNoReplace), 0u);
  EXPECT_EQ(fs.contents("/web/site/index.htm"), "inside");
  EXPECT_FALSE(fs.exists("/web/old"));
  EXPECT_EQ(fs.contents("/web/page.htm"), "page");
}

// Only a regular file gets a new name: a device node or a FIFO under the "old" name would leave
// a regular file where the device was once the output is made under its name.
TEST_F(ChannelTest, RenameRefusesDevicesAndFifosBeforeAnythingMoves) {
  fs.addDevice("/web/nul.dev");
  fs.addStream("/web/pipe.htm");
  struct RenameCase {
    std::string name;
    std::string oldName;
  };
  for (const RenameCase& c :
       {RenameCase{"nul.dev", "nul.old"}, RenameCase{"pipe.htm", "pipe.old"}}) {
    SCOPED_TRACE(c.name);
    // The same 75 as for a directory: the old name exists but is not a regular file.
    EXPECT_EQ(errorOf([&] { renameFile(c.name, c.oldName); }), 75);
    EXPECT_TRUE(fs.exists("/web/" + c.name));
    EXPECT_FALSE(fs.exists("/web/" + c.oldName));
  }
  EXPECT_EQ(fs.callsOf(HostOperation::renameNoReplace), 0u);
  EXPECT_EQ(fs.openHandles(), 0u);
}

// The main line's calls for equal names: the input goes to its "old" name and is read from
// there, and a copy of it is written under the name typed.
int copyUnderEqualNames(const testing::EqualNamesCase& c) {
  return errorOf([&] {
    renameFile(c.typed, c.oldName);
    openChannel(c.oldName, 1, in);
    // Must come after the rename. Before it, the typed name would still be the input, and opening
    // it for output would be refused with 55 or would empty it. The steps share one errorOf(), so
    // the first failure ends the sequence and its number is returned, perhaps with channels still
    // open.
    openChannel(c.typed, 2, out);
    writeText(2, readAll(1));
    closeChannels({1, 2});
  });
}

// Once the input has its "old" name, the name typed for the output is the host file the input
// was: looked up again, a letter-case or 8.3 rung would find the neighbour and replace it.
TEST(EqualNamesTest, TheResultGoesWhereTheInputWasAndNeverOverANeighbour) {
  for (const testing::EqualNamesCase& c : testing::equalNamesCases) {
    SCOPED_TRACE(c.rung);
    testing::FakeFileSystem host;
    // Each case has a host of its own that ends with the loop body. The channels are therefore
    // closed before then, in a loop, since closing may itself raise an error.
    useFileSystem(host);
    host.addFile("/web/" + c.typed, testing::equalNamesInput);
    host.addFile("/web/" + c.neighbour, testing::neighbourBytes);
    EXPECT_EQ(copyUnderEqualNames(c), 0);
    while (testing::anyChannelOpen()) errorOf(closeAllChannels);
    EXPECT_EQ(host.contents("/web/" + c.neighbour), testing::neighbourBytes);
    EXPECT_EQ(host.contents("/web/" + c.typed), testing::equalNamesInput);
    EXPECT_EQ(host.contents("/web/" + c.renamedAs), testing::equalNamesInput);
    // The neighbour, the renamed input and the new output.
    EXPECT_EQ(host.listDirectory("/web")->size(), 3u) << "no other file is made";
  }
}

// An existing long host name opens for reading and writing, and is one canonical name however
// it is typed; a new file needs an 8.3 name, and so does the new name of a rename.
TEST_F(ChannelTest, ALongHostNameOpensOnlyWhereTheFileExists) {
  fs.addFile("/web/portfolio.html", "folio");
  fs.addFile("/web/index.min.html", "min");
  openChannel("portfolio.html", 1, in);
  EXPECT_EQ(readAll(1), "folio");
  // The name a channel keeps is complete, with drive and directory, and in capitals. Long names
  // are not shortened in it, which lets the other spelling on the next line be recognised as the
  // same file.
  EXPECT_EQ(findChannel(1)->name, "C:\\WEB\\PORTFOLIO.HTML");
  EXPECT_EQ(errorOf([] { openChannel("PORTFOLIO.HTML", 2, out); }), 55);
  // No such file exists, so the 8.3 rule applies, and the second dot breaks it. Small.html, with
  // one dot, merely loses its last letter.
  EXPECT_EQ(errorOf([] { openChannel("new.min.html", 2, out); }), 64);
  EXPECT_FALSE(fs.exists("/web/new.min.html"));
  // Found in another letter case, the existing file is written under its host name. A second file
  // in capitals would mean that the lookup had been skipped.
  openChannel("INDEX.MIN.HTML", 2, out);
  writeText(2, "new");
  closeChannels({1, 2});
  EXPECT_EQ(fs.contents("/web/index.min.html"), "new");
  EXPECT_FALSE(fs.exists("/web/INDEX.MIN.HTML"));

  // The equal-names rename makes portfolio.hold of portfolio.html: no 8.3 name.
  EXPECT_EQ(errorOf([] { renameFile("portfolio.html", "portfolio.hold"); }), 64);
  // Refused by the form of the new name, before the host is asked: the count of rename calls below
  // stays at 0.
  EXPECT_EQ(errorOf([] { renameFile("index.min.html", "index.min.hold"); }), 64);
  EXPECT_EQ(fs.callsOf(HostOperation::renameNoReplace), 0u);
  EXPECT_EQ(fs.contents("/web/portfolio.html"), "folio");
  EXPECT_EQ(fs.contents("/web/index.min.html"), "new");
  // The old name may be long, as it exists already; only the new name has to fit 8.3.
  renameFile("portfolio.html", "folio.old");
  EXPECT_EQ(fs.contents("/web/folio.old"), "folio");
}

// A script or log that the tool's own standard input or output is written to must not be
// emptied and overwritten while the run goes on reading or writing it.
TEST_F(ChannelTest, TheToolsOwnStandardStreamsCountAsOpenFiles) {
  fs.addFile("/web/log.txt", "transcript");
  fs.addFile("/web/script.txt", "page.htm");
  // A second name for the log, so that the test also covers a standard stream reached through a
  // link.
  fs.addLink("/web/log.txt", "/web/stdout");
  fs.addFile("/web/page.htm", "page");
  // Tells the fake which file stands behind each standard handle. No channel is open on these
  // files, so the 55 below can come only from the standard streams.
  fs.standardStreams[standardInputHandle] = "/web/script.txt";
  fs.standardStreams[standardOutputHandle] = "/web/log.txt";
  for (const char* name : {"log.txt", "stdout", "script.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(errorOf([&] { openChannel(name, 2, out); }), 55);
    EXPECT_EQ(errorOf([&] { renameFile(name, "x.htm"); }), 55);
    EXPECT_EQ(errorOf([&] { renameFile("page.htm", name); }), 55);
  }
  EXPECT_EQ(fs.contents("/web/log.txt"), "transcript");
  EXPECT_EQ(fs.contents("/web/script.txt"), "page.htm");
  EXPECT_EQ(fs.truncations, 0u);
  EXPECT_EQ(fs.openHandles(), 0u);
  openChannel("log.txt", 1, in);  // reading them harms nothing
  EXPECT_EQ(readAll(1), "transcript");
  closeChannels({1});
  // A terminal or a pipe as standard output is no file of the disk.
  fs.addDevice("/dev/tty");
  fs.standardStreams[standardOutputHandle] = "/dev/tty";
  // "stdout" still leads to log.txt, which could not be opened for output before. It can now,
  // because no standard stream is on that file any more.
  EXPECT_EQ(errorOf([] { openChannel("stdout", 2, out); }), 0);
}

// Pairs a host failure with the number it must raise. The number depends on the operation as well
// as the cause: accessRefused is 58 for a rename, 75 for an open and 57 for a transfer on a
// device, so each test has its own table.
struct CauseCase {
  HostCause cause;
  int expected;
};

TEST_F(ChannelTest, RenameSortsTheHostCauses) {
  const CauseCase cases[] = {
      {HostCause::fileMissing, 53},     {HostCause::directoryMissing, 76},
      {HostCause::accessRefused, 58},   {HostCause::differentDrives, 74},
      {HostCause::sharingViolation, 5}, {HostCause::other, 5},
      {HostCause::writeProtected, 70},  {HostCause::notReady, 71},
      {HostCause::ioError, 57},
  };
  fs.addFile("/web/page.htm", "page");
  for (const CauseCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cause));
    // Only the host's rename itself is refused, after the checks before it have passed. The file
    // keeps its name each time, so each row starts from the same state.
    fs.failAlways(HostOperation::renameNoReplace, c.cause);
    EXPECT_EQ(errorOf([] { renameFile("page.htm", "page.old"); }), c.expected);
  }
  EXPECT_EQ(*fs.contents("/web/page.htm"), "page");
}

TEST_F(ChannelTest, OpenForInputSortsTheHostCauses) {
  const CauseCase cases[] = {
      {HostCause::fileMissing, 53},   {HostCause::directoryMissing, 76},
      {HostCause::accessRefused, 75}, {HostCause::sharingViolation, 70},
      {HostCause::noFreeHandle, 53},  {HostCause::other, 53},
      {HostCause::notReady, 71},      {HostCause::writeProtected, 70},
      {HostCause::noSuchUnit, 68},    {HostCause::ioError, 57},
      {HostCause::writeFault, 25},    {HostCause::outOfPaper, 27},
      {HostCause::unknownMedium, 72},
  };
  fs.addFile("/web/page.htm", "page");
  // The second round fails after the file has been opened, when the host is asked what the handle
  // is. The numbers must be the same, and the handle already obtained must be given back.
  for (HostOperation failing : {HostOperation::openExisting, HostOperation::describe}) {
    for (const CauseCase& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.cause));
      // Without this the refusals of openExisting would still stand in the second round, and the
      // describe stage would not be reached.
      fs.clearFailures();
      fs.failAlways(failing, c.cause);
      EXPECT_EQ(errorOf([] { openChannel("page.htm", 1, in); }), c.expected);
      EXPECT_EQ(findChannel(1), nullptr);
      EXPECT_EQ(fs.openHandles(), 0u);
    }
  }
}

TEST_F(ChannelTest, OpenForOutputSortsTheHostCausesAtEachStage) {
  struct StageCase {
    bool fileExists;
    HostOperation operation;
    // Which call of the operation fails, counted from 1. A missing output file is tried with
    // openExisting, made with createFile, closed, and opened again, so the second openExisting is
    // the one after the creation.
    std::size_t nth;
    HostCause cause;
    int expected;
  };
  const StageCase cases[] = {
      // opening the existing file
      {true, HostOperation::openExisting, 1, HostCause::accessRefused, 75},
      {true, HostOperation::openExisting, 1, HostCause::sharingViolation, 70},
      {true, HostOperation::openExisting, 1, HostCause::directoryMissing, 76},
      {true, HostOperation::openExisting, 1, HostCause::noFreeHandle, 67},
      {true, HostOperation::openExisting, 1, HostCause::other, 67},
      {true, HostOperation::openExisting, 1, HostCause::writeProtected, 70},
      {true, HostOperation::openExisting, 1, HostCause::notReady, 71},
      // creating it
      {false, HostOperation::createFile, 1, HostCause::directoryFull, 67},
      {false, HostOperation::createFile, 1, HostCause::accessRefused, 75},
      {false, HostOperation::createFile, 1, HostCause::fileMissing, 53},
      {false, HostOperation::createFile, 1, HostCause::noFreeHandle, 67},
      {false, HostOperation::createFile, 1, HostCause::sharingViolation, 70},
      {false, HostOperation::createFile, 1, HostCause::writeProtected, 70},
      // closing the created file
      {false, HostOperation::close, 1, HostCause::other, 75},
      {false, HostOperation::close, 1, HostCause::ioError, 57},
      // opening it again
      {false, HostOperation::openExisting, 2, HostCause::accessRefused, 75},
      {false, HostOperation::openExisting, 2, HostCause::sharingViolation, 70},
      {false, HostOperation::openExisting, 2, HostCause::fileMissing, 53},
      {false, HostOperation::openExisting, 2, HostCause::noFreeHandle, 67},
      // asking what the handle is
      {true, HostOperation::describe, 1, HostCause::other, 67},
      {true, HostOperation::describe, 1, HostCause::accessRefused, 75},
  };
  for (const StageCase& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.operation)) + " cause " +
                 std::to_string(static_cast<int>(c.cause)));
    // A new host for each row starts the call counts at zero, which `nth` depends on, and carries
    // no out.htm over from a row that created one.
    testing::FakeFileSystem fresh;
    useFileSystem(fresh);
    if (c.fileExists) fresh.addFile("/web/out.htm", "old");
    fresh.failNth(c.operation, c.nth, c.cause);
    EXPECT_EQ(errorOf([] { openChannel("out.htm", 2, out); }), c.expected);
    EXPECT_EQ(findChannel(2), nullptr);
    EXPECT_EQ(fresh.openHandles(), 0u);
    // A failed open must leave an existing file whole. That holds because the cut waits for the
    // first flush or the close.
    if (c.fileExists) {
      EXPECT_EQ(fresh.contents("/web/out.htm"), "old");
    }
  }
  // The host of the last row is gone by now, so the channels are pointed back at the fixture's
  // own.
  useFileSystem(fs);
}

TEST_F(ChannelTest, ACreatedOutputFileStaysWhenTheOpenFailsAfterwards) {
  // The first openExisting finds no file, the file is then created and closed, and the second call
  // is refused. The new empty file is not removed again.
  fs.failNth(HostOperation::openExisting, 2, HostCause::accessRefused);
  EXPECT_EQ(errorOf([] { openChannel("new.htm", 2, out); }), 75);
  EXPECT_EQ(fs.contents("/web/new.htm"), "");
}

TEST_F(ChannelTest, ARefusedReadLeavesTheChannelOpen) {
  fs.addFile("/web/page.htm", std::string(600, 'p'));
  openChannel("page.htm", 1, in);
  const CauseCase cases[] = {{HostCause::accessRefused, 75},
                             {HostCause::sharingViolation, 70},
                             {HostCause::other, 75},
                             {HostCause::ioError, 57},
                             {HostCause::notReady, 71}};
  for (const CauseCase& c : cases) {
    // Refuses just the next read, whatever number it has, so the five rows can share one open
    // channel.
    fs.failNth(HostOperation::read, fs.callsOf(HostOperation::read) + 1, c.cause);
    EXPECT_EQ(errorOf([] { readBytes(1, 1); }), c.expected);
  }
  // All 600 bytes arrive after five refusals: a refused read neither moves the reading place nor
  // counts as the end.
  EXPECT_EQ(readAll(1), std::string(600, 'p'));
}

TEST_F(ChannelTest, ARefusedWriteLosesThatBlockAndGoesOnAtTheEnd) {
  openChannel("out.htm", 2, out);
  writeText(2, std::string(512, 'a'));
  // The 512 bytes of 'a' are still in the buffer here. The 'b' makes room for itself by cutting
  // the file, operation 1, and writing the block, operation 2, which is the one refused.
  fs.failNth(HostOperation::write, 2, HostCause::sharingViolation);  // after the emptying
  EXPECT_EQ(errorOf([] { writeText(2, "b"); }), 70);
  ASSERT_NE(findChannel(2), nullptr);
  writeText(2, "c");
  closeChannels({2});
  // The block is lost, and so is the 'b' whose write raised the error. The channel stays open with
  // an empty buffer and the next byte starts the file.
  EXPECT_EQ(fs.contents("/web/out.htm"), "c");
}

TEST_F(ChannelTest, ARefusedEmptyingKeepsTheBlockAndTriesAgain) {
  fs.addFile("/web/out.htm", "old contents");
  openChannel("out.htm", 2, out);
  writeText(2, "new");
  // Operation 1 is the cut. Refused there, the three bytes have not been offered to the host yet
  // and stay in the buffer, so the second length request cuts the file, writes them and answers 3.
  fs.failNth(HostOperation::write, 1, HostCause::accessRefused);
  EXPECT_EQ(errorOf([] { channelLength(2); }), 75);
  EXPECT_EQ(channelLength(2), 3);
  EXPECT_EQ(fs.contents("/web/out.htm"), "new");
}

TEST_F(ChannelTest, APartialWriteReleasesTheChannelWith61) {
  openChannel("out.htm", 2, out);
  fs.diskSpace = 700;
  // The first 512 bytes go out at the 513th and leave room for 700 - 512 = 188. The other 512 wait
  // in the buffer until the 'b' below forces them out, and of those 188 are stored.
  writeText(2, std::string(1024, 'a'));
  EXPECT_EQ(errorOf([] { writeText(2, "b"); }), 61);
  EXPECT_EQ(findChannel(2), nullptr);
  EXPECT_EQ(fs.openHandles(), 0u);
  EXPECT_EQ(fs.contents("/web/out.htm"), std::string(700, 'a'));
  // 52 and no longer 61: the number is free again after the full disk.
  EXPECT_EQ(errorOf([] { writeText(2, "b"); }), 52);
}

TEST_F(ChannelTest, AFailureWhileClosingReleasesThatChannelAndStopsTheList) {
  fs.addFile("/web/in.htm", "in");
  openChannel("in.htm", 1, in);
  openChannel("a.htm", 2, out);
  openChannel("b.htm", 3, out);
  writeText(2, "aa");
  writeText(3, "bb");
  // Listed 1, 2, 3: #3 closes first (its emptying and its block), then #2 fails; #1 is not
  // reached.
  fs.failNth(HostOperation::write, 3, HostCause::accessRefused);
  EXPECT_EQ(errorOf([] { closeChannels({1, 2, 3}); }), 75);
  EXPECT_EQ(findChannel(3), nullptr);
  EXPECT_EQ(findChannel(2), nullptr);
  ASSERT_NE(findChannel(1), nullptr);
  // What remains is the handle of in.htm; the channel that failed has given up its own.
  EXPECT_EQ(fs.openHandles(), 1u);
  fs.clearFailures();
  fs.failAlways(HostOperation::close, HostCause::sharingViolation);
  // A close refused by the host raises its number but still frees the channel, so a caller need
  // not and cannot close it again.
  EXPECT_EQ(errorOf([] { closeChannels({1}); }), 70);
  EXPECT_EQ(findChannel(1), nullptr);
}

// At the end of a run every output file must get its last block, whichever channel fails first.
TEST_F(ChannelTest, ClosingAllGoesOnPastFailuresAndRaisesTheFirst) {
  fs.addFile("/web/in.htm", "in");
  openChannel("in.htm", 1, in);
  openChannel("a.htm", 2, out);
  openChannel("b.htm", 3, out);
  writeText(2, "aa");
  writeText(3, "bb");
  // #3 is closed first: emptying its file is refused (75); #2 then writes its block, and every
  // close reports a sharing violation (70), which comes second and is not the one raised.
  fs.failNth(HostOperation::write, 1, HostCause::accessRefused);
  fs.failAlways(HostOperation::close, HostCause::sharingViolation);
  // Unlike closeChannels(), which stops at the first failure, this visits each channel and raises
  // the first number at the end. Raising at once would leave "aa" unwritten in a.htm.
  EXPECT_EQ(errorOf(closeAllChannels), 75);
  for (int16_t number : {int16_t{1}, int16_t{2}, int16_t{3}})
    EXPECT_EQ(findChannel(number), nullptr);
  EXPECT_FALSE(testing::anyChannelOpen());
  EXPECT_EQ(fs.openHandles(), 0u);
  EXPECT_EQ(fs.contents("/web/a.htm"), "aa");
}

TEST_F(ChannelTest, APartialWriteWhileClosingIsDiskFull) {
  openChannel("a.htm", 2, out);
  writeText(2, "abcdef");
  // Four of the six held bytes fit, so the close raises 61 and keeps those four.
  fs.diskSpace = 4;
  EXPECT_EQ(errorOf(closeAllChannels), 61);
  EXPECT_EQ(findChannel(2), nullptr);
  EXPECT_EQ(fs.contents("/web/a.htm"), "abcd");
}

TEST_F(ChannelTest, ClosingSkipsNumbersNotOpenAndVisitsTheListBackwards) {
  openChannel("a.htm", 1, out);
  openChannel("b.htm", 2, out);
  // Both handles are noted while the channels exist, because findChannel() gives null after the
  // close.
  HostHandle one = findChannel(1)->handle;
  HostHandle two = findChannel(2)->handle;
  fs.log.clear();
  // 7 was not opened and is passed over without an error. The rest of the list is taken from its
  // end, so 2 closes before 1.
  closeChannels({7, 1, 2});
  std::vector<HostHandle> closed;
  for (const auto& call : fs.log)
    if (call.operation == HostOperation::close) closed.push_back(call.handle);
  EXPECT_EQ(closed, (std::vector<HostHandle>{two, one}));
  EXPECT_EQ(errorOf([] { closeChannels({1, 2}); }), 0);
}

TEST_F(ChannelTest, LengthRequestsThatFailRaise63) {
  fs.addFile("/web/page.htm", "12345");
  openChannel("page.htm", 1, in);
  EXPECT_EQ(readBytes(1, 2), "12");
  EXPECT_EQ(channelLength(1), 5);
  EXPECT_EQ(readBytes(1, 3), "345") << "the length leaves the reading place alone";
  // The three host calls of a length request, refused one at a time. These causes all become 63,
  // while notReady, below, keeps its own 71.
  const std::pair<HostOperation, HostCause> refusals[] = {
      {HostOperation::position, HostCause::other},
      {HostOperation::seekTo, HostCause::other},
      {HostOperation::seekToEnd, HostCause::accessRefused},
  };
  for (auto [operation, cause] : refusals) {
    fs.clearFailures();
    fs.failAlways(operation, cause);
    EXPECT_EQ(errorOf([] { channelLength(1); }), 63);
  }
  fs.clearFailures();
  fs.failAlways(HostOperation::position, HostCause::notReady);
  EXPECT_EQ(errorOf([] { channelLength(1); }), 71);
}

TEST_F(ChannelTest, LengthsPast2GiBAreTheHostsLength) {
  fs.addFile("/web/big.htm", "<p>");
  // 2 GiB is the first size too large for a signed 32-bit number, 3 GiB would turn negative in
  // one, and 4.5 GiB does not fit in 32 bits at all. A length cut down anywhere on the way would
  // show in one of them.
  for (uint64_t size : {uint64_t{2147483648}, uint64_t{3} << 30, uint64_t{4831838208}}) {
    SCOPED_TRACE(size);
    // The file holds three bytes and merely claims the size, so the test needs no large data.
    fs.node("/web/big.htm").reportedEnd = size;
    openChannel("big.htm", 1, in);
    EXPECT_EQ(channelLength(1), static_cast<int64_t>(size));
    closeChannels({1});
  }
}

// A stream has no length to ask for; nor have the files of /proc. Their length is what moved.
TEST_F(ChannelTest, AStreamsLengthIsTheBytesMovedThroughIt) {
  fs.addStream("/web/fifo", std::string(1300, 'f'));
  fs.addStream("/web/pipe");
  openChannel("fifo", 1, in);
  EXPECT_EQ(channelLength(1), 0);
  EXPECT_EQ(readBytes(1, 3), "fff");
  EXPECT_EQ(channelLength(1), 512) << "delivered so far: the host gave a block";
  // 1300 less the three bytes already read. The length then covers everything moved, whether or
  // not the caller took it in one go.
  EXPECT_EQ(readAll(1).size(), 1297u);
  EXPECT_EQ(channelLength(1), 1300);
  openChannel("pipe", 2, out);
  // 512 bytes go out at the 513th, and the other 188 only when the length is asked for. The answer
  // of 700 includes them.
  writeText(2, std::string(700, 'p'));
  EXPECT_EQ(channelLength(2), 700) << "accepted so far";
  EXPECT_EQ(fs.positionRequests, 0u);
  // A character device keeps its length of 1.
  fs.addDevice("/web/tty", "typed");
  openChannel("tty", 3, in);
  EXPECT_EQ(readAll(3), "typed");
  EXPECT_EQ(channelLength(3), 1);
}

// A pipe or FIFO is moved in blocks as a disk file is: each read asks for 512 bytes and takes what
// comes, each write is a full block or the rest at the length or the close. Its Ctrl-Z is data,
// one written to it is dropped, a refused transfer has a device's number, and nothing is cut.
TEST_F(ChannelTest, AStreamIsReadAndWrittenInBlocks) {
  std::string page = std::string(700, 'a') + "\x1A" + std::string(599, 'b');
  fs.addStream("/web/fifo", page);
  // Short reads are normal on a pipe and must not be taken for the end. At most 300 bytes at a
  // time, the 1300 arrive as 300 four times and 100, and only the sixth read, with 0 bytes, ends
  // the data.
  fs.node("/web/fifo").deliversAtMost = 300;
  fs.addStream("/web/pipe");
  openChannel("fifo", 1, in);
  EXPECT_EQ(readAll(1), page) << "the Ctrl-Z is data";
  std::vector<std::size_t> asked;
  std::vector<std::size_t> moved;
  for (const testing::HostCall& call : fs.log) {
    if (call.operation != HostOperation::read) continue;
    asked.push_back(call.size);
    moved.push_back(call.count);
  }
  EXPECT_EQ(asked, std::vector<std::size_t>(6, 512));
  EXPECT_EQ(moved, (std::vector<std::size_t>{300, 300, 300, 300, 100, 0}));
  EXPECT_EQ(channelLength(1), 1300);

  openChannel("pipe", 2, out);
  // 601 bytes are given and 600 count, since the Ctrl-Z is dropped before it reaches the buffer.
  // One block of 512 goes out at the byte after it, and the remaining 88 with the length request.
  writeText(2, std::string(500, 'p') + "\x1A" + std::string(100, 'q'));
  EXPECT_EQ(fs.writes, 1u) << "a full block, at the byte after it";
  EXPECT_EQ(channelLength(2), 600);
  EXPECT_EQ(fs.writes, 2u);
  writeText(2, "r");
  closeChannels({2});
  EXPECT_EQ(fs.writes, 3u);
  EXPECT_EQ(fs.truncations, 0u);
  EXPECT_EQ(fs.deviceOutput("/web/pipe"), std::string(500, 'p') + std::string(100, 'q') + "r")
      << "the Ctrl-Z is dropped";

  openChannel("pipe", 2, out);
  fs.failAlways(HostOperation::write, HostCause::other);  // the reader has gone
  // Raises nothing, because the byte only goes into the buffer. The refusal appears when the
  // length request writes it out.
  writeText(2, "s");
  EXPECT_EQ(errorOf([] { channelLength(2); }), 57);
  fs.clearFailures();
  fs.failAlways(HostOperation::read, HostCause::accessRefused);
  fs.addStream("/web/fifo2", "x");
  openChannel("fifo2", 3, in);
  // atEnd() has to read to learn whether a byte is left, so it can raise an error itself. A disk
  // file would give 75 for this cause.
  EXPECT_EQ(errorOf([] { atEnd(3); }), 57);
}

// How the host answers when asked for a file's end, and the length expected from it. With
// `seeksToEnd` false the request for the end is refused.
struct EndCase {
  const char* name;
  bool seeksToEnd;
  std::optional<std::size_t> reportedEnd;
  int64_t length;
};

TEST_F(ChannelTest, AFileWithoutAUsableEndHasTheBytesDeliveredAsLength) {
  // The bytes delivered are used in two cases: the host refuses to go to the end, or it reports 0
  // although data has come. Any other answer of the host stands, even 1000 for a file that
  // delivered 1300.
  const EndCase cases[] = {
      {"WillNotSeekToItsEnd", false, std::nullopt, 1300},  // /proc/self/status
      {"EndAtZero", true, 0, 1300},                        // /proc/self/environ
      {"EndPastTheData", true, 4096, 4096},                // /sys: the host's answer stands
      {"EndBeforeTheData", true, 1000, 1000},              // a file that shrank meanwhile
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs.addFile("/web/status", std::string(1300, 's'));
    fs.node("/web/status").seeksToEnd = c.seeksToEnd;
    fs.node("/web/status").reportedEnd = c.reportedEnd;
    openChannel("status", 1, in);
    // The whole file is read before the length is asked for, because the count used in its place
    // covers only what was delivered so far.
    EXPECT_EQ(readAll(1).size(), 1300u);
    EXPECT_EQ(channelLength(1), c.length);
    closeChannels({1});
  }
  // Before anything was delivered an end at 0 stands: the file is empty.
  fs.addFile("/web/empty", "");
  openChannel("empty", 1, in);
  EXPECT_EQ(channelLength(1), 0);
}

TEST_F(ChannelTest, AReadOnlyFileOpensForInputButNotForOutput) {
  fs.addFile("/web/ro.htm", "read only", true);
  EXPECT_EQ(errorOf([] { openChannel("ro.htm", 2, out); }), 75);
  openChannel("ro.htm", 1, in);
  EXPECT_EQ(readAll(1), "read only");
}

TEST_F(ChannelTest, AHostCharacterDeviceGetsAOneByteBufferAndRawTransfer) {
  fs.addDirectory("/dev");
  fs.addDevice("/dev/null");
  fs.addDevice("/dev/tty", "k\x1Ay");
  openChannel("/dev/null", 2, out);
  const FileChannel* device = findChannel(2);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->isCharDevice);
  // With a buffer of one byte, each byte goes to the device by itself instead of waiting for a
  // block to fill.
  EXPECT_EQ(device->bufferSize, 1);
  EXPECT_EQ(fs.rawHandles, std::vector<HostHandle>{device->handle});
  // Split for the same reason as the page with a Ctrl-Z: c is a hexadecimal digit and would join
  // the escape.
  writeText(2,
            "ab\x1A"
            "c");
  EXPECT_EQ(fs.deviceOutput("/dev/null"), "abc") << "Ctrl-Z is dropped on a device";
  // One write for each of a, b and c, and none for the dropped Ctrl-Z.
  EXPECT_EQ(fs.writes, 3u);
  EXPECT_EQ(fs.truncations, 0u);
  // A device has no length to ask for, so the answer is 1 whatever has been written.
  EXPECT_EQ(channelLength(2), 1);

  openChannel("C:/DEV/TTY", 1, in);
  EXPECT_EQ(readAll(1), "k\x1Ay") << "Ctrl-Z is an ordinary byte on a device";
  // Three single bytes and the read that finds the end; a disk file of this size would take two
  // reads.
  EXPECT_EQ(fs.reads, 4u);

  fs.failAlways(HostOperation::read, HostCause::accessRefused);
  openChannel("/dev/tty", 3, in);
  EXPECT_EQ(errorOf([] { readBytes(3, 1); }), 57);
  fs.failAlways(HostOperation::write, HostCause::accessRefused);
  EXPECT_EQ(errorOf([] { writeText(2, "x"); }), 57);
  // A partial write on a device is 57 and not the 61 of a full disk, but it releases the channel
  // in the same way. The plain refusal before it left the channel open, or this write would raise
  // 52.
  fs.failAlways(HostOperation::write, HostCause::partialWrite);
  EXPECT_EQ(errorOf([] { writeText(2, "x"); }), 57);
  EXPECT_EQ(findChannel(2), nullptr);
}

// A device that is not ready times out (24) where a disk is not ready (71); what is no failure
// of the device itself is a device's input/output error.
TEST_F(ChannelTest, ARefusedTransferOnADeviceHasTheDevicesNumbers) {
  fs.addDirectory("/dev");
  fs.addDevice("/dev/ttyS0", std::string(8, 'k'));
  openChannel("/dev/ttyS0", 1, in);
  const CauseCase cases[] = {{HostCause::notReady, 24},    {HostCause::sharingViolation, 70},
                             {HostCause::fileMissing, 57}, {HostCause::other, 57},
                             {HostCause::writeFault, 25},  {HostCause::noSuchUnit, 68}};
  for (const CauseCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cause));
    // Refuses the next read alone; after six refusals the device still delivers.
    fs.failNth(HostOperation::read, fs.callsOf(HostOperation::read) + 1, c.cause);
    EXPECT_EQ(errorOf([] { readBytes(1, 1); }), c.expected);
  }
  EXPECT_EQ(readBytes(1, 1), "k");
}

TEST_F(ChannelTest, ADeviceThatRefusesRawTransferRaises57) {
  fs.addDirectory("/dev");
  fs.addDevice("/dev/tty");
  // The switch to raw transfer comes after the host has opened the device, so a refusal there must
  // also close the handle.
  fs.failAlways(HostOperation::setRawTransfer, HostCause::other);
  EXPECT_EQ(errorOf([] { openChannel("/dev/tty", 1, in); }), 57);
  EXPECT_EQ(findChannel(1), nullptr);
  EXPECT_EQ(fs.openHandles(), 0u);
}

namespace devices {
// The keys still to be typed and what has reached the screen and the console. The hooks and the
// tests share these strings. The two outputs are kept apart so that a test sees which hook was
// used.
std::string typed;
std::string screen;
std::string console;
// Takes one key from the front. `typed` must not be empty here, so a test has to supply at least
// as many keys as it reads.
uint8_t nextKey() {
  uint8_t key = static_cast<uint8_t>(typed.front());
  typed.erase(0, 1);
  return key;
}
void toScreen(std::string_view bytes) { screen.append(bytes); }
void toConsole(std::string_view bytes) { console.append(bytes); }
}  // namespace devices

class ReservedDeviceTest : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    // These strings outlive a test, so what an earlier one left must go before the hooks are set.
    devices::typed.clear();
    devices::screen.clear();
    devices::console.clear();
    RunHooks hooks;
    hooks.readKeyboardByte = devices::nextKey;
    hooks.writeScreenBytes = devices::toScreen;
    hooks.writeConsoleBytes = devices::toConsole;
    setRunHooks(hooks);
    fs.addDirectory("/dev");
  }
  void TearDown() override {
    ChannelTest::TearDown();
    // The hooks are not part of the fixture object. Left in place, they would give the keyboard
    // and the screen to tests that expect none.
    setRunHooks({});
  }
};

TEST_F(ReservedDeviceTest, ConsoleDevicesGoThroughTheConsoleHooks) {
  devices::typed = "hi\x1A";
  openChannel("kybd:", 1, in);
  EXPECT_EQ(atEnd(1), 0);
  // The third byte is a Ctrl-Z, delivered as a key like any other; on a disk file it would be the
  // end.
  EXPECT_EQ(readBytes(1, 3), "hi\x1A");
  EXPECT_EQ(atEnd(1), 0) << "the keyboard never ends";
  // Text after the colon does not hinder the open: the part up to the colon decides which device
  // it is.
  openChannel("SCRN:options", 2, out);
  writeText(2, "ab");
  EXPECT_EQ(devices::screen, "ab") << "a device's byte goes out at the end of each write";
  openChannel("Cons:", 3, out);
  writeText(3, "\r\n");
  EXPECT_EQ(devices::console, "\r\n");
  EXPECT_EQ(channelLength(3), 1);
  closeAllChannels();
  EXPECT_EQ(fs.calls, 0u) << "no host file is involved";
  EXPECT_EQ(errorOf([] { renameFile("SCRN:", "x.htm"); }), 64);
}

TEST_F(ReservedDeviceTest, EachDeviceAcceptsOnlyItsModes) {
  // All five host nodes exist, so that a refused LPT input is due to its direction, 54, and not to
  // a missing unit, 68.
  for (const char* path : {"/dev/ttyS0", "/dev/ttyS1", "/dev/lp0", "/dev/lp1", "/dev/lp2"})
    fs.addDevice(path);
  struct DeviceCase {
    const char* name;
    int asInput;
    int asOutput;
  };
  const DeviceCase cases[] = {
      {"KYBD:", 0, 54}, {"SCRN:", 54, 0}, {"CONS:", 54, 0}, {"COM1:", 0, 0},   {"COM2:", 0, 0},
      {"LPT1:", 54, 0}, {"LPT2:", 54, 0}, {"LPT3:", 54, 0}, {"PIPE:", 68, 68},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { openChannel(c.name, 1, in); }), c.asInput);
    // Closes whatever the row opened. After a refusal nothing is open, and the close then does
    // nothing.
    errorOf([] { closeChannels({1}); });
    EXPECT_EQ(errorOf([&] { openChannel(c.name, 1, out); }), c.asOutput);
    errorOf([] { closeChannels({1}); });
    // Number 0 gives 52 even for rows whose input is refused with 54 or 68, so the channel number
    // is checked before the device.
    EXPECT_EQ(errorOf([&] { openChannel(c.name, 0, in); }), 52);
  }
  EXPECT_EQ(errorOf([] { openChannel("KYBD", 1, in); }), 53) << "without the colon: a file";
  EXPECT_EQ(errorOf([] { openChannel("KYBD:", 1, in); }), 0);
  EXPECT_EQ(errorOf([] { openChannel("KYBD:", 1, in); }), 55);
  EXPECT_EQ(errorOf([] { openChannel("KYB:", 2, in); }), 64);
  EXPECT_EQ(fs.openHandles(), 0u);
}

// Without a hook the device is refused when it is opened, with 68 as for a missing unit, and not
// at the first byte.
TEST_F(ReservedDeviceTest, ConsoleDevicesWithoutHooksAreUnavailable) {
  setRunHooks({});
  EXPECT_EQ(errorOf([] { openChannel("KYBD:", 1, in); }), 68);
  EXPECT_EQ(errorOf([] { openChannel("SCRN:", 1, out); }), 68);
  EXPECT_EQ(errorOf([] { openChannel("CONS:", 1, out); }), 68);
}

// The console's terminals: the keyboard is standard input's terminal, and with standard input
// redirected the screen alone is standard output's. Named as a file by any of its names, the
// keyboard is read as KYBD: is, through the console's keys (no host handle kept, its name still
// open for the same-file test); the screen alone is read as a host device with the console's
// settings kept. Any other terminal is a host device switched to raw transfer.
TEST_F(ReservedDeviceTest, TheConsolesTerminalsByAnyNameKeepTheConsolesSettings) {
  fs.addDirectory("/dev/pts");
  const std::pair<const char*, uint64_t> terminals[] = {
      {"/dev/tty", 7}, {"/dev/pts/3", 7}, {"/dev/pts/4", 8}};
  for (const auto& [path, terminal] : terminals) {
    // The terminals hold 'd's while the keyboard hook delivers "k" and Ctrl-Z, so the first two
    // bytes read tell which way they came.
    fs.addDevice(path, std::string(16, 'd'));
    // Nodes with the same number are one terminal under several names: /dev/tty and /dev/pts/3 are
    // 7, and /dev/pts/4 is another.
    fs.node(path).terminal = terminal;
  }
  fs.addFile("/web/names.txt", "page.htm\r");
  fs.addFile("/web/log.txt", "");
  // `keyboard` takes keys from the hook and keeps no host handle, `consoleSettings` reads the host
  // device without switching it to raw, and `rawDevice` reads it switched to raw.
  enum class ReadAs { keyboard, consoleSettings, rawDevice };
  struct TerminalCase {
    const char* name;
    const char* standardInput;
    const char* standardOutput;
    ReadAs readAs;
  };
  // Standard input decides first. In the fourth row /dev/pts/4 is standard output's terminal but
  // still raw, because standard input already is a terminal. In the sixth row standard input is a
  // file, so standard output's /dev/pts/3, which is also /dev/tty, counts as the console's screen.
  // In the last row neither stream is a terminal, and /dev/tty is a device like any other.
  const TerminalCase cases[] = {
      {"/dev/tty", "/dev/pts/3", "/dev/pts/3", ReadAs::keyboard},
      {"\\dev\\tty", "/dev/pts/3", "/web/log.txt", ReadAs::keyboard},
      {"/dev/pts/3", "/dev/pts/3", "/dev/pts/4", ReadAs::keyboard},
      {"/dev/pts/4", "/dev/pts/3", "/dev/pts/4", ReadAs::rawDevice},
      {"/dev/tty", "/dev/pts/4", "/dev/pts/3", ReadAs::rawDevice},
      {"/dev/tty", "/web/names.txt", "/dev/pts/3", ReadAs::consoleSettings},
      {"/dev/pts/4", "/web/names.txt", "/dev/pts/3", ReadAs::rawDevice},
      {"/dev/tty", "/web/names.txt", "/web/log.txt", ReadAs::rawDevice},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with standard input " + c.standardInput + " and output " +
                 c.standardOutput);
    fs.standardStreams[standardInputHandle] = c.standardInput;
    fs.standardStreams[standardOutputHandle] = c.standardOutput;
    fs.rawHandles.clear();
    devices::typed = "k\x1A";
    openChannel(c.name, 1, in);
    bool keys = c.readAs == ReadAs::keyboard;
    EXPECT_EQ(readBytes(1, 2), keys ? "k\x1A" : "dd");
    EXPECT_EQ(atEnd(1), 0);
    EXPECT_EQ(fs.rawHandles.size(), c.readAs == ReadAs::rawDevice ? 1u : 0u);
    EXPECT_EQ(fs.openHandles(), keys ? 0u : 1u);
    // The name stays taken in each case, even for the keyboard, which has no host handle by which
    // to compare.
    EXPECT_EQ(errorOf([&] { openChannel(c.name, 2, out); }), 55);
    closeChannels({1});
  }
  // The last row left standard input on a file. Back on /dev/pts/3, /dev/tty would be the keyboard
  // if opened for input, and this shows that output to it goes to the host device all the same.
  fs.standardStreams[standardInputHandle] = "/dev/pts/3";
  fs.rawHandles.clear();
  openChannel("/dev/tty", 2, out);
  writeText(2, "to tty");
  EXPECT_EQ(fs.deviceOutput("/dev/tty"), "to tty") << "written as a host device";
  EXPECT_EQ(fs.rawHandles.size(), 1u);
  closeChannels({2});
  setRunHooks({});
  openChannel("/dev/tty", 1, in);
  EXPECT_EQ(readBytes(1, 2), "dd") << "no keyboard: a host device";
  // One from the output channel above and one from this input.
  EXPECT_EQ(fs.rawHandles.size(), 2u);
}

TEST_F(ReservedDeviceTest, SerialPortsAndPrintersOpenTheHostDevices) {
  fs.addDevice("/dev/ttyS0", "in");
  fs.addDevice("/dev/lp1");
  openChannel("COM1:9600,N,8,1", 1, in);
  EXPECT_EQ(readAll(1), "in");
  // The same port may be open for input and output at once; the 55 of a disk file in use does not
  // apply here.
  openChannel("com1:", 2, out);
  writeText(2, "to port");
  EXPECT_EQ(fs.deviceOutput("/dev/ttyS0"), "to port");
  // The host counts printers from 0, so LPT2: is /dev/lp1.
  openChannel("LPT2:", 3, out);
  writeText(3, "print");
  EXPECT_EQ(fs.deviceOutput("/dev/lp1"), "print");
  EXPECT_EQ(fs.rawHandles.size(), 3u);
  EXPECT_EQ(errorOf([] { openChannel("COM2:", 4, in); }), 68) << "no second serial port";
  EXPECT_EQ(errorOf([] { openChannel("LPT1:", 4, out); }), 68);
  // There is no node for LPT3: either, but the wrong direction is reported first: 54 and not 68.
  EXPECT_EQ(errorOf([] { openChannel("LPT3:", 4, in); }), 54);
  EXPECT_EQ(errorOf([] { openChannel("COM1:", 1, in); }), 55);
  EXPECT_EQ(fs.openHandles(), 3u);
}

// websites2024 and websites2025 are both WEBSITES.202; summary.html and summary.htmx both
// SUMMARY.HTM. Typed in that form, none of them is taken.
TEST_F(ChannelTest, AnEightThreeFormOfSeveralEntriesNamesNoneOfThem) {
  fs.addDirectory("/web/websites2024");
  fs.addDirectory("/web/websites2025");
  fs.addFile("/web/websites2024/index.htm", "2024");
  fs.addFile("/web/websites2025/index.htm", "2025");
  fs.addFile("/web/summary.html", "one");
  fs.addFile("/web/summary.htmx", "two");
  // Which number is raised depends on where the ambiguous name stands: as a directory on the way
  // it is 76, as the file itself, further down, 53.
  EXPECT_EQ(errorOf([] { openChannel("websites.202\\index.htm", 1, in); }), 76);
  EXPECT_EQ(errorOf([] { openChannel("websites.202\\new.htm", 2, out); }), 76);
  EXPECT_EQ(errorOf([] { renameFile("websites.202\\index.htm", "x.htm"); }), 76);
  EXPECT_EQ(errorOf([] { openChannel("summary.htm", 1, in); }), 53);
  EXPECT_EQ(errorOf([] { renameFile("summary.htm", "x.htm"); }), 53);
  // For output an ambiguous name is simply a name that does not exist. A new file is made, and
  // neither of the long ones is emptied.
  openChannel("Summary.htm", 2, out);
  writeText(2, "new");
  closeChannels({2});
  EXPECT_EQ(fs.contents("/web/Summary.htm"), "new") << "created under its typed spelling";
  EXPECT_EQ(fs.contents("/web/summary.html"), "one");
  EXPECT_EQ(fs.contents("/web/summary.htmx"), "two");
  EXPECT_FALSE(fs.exists("/web/x.htm"));
  openChannel("websites2025\\index.htm", 1, in);
  EXPECT_EQ(readBytes(1, 4), "2025") << "typed exactly, a long name is found";
}

// A name ending in a separator names a directory: no file is opened, made or renamed under the
// name without its separator.
TEST_F(ChannelTest, ANameEndingInASeparatorNamesADirectory) {
  fs.addFile("/web/page.htm", "page");
  fs.addDirectory("/web/docs");
  struct DirectoryNameCase {
    std::string name;
    ChannelMode mode;
    int expected;
  };
  const DirectoryNameCase cases[] = {
      {"newdir/", out, 76},    {"newdir\\", out, 76},    {"newdir/", in, 76},
      {"page.htm/", in, 76},   {"page.htm\\", out, 76},  {"docs/", in, 75},
      {"docs\\", out, 75},     {"C:\\", in, 75},         {"C:/", out, 75},
      {"docs\\..\\", out, 75}, {"nodir\\sub\\", in, 76},
  };
  for (const DirectoryNameCase& c : cases) {
    SCOPED_TRACE(c.name + (c.mode == in ? " for input" : " for output"));
    EXPECT_EQ(errorOf([&] { openChannel(c.name, 1, c.mode); }), c.expected);
    EXPECT_EQ(findChannel(1), nullptr);
    EXPECT_EQ(errorOf([&] { renameFile(c.name, "x.htm"); }), c.expected);
    // An existing folder as the new name gives 75 when typed with its separator; without one it is
    // a name that exists and gives 58.
    EXPECT_EQ(errorOf([&] { renameFile("page.htm", c.name); }), c.expected);
  }
  EXPECT_FALSE(fs.exists("/web/newdir"));
  EXPECT_FALSE(fs.exists("/web/x.htm"));
  EXPECT_EQ(fs.contents("/web/page.htm"), "page");
  EXPECT_EQ(fs.callsOf(HostOperation::createFile), 0u);
  EXPECT_EQ(fs.callsOf(HostOperation::renameNoReplace), 0u);
  EXPECT_EQ(fs.openHandles(), 0u);
}

// An Output channel on a disk file holds it alone, an Input channel shares it with other readers;
// closing lets go.
TEST_F(ChannelTest, DiskChannelsLockTheirFilesUntilClosed) {
  fs.addFile("/web/page.htm", "page");
  openChannel("page.htm", 1, in);
  EXPECT_EQ(fs.locksHeld("/web/page.htm"), std::vector<LockKind>{LockKind::shared});
  openChannel("page.htm", 3, in);
  EXPECT_EQ(fs.locksHeld("/web/page.htm").size(), 2u) << "readers share the file";
  openChannel("out.htm", 2, out);
  EXPECT_EQ(fs.locksHeld("/web/out.htm"), std::vector<LockKind>{LockKind::exclusive});
  closeChannels({1, 2, 3});
  EXPECT_TRUE(fs.locksHeld("/web/page.htm").empty());
  EXPECT_TRUE(fs.locksHeld("/web/out.htm").empty());

  // A device or FIFO takes none.
  fs.addDirectory("/dev");
  fs.addDevice("/dev/null");
  fs.addStream("/web/pipe.htm", "x");
  // The disk files above have taken locks already, so the count is compared with its value here
  // and not with 0.
  std::size_t locksBefore = fs.callsOf(HostOperation::lockFile);
  openChannel("/dev/null", 2, out);
  openChannel("pipe.htm", 1, in);
  EXPECT_EQ(fs.callsOf(HostOperation::lockFile), locksBefore);
}

// Another run holds the file: nothing is cut, written or renamed, and the channel stays free.
TEST_F(ChannelTest, AFileAnotherRunHoldsIsRefusedWith70) {
  struct HeldCase {
    LockKind held;
    ChannelMode mode;
    int expected;
  };
  const HeldCase cases[] = {
      {LockKind::exclusive, in, 70},
      {LockKind::exclusive, out, 70},
      {LockKind::shared, out, 70},
      {LockKind::shared, in, 0},
  };
  // holdLock() plays the other run. A shared lock lets readers in and stops a writer; an exclusive
  // one stops both.
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(std::string(c.held == LockKind::shared ? "shared" : "exclusive") + " held, " +
                 (c.mode == in ? "input" : "output"));
    // Each row puts the file back, so its contents and the lock held are those of this row.
    fs.addFile("/web/held.htm", "theirs");
    fs.holdLock("/web/held.htm", c.held);
    EXPECT_EQ(errorOf([&] { openChannel("held.htm", 2, c.mode); }), c.expected);
    EXPECT_EQ(findChannel(2) != nullptr, c.expected == 0);
    // For the refused rows nothing is open and this does nothing. In the last row it gives back
    // the reading handle, which the handle count below needs.
    closeChannels({2});
    EXPECT_EQ(fs.contents("/web/held.htm"), "theirs");
    EXPECT_EQ(fs.openHandles(), 0u);
  }
  EXPECT_EQ(fs.truncations, 0u);
  EXPECT_EQ(fs.writes, 0u);

  // Renamed, the file a run is writing would lose its name to this run's output.
  fs.holdLock("/web/held.htm", LockKind::exclusive);
  EXPECT_EQ(errorOf([] { renameFile("held.htm", "held.old"); }), 70);
  EXPECT_FALSE(fs.exists("/web/held.old"));
  EXPECT_EQ(fs.contents("/web/held.htm"), "theirs");
  EXPECT_EQ(fs.openHandles(), 0u);
  // One it only reads keeps reading its handle: the rename goes ahead.
  fs.holdLock("/web/held.htm", LockKind::shared);
  EXPECT_EQ(errorOf([] { renameFile("held.htm", "held.old"); }), 0);
  EXPECT_EQ(fs.contents("/web/held.old"), "theirs");
  EXPECT_EQ(fs.openHandles(), 0u);
}

// The rename is made while its file is locked, so no run can start writing it in between.
TEST_F(ChannelTest, TheRenamedFileIsLockedWhileItIsRenamed) {
  fs.addFile("/web/page.htm", "page");
  renameFile("page.htm", "page.old");
  std::vector<HostOperation> around;
  // Other host calls, such as lookups, are left out, so the comparison is about the order of these
  // four. Locking after the rename, or closing before it, would open a gap for another run.
  for (const HostCall& call : fs.log)
    if (call.operation == HostOperation::openExisting ||
        call.operation == HostOperation::lockFile ||
        call.operation == HostOperation::renameNoReplace || call.operation == HostOperation::close)
      around.push_back(call.operation);
  EXPECT_EQ(around,
            (std::vector<HostOperation>{HostOperation::openExisting, HostOperation::lockFile,
                                        HostOperation::renameNoReplace, HostOperation::close}));
  EXPECT_EQ(fs.contents("/web/page.old"), "page");
}

TEST_F(ChannelTest, LockRefusalsAreSortedByCause) {
  // Only `other` lets the work go on, because a host without locks must still be usable. The other
  // causes stop the open or the rename with their own number.
  const CauseCase cases[] = {
      {HostCause::sharingViolation, 70},
      {HostCause::other, 0},  // no locks for this file: it is used without one
      {HostCause::notReady, 71},
      {HostCause::ioError, 57},
  };
  fs.addFile("/web/page.htm", "page");
  for (const CauseCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cause));
    fs.failAlways(HostOperation::lockFile, c.cause);
    for (ChannelMode mode : {in, out}) {
      EXPECT_EQ(errorOf([&] { openChannel("page.htm", 1, mode); }), c.expected);
      closeChannels({1});
    }
    EXPECT_EQ(errorOf([] { renameFile("page.htm", "page.old"); }), c.expected);
    // In the row that passes, the file has just been moved away. The following rows need it under
    // its first name, or they would raise 53.
    if (c.expected == 0) renameFile("page.old", "page.htm");
    EXPECT_EQ(fs.openHandles(), 0u);
  }
  fs.clearFailures();
  // This time the file itself keeps no locks and no failure is planted; an output must run through
  // to its last byte without one.
  fs.node("/web/page.htm").keepsLocks = false;
  openChannel("page.htm", 2, out);
  writeText(2, "new");
  closeChannels({2});
  EXPECT_EQ(fs.contents("/web/page.htm"), "new");
}

}  // namespace
}  // namespace quill
