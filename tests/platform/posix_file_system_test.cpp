/*
 * Exercises the POSIX host file system on real files, links, FIFOs, pseudo-terminals, locks and
 * /proc entries, first through its own calls and later through the channel functions that run on
 * top of it. The fixture makes a fresh directory the working directory and hands its host object
 * to useFileSystem, so relative names in the channel tests land there. Direct calls are judged by
 * the HostCause they return, channel calls by the number errorOf gives, where 0 means no error.
 * Channels are shared state that outlives a test body, so they are closed before the directory is
 * removed. Tests that need an unprivileged user, a device or /proc skip where the host has none.
 */
#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "files/channels.h"
#include "filter/filter.h"
#include "host/run_hooks.h"
#include "platform/host_causes.h"
#include "platform/signals.h"
#include "support/channel_fixture.h"
#include "support/equal_names_cases.h"
#include "support/fifo_writer.h"
#include "support/irregular_entries.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;
using testing::FifoWriter;

// A missing file and an empty one both come back as an empty string, so a test that must tell them
// apart also asks fs::exists.
std::string slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are in the file before the next line opens it.
void spill(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// No write bit for anyone, the owner included, so opening such a file for writing fails for every
// user but root.
constexpr fs::perms readableByAll =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
// The execute bits let another user reach names inside the directory; with no write bit, no entry
// can be made or removed there.
constexpr fs::perms listableByAll =
    readableByAll | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// Permissions do not bind root: a test of refused access that runs as root goes on as the
// unprivileged user "nobody" until it ends (its files must be readable by all).
class AsOrdinaryUser {
 public:
  // Only the effective user changes; the real and saved ones stay root, which is what lets the
  // destructor switch back. If the switch fails, dropped_ stays false and ordinary() reports it.
  AsOrdinaryUser() {
    if (::geteuid() == 0) dropped_ = ::seteuid(nobody) == 0;
  }
  // Runs when the test body ends, before TearDown, which needs root's rights again to clean up.
  // Going on as the wrong user would spoil the tests that follow, so a failed return ends the
  // program.
  ~AsOrdinaryUser() {
    if (dropped_ && ::seteuid(0) != 0) std::abort();
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
  // Asks for the user in force rather than dropped_, so it is also true when the whole run was
  // started by an ordinary user and nothing had to be dropped.
  bool ordinary() const { return ::geteuid() != 0; }

 private:
  static constexpr uid_t nobody = 65534;
  bool dropped_ = false;
};

// A fresh temporary directory per test, which is also the working directory while it runs.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  // mkdtemp writes the final name over the X's in the buffer it is given, so pattern has to be a
  // writable string and dir is set from it only afterwards.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quill-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    previous = fs::current_path();
    fs::current_path(dir);
    useFileSystem(host);
  }
  // The order matters: channels still open after a failed test are closed first, then the working
  // directory is left, then the owner's rights come back, since some tests take the directory's
  // write permission away and its entries could not be deleted without it. errorOf keeps a failing
  // close from escaping, and the loop tries again while a channel is still open.
  void TearDown() override {
    while (testing::anyChannelOpen()) errorOf(closeAllChannels);
    fs::current_path(previous);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  std::string at(std::string_view name) const { return (dir / name).string(); }

  PosixFileSystem host;
  fs::path dir;
  fs::path previous;
};

TEST_F(PosixFileSystemTest, SortsErrnoIntoCauses) {
  spill(dir / "file", "x");
  const std::pair<int, HostCause> cases[] = {
      {ENOTDIR, HostCause::directoryMissing}, {EACCES, HostCause::accessRefused},
      {EPERM, HostCause::accessRefused},      {EISDIR, HostCause::accessRefused},
      {EEXIST, HostCause::accessRefused},     {ETXTBSY, HostCause::sharingViolation},
      {EBUSY, HostCause::sharingViolation},   {EAGAIN, HostCause::sharingViolation},
      {EMFILE, HostCause::noFreeHandle},      {ENFILE, HostCause::noFreeHandle},
      {ENOSPC, HostCause::directoryFull},     {EXDEV, HostCause::differentDrives},
      {EROFS, HostCause::writeProtected},     {ENXIO, HostCause::noSuchUnit},
      {ENODEV, HostCause::noSuchUnit},        {EIO, HostCause::ioError},
      {ETIMEDOUT, HostCause::notReady},       {EINVAL, HostCause::other},
#ifdef ENOMEDIUM
      {ENOMEDIUM, HostCause::notReady},       {EMEDIUMTYPE, HostCause::unknownMedium},
#endif
  };
  // Each code is sorted twice, as a plain request and as a write. ENOSPC shows the difference:
  // directoryFull for a plain request, partialWrite for a write, while EIO is ioError both times.
  for (auto [code, cause] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(hostCauseOf(code), cause);
    EXPECT_EQ(
        hostCauseOf(code, HostRequest::write),
        cause == HostCause::directoryFull && code != EMLINK ? HostCause::partialWrite : cause);
  }
  // ENOENT alone does not say whether the file or a directory on the way is missing, so the paths
  // of the request are passed along. "missing" lies in a directory that exists and gives
  // fileMissing; "nodir/missing" does not, and gives directoryMissing.
  EXPECT_EQ(hostCauseOf(ENOENT, HostRequest::other, {at("missing")}), HostCause::fileMissing);
  EXPECT_EQ(hostCauseOf(ENOENT, HostRequest::other, {at("nodir/missing")}),
            HostCause::directoryMissing);
  // The parent exists here but is a regular file, which counts as a missing directory too.
  EXPECT_EQ(hostCauseOf(ENOENT, HostRequest::other, {at("file/missing")}),
            HostCause::directoryMissing);
  // A rename names two paths: either one's missing directory is the cause.
  EXPECT_EQ(hostCauseOf(ENOENT, HostRequest::other, {at("missing"), at("nodir/new")}),
            HostCause::directoryMissing);
  EXPECT_EQ(hostCauseOf(ENOENT, HostRequest::other, {at("missing"), at("new")}),
            HostCause::fileMissing);
}

// A write that meets a full disk or the file's size limit has stored only part of its bytes.
TEST_F(PosixFileSystemTest, SortsAFullDiskOnAWriteIntoAPartialWrite) {
  for (int code : {ENOSPC, EDQUOT, EFBIG}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(hostCauseOf(code, HostRequest::write), HostCause::partialWrite);
  }
  // The kind of request decides: EFBIG is a partial write only when a write met it, and a write's
  // EIO remains an I/O error.
  EXPECT_EQ(hostCauseOf(EFBIG), HostCause::other);
  EXPECT_EQ(hostCauseOf(EIO, HostRequest::write), HostCause::ioError);
}

// A host without locks for a file is no other holder's lock: the channel goes on without one.
TEST_F(PosixFileSystemTest, SortsAHostWithoutLocksApartFromAHeldLock) {
  for (int code : {ENOLCK, EINVAL, ENOTSUP, EOPNOTSUPP}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(hostCauseOf(code), HostCause::other);
  }
  // This is what flock reports for a lock held elsewhere when it was told not to wait, so it must
  // stay apart from the four codes above.
  EXPECT_EQ(hostCauseOf(EWOULDBLOCK), HostCause::sharingViolation);
}

// The reserved names that stand for serial ports and printers, and those that stand for none.
TEST_F(PosixFileSystemTest, NamesTheDeviceNodesOfSerialPortsAndPrinters) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"}, {"LPT1", "/dev/lp0"},
      {"LPT2", "/dev/lp1"},   {"LPT3", "/dev/lp2"},   {"PIPE", std::nullopt},
      {"COM3", std::nullopt}, {"KYBD", std::nullopt}, {"com1", std::nullopt},
  };
  // The host's nodes count from 0 where the names count from 1, so COM2 is ttyS1. The match is
  // exact: "com1" in small letters finds nothing, so a caller has to pass capitals.
  for (const auto& [name, path] : cases) EXPECT_EQ(host.devicePath(name), path) << name;
}

TEST_F(PosixFileSystemTest, OpensOnlyExistingFilesAndRefusesDirectories) {
  spill(dir / "file", "x");
  fs::create_directory(dir / "sub");
  for (OpenAccess access : {OpenAccess::readOnly, OpenAccess::writeOnly}) {
    EXPECT_EQ(host.openExisting(at("missing"), access).cause, HostCause::fileMissing);
    EXPECT_EQ(host.openExisting(at("nodir/x"), access).cause, HostCause::directoryMissing);
    EXPECT_EQ(host.openExisting(at("file/x"), access).cause, HostCause::directoryMissing);
    EXPECT_EQ(host.openExisting(at("sub"), access).cause, HostCause::accessRefused);
  }
  // Opening for writing was tried on this name as well, so this shows that openExisting does not
  // create what it cannot find.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(PosixFileSystemTest, RefusesWritingAReadOnlyFile) {
  spill(dir / "ro", "x");
  fs::permissions(dir / "ro", readableByAll);
  // Permissions are set while the test still has its first user's rights. The temporary directory
  // is otherwise closed to other users, and without the search bits "nobody" would be refused at
  // the directory and not at the file itself.
  fs::permissions(dir, listableByAll);
  AsOrdinaryUser user;
  if (!user.ordinary()) GTEST_SKIP() << "no unprivileged user to test refused access with";
  EXPECT_EQ(host.openExisting(at("ro"), OpenAccess::writeOnly).cause, HostCause::accessRefused);
  // Refused by the directory, which has no write bit, whereas the line above is refused by the
  // file's own permissions.
  EXPECT_EQ(host.createFile(at("new")).cause, HostCause::accessRefused);
}

TEST_F(PosixFileSystemTest, CreatesWritesCutsAndSeeks) {
  spill(dir / "old", "keep");
  OpenResult existing = host.createFile(at("old"));
  ASSERT_EQ(existing.cause, HostCause::none);
  EXPECT_EQ(slurp(dir / "old"), "keep") << "creating an existing file leaves it alone";
  EXPECT_EQ(host.close(existing.handle), HostCause::none);

  OpenResult created = host.createFile(at("new"));
  ASSERT_EQ(created.cause, HostCause::none);
  EXPECT_EQ(host.write(created.handle, "abcdef").count, 6u);
  EXPECT_EQ(host.position(created.handle).position, 6);
  EXPECT_EQ(host.seekTo(created.handle, 2), HostCause::none);
  // A write of no bytes cuts the file at the current position. Six bytes were written and the
  // position moved back to 2, so the end is now 2 and "ab" is what remains.
  TransferResult cut = host.write(created.handle, {});
  EXPECT_EQ(cut.cause, HostCause::none);
  EXPECT_EQ(host.seekToEnd(created.handle).position, 2);
  EXPECT_EQ(host.close(created.handle), HostCause::none);
  EXPECT_EQ(slurp(dir / "new"), "ab");
  EXPECT_EQ(host.close(created.handle), HostCause::other) << "a closed handle";
}

TEST_F(PosixFileSystemTest, ReadsUpToTheAskedCount) {
  spill(dir / "data", std::string(1300, 'd'));
  OpenResult opened = host.openExisting(at("data"), OpenAccess::readOnly);
  ASSERT_EQ(opened.cause, HostCause::none);
  char buffer[512];
  std::vector<std::size_t> counts;
  // 1300 bytes come as 512, 512 and 276. The short count is the file's tail, and the 0 after it
  // means the end, not an error.
  for (int i = 0; i < 4; ++i) counts.push_back(host.read(opened.handle, buffer).count);
  EXPECT_EQ(counts, (std::vector<std::size_t>{512, 512, 276, 0}));
  host.close(opened.handle);
}

// Block calls go straight to the host for a disk file, and are not given for anything that may
// wait, whose transfers must wait where the run's signals end the wait.
TEST_F(PosixFileSystemTest, GivesBlockCallsForDiskFilesOnly) {
  spill(dir / "data", std::string(700, 'd'));
  OpenResult data = host.openExisting(at("data"), OpenAccess::readOnly);
  OpenResult copy = host.createFile(at("copy"));
  ASSERT_EQ(data.cause, HostCause::none);
  ASSERT_EQ(copy.cause, HostCause::none);
  BlockCalls reading = host.blockCalls(data.handle);
  BlockCalls writing = host.blockCalls(copy.handle);
  ASSERT_NE(reading.read, nullptr);
  ASSERT_NE(writing.write, nullptr);
  char block[512];
  EXPECT_EQ(reading.read(data.handle, block, sizeof block), 512);
  // Only the first block is copied. The second read brings the remaining 188 of the 700 bytes into
  // the same buffer but is not written, so the copy ends at 512.
  EXPECT_EQ(writing.write(copy.handle, block, 512), 512);
  EXPECT_EQ(reading.read(data.handle, block, sizeof block), 188);
  EXPECT_EQ(reading.read(data.handle, block, sizeof block), 0);
  // This handle was opened for reading only, so the raw call returns -1 as the system's own write
  // does, not a HostCause.
  EXPECT_EQ(writing.write(data.handle, block, 1), -1) << "a refused call moves nothing";
  host.close(data.handle);
  host.close(copy.handle);
  EXPECT_EQ(slurp(dir / "copy"), std::string(512, 'd'));

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  OpenResult null = host.openExisting("/dev/null", OpenAccess::writeOnly);
  // Both ends of a pipe and a character device must give null pointers, so a caller has to test
  // for null before using the calls.
  for (HostHandle handle : {pipeEnds[0], pipeEnds[1], null.handle}) {
    BlockCalls none = host.blockCalls(handle);
    EXPECT_EQ(none.read, nullptr);
    EXPECT_EQ(none.write, nullptr);
  }
  host.close(null.handle);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST_F(PosixFileSystemTest, RenameNeverReplaces) {
  spill(dir / "a", "a");
  spill(dir / "b", "b");
  // A plain POSIX rename would silently replace "b". Both files are read back because a refusal
  // that had already moved or emptied one of them would be as bad as a replacement.
  EXPECT_EQ(host.renameNoReplace(at("a"), at("b")), HostCause::accessRefused);
  EXPECT_EQ(slurp(dir / "a"), "a");
  EXPECT_EQ(slurp(dir / "b"), "b");
  EXPECT_EQ(host.renameNoReplace(at("missing"), at("c")), HostCause::fileMissing);
  EXPECT_EQ(host.renameNoReplace(at("a"), at("nodir/c")), HostCause::directoryMissing);
  EXPECT_EQ(host.renameNoReplace(at("a"), at("c")), HostCause::none);
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_EQ(slurp(dir / "c"), "a");
}

TEST_F(PosixFileSystemTest, TellsFilesAndDevicesApartAndKnowsTheirIdentity) {
  spill(dir / "file", "x");
  fs::create_hard_link(dir / "file", dir / "hard");
  fs::create_symlink(dir / "file", dir / "soft");
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  HandleInfo file = host.describePath(at("file"));
  EXPECT_TRUE(file.isRegularFile);
  EXPECT_FALSE(file.isCharacterDevice);
  // A hard link is a second name for the same file and a symbolic link is followed to its target,
  // so all three names must share one identity. The channels' refusal to write over their own
  // input, tested further down, covers both kinds of link.
  EXPECT_EQ(host.describePath(at("hard")).identity, file.identity);
  EXPECT_EQ(host.describePath(at("soft")).identity, file.identity);
  HandleInfo fifo = host.describePath(at("fifo"));
  EXPECT_TRUE(fifo.isStream);
  EXPECT_FALSE(fifo.isCharacterDevice) << "a FIFO is moved in blocks, as a file is";
  EXPECT_EQ(host.describePath(at("missing")).cause, HostCause::fileMissing);

  OpenResult null = host.openExisting("/dev/null", OpenAccess::writeOnly);
  ASSERT_EQ(null.cause, HostCause::none);
  EXPECT_TRUE(host.describe(null.handle).isCharacterDevice);
  // A character device that is no terminal has no settings to switch, and asking for raw transfer
  // must still succeed.
  EXPECT_EQ(host.setRawTransfer(null.handle), HostCause::none);
  host.close(null.handle);
}

// A terminal device (COM1: and the like) is switched to raw transfer while open; closing it gives
// back the settings it had before the first switch, also when it was switched twice.
TEST_F(PosixFileSystemTest, ClosingARawTerminalDeviceGivesBackItsSettings) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string devicePath = ::ptsname(master);
  // Terminal settings belong to the terminal and not to a descriptor, so this second descriptor
  // can read them both while the host's handle is open and after it has closed. O_NOCTTY keeps the
  // terminal from becoming the test's controlling one.
  int watcher = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watcher, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(watcher, &before), 0);
  // The terminal has to start in line mode; if it were raw already, the later comparisons would
  // hold without anything having been given back.
  ASSERT_NE(before.c_lflag & ICANON, 0u);

  OpenResult device = host.openExisting(devicePath, OpenAccess::readOnly);
  ASSERT_EQ(device.cause, HostCause::none);
  EXPECT_EQ(host.setRawTransfer(device.handle), HostCause::none);
  // The second call finds settings that are already raw. Were they saved over the first ones,
  // closing would give back the raw state and the comparisons with before would fail.
  EXPECT_EQ(host.setRawTransfer(device.handle), HostCause::none);
  termios whileOpen{};
  ASSERT_EQ(::tcgetattr(watcher, &whileOpen), 0);
  EXPECT_EQ(whileOpen.c_lflag & (ICANON | ECHO), 0u);
  host.close(device.handle);

  termios after{};
  ASSERT_EQ(::tcgetattr(watcher, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  ::close(watcher);
  ::close(master);
}

// A fresh pseudo-terminal: the test's own descriptor of the terminal, and its node's path.
struct PseudoTerminal {
  int master = -1;
  int terminal = -1;
  std::string path;
  // A step that fails leaves terminal at -1, which the test asserts on, and the destructor closes
  // only the descriptors that were opened. ptsname may reuse its buffer on the next call, so the
  // path is copied at once.
  PseudoTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    path = ::ptsname(master);
    terminal = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (terminal >= 0) ::close(terminal);
    if (master >= 0) ::close(master);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
};

// /dev/tty is a node of its own that stands for the controlling terminal: a handle opened through
// it reaches the same terminal as the terminal's own node and /dev/stdin do when that terminal is
// standard input. Asked in a child process whose controlling terminal and standard input are a
// fresh pseudo-terminal.
TEST_F(PosixFileSystemTest, TellsWhichTerminalAHandleReaches) {
  // Both terminals are made before the fork, so the child inherits their descriptors and the
  // parent's objects stay alive to close them.
  PseudoTerminal keyboard;
  PseudoTerminal another;
  ASSERT_GE(keyboard.terminal, 0);
  ASSERT_GE(another.terminal, 0);
  struct TerminalCase {
    const char* name;
    std::string path;
    bool reachesTheKeyboard;
    bool isATerminal;
  };
  const TerminalCase cases[] = {
      {"/dev/tty", "/dev/tty", true, true},
      {"/dev/stdin", "/dev/stdin", true, true},
      {"the terminal's own node", keyboard.path, true, true},
      {"another terminal", another.path, false, true},
      {"/dev/null", "/dev/null", false, false},
  };
  // The child's findings travel in its exit status, which has only eight bits: bits 0 to 4 for the
  // five cases and bit 7 for a standard input that is no terminal. Failing cases 0 and 3 give 1 +
  // 8 = 9. The status 126 for a failed set-up would need bits 5 and 6, which no case uses, so the
  // two cannot be confused. More cases would break this.
  constexpr int noKeyboard = 1 << 7;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();
    // A controlling terminal can only be taken by a session leader that has none yet, hence the
    // new session first. dup2 returns the new descriptor, here 0, so any other result is a
    // failure.
    if (::ioctl(keyboard.terminal, TIOCSCTTY, 0) != 0 || ::dup2(keyboard.terminal, 0) != 0)
      ::_exit(126);
    std::optional<uint64_t> standardInput = host.describe(standardInputHandle).terminalDevice;
    int mismatches = standardInput ? 0 : noKeyboard;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      OpenResult opened = host.openExisting(cases[i].path, OpenAccess::readOnly);
      // Stays empty when the open fails or the handle is no terminal. For /dev/null it is
      // therefore unequal to standard input's terminal, which is the expected answer.
      std::optional<uint64_t> reached;
      if (opened.cause == HostCause::none) reached = host.describe(opened.handle).terminalDevice;
      if (reached.has_value() != cases[i].isATerminal ||
          (reached == standardInput) != cases[i].reachesTheKeyboard)
        mismatches |= 1 << i;
    }
    ::_exit(mismatches);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  int mismatches = WEXITSTATUS(status);
  ASSERT_NE(mismatches, 126) << "the child could not take the terminal";
  EXPECT_EQ(mismatches & noKeyboard, 0) << "standard input is no terminal";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(mismatches & (1 << i), 0) << cases[i].name;
}

TEST_F(PosixFileSystemTest, ReportsAFullDiskAsAPartialWrite) {
  // This device opens normally but fails each write with ENOSPC, so a full disk can be tested
  // without filling one.
  OpenResult full = host.openExisting("/dev/full", OpenAccess::writeOnly);
  if (full.cause != HostCause::none) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(host.write(full.handle, "bytes").cause, HostCause::partialWrite);
  host.close(full.handle);
}

TEST_F(PosixFileSystemTest, KnowsDriveCTheWorkingDirectoryAndTheEntries) {
  EXPECT_EQ(host.currentDrive(), 'C');
  EXPECT_EQ(host.driveRoot('C'), "/");
  EXPECT_EQ(host.driveRoot('D'), std::nullopt);
  EXPECT_EQ(host.workingDirectory(), fs::current_path().string());

  spill(dir / "one", "");
  fs::create_directory(dir / "two");
  fs::create_symlink(dir / "gone", dir / "dangling");
  auto entries = host.listDirectory(dir.string());
  ASSERT_TRUE(entries);
  // A directory lists its entries in no fixed order, so they are sorted before the comparison.
  std::sort(entries->begin(), entries->end());
  EXPECT_EQ(*entries, (std::vector<std::string>{"dangling", "one", "two"}));
  EXPECT_EQ(host.listDirectory(at("nodir")), std::nullopt);
  // The link's target does not exist, yet the link itself is an entry and its name is taken. The
  // check must not follow the link.
  EXPECT_TRUE(host.entryExists(at("dangling")));
  EXPECT_FALSE(host.entryExists(at("gone")));
}

TEST_F(PosixFileSystemTest, CannotReportADeletedWorkingDirectory) {
  fs::create_directory(dir / "doomed");
  fs::current_path(dir / "doomed");
  fs::remove(dir / "doomed");
  // The process still stands in a directory that no longer has a name, so there is no path to
  // report, and opening a relative name through a channel fails as well.
  EXPECT_EQ(host.workingDirectory(), std::nullopt);
  EXPECT_EQ(errorOf([] { openChannel("page.htm", 1, ChannelMode::Input); }), 68);
  fs::current_path(dir);
}

// The channels over the real host, in the working directory.
TEST_F(PosixFileSystemTest, ChannelsFilterARealFile) {
  spill(dir / "Page.html", "<p>\r\n  two  words</p>\r\n");
  openChannel("page.html", 1, ChannelMode::Input);
  openChannel("Small.htm", 2, ChannelMode::Output);
  lineFeedCount = returnCount = blankCount = 0;
  runFilterFrom(FilterStep::readByte);
  // The input is 23 bytes and the result 17, so 6 were dropped; the three counters, zeroed before
  // the run because they outlive it, must add up to the same 6.
  EXPECT_EQ(channelLength(1), 23);
  EXPECT_EQ(channelLength(2), 17);
  closeChannels({1, 2});
  EXPECT_EQ(slurp(dir / "Small.htm"), "<p> two words</p>");
  EXPECT_EQ(lineFeedCount + returnCount + blankCount, 6u);
}

// Names as a user types them for files of this host: long names with an extension, a dotted
// directory on the way, capitals for a directory that shares its 8.3 form with another.
TEST_F(PosixFileSystemTest, ChannelsOpenLongNamesThatExistAndNamesTypedInCapitals) {
  spill(dir / "portfolio.html", "folio");
  spill(dir / "report2025.html", "report");
  spill(dir / "index.min.html", "min");
  fs::create_directory(dir / "websites2024");
  fs::create_directory(dir / "websites2025");
  // The two directories hold files of the same name but with different bytes, so the bytes read
  // show which directory a typed name led to.
  spill(dir / "websites2024" / "index.html", "2024");
  spill(dir / "websites2025" / "index.html", "2025");
  fs::create_directory(dir / "my.site.v2");
  spill(dir / "my.site.v2" / "page.htm", "page");
  spill(dir / ".htaccess", "deny");
  struct Found {
    const char* typed;
    const char* bytes;
  };
  const Found found[] = {
      {"portfolio.html", "folio"},
      {"report2025.html", "report"},
      {"index.min.html", "min"},
      {"INDEX.MIN.HTML", "min"},
      {"WEBSITES2025\\INDEX.HTML", "2025"},
      {"websites2024/index.html", "2024"},
      {"my.site.v2\\page.htm", "page"},
      {"MY.SITE.V2\\..\\Portfolio.Html", "folio"},
  };
  for (const Found& f : found) {
    SCOPED_TRACE(f.typed);
    ASSERT_EQ(errorOf([&] { openChannel(f.typed, 1, ChannelMode::Input); }), 0);
    std::string bytes;
    while (atEnd(1) == 0) bytes += readBytes(1, 1);
    closeChannels({1});
    EXPECT_EQ(bytes, f.bytes);
  }
  // A name beyond the 8.3 form is accepted only because the file exists: "portfolio.html" opened
  // above, but "abcdefghi.htm" has nine letters before the dot and no file, so it gives 64.
  // ".htaccess" is refused although it exists. A new name for output or for a rename must fit the
  // form too.
  EXPECT_EQ(errorOf([] { openChannel("abcdefghi.htm", 1, ChannelMode::Input); }), 64);
  EXPECT_EQ(errorOf([] { openChannel(".htaccess", 1, ChannelMode::Input); }), 64);
  EXPECT_EQ(errorOf([] { openChannel("new.min.html", 2, ChannelMode::Output); }), 64);
  EXPECT_FALSE(fs::exists(dir / "new.min.html"));
  EXPECT_EQ(errorOf([] { renameFile("portfolio.html", "portfolio.hold"); }), 64);
  EXPECT_EQ(slurp(dir / "portfolio.html"), "folio");
  EXPECT_FALSE(fs::exists(dir / "portfolio.hold"));
}

TEST_F(PosixFileSystemTest, ChannelsRefuseTheInputUnderAnotherNameForOutput) {
  spill(dir / "page.htm", "precious");
  fs::create_symlink(dir / "page.htm", dir / "soft.htm");
  fs::create_hard_link(dir / "page.htm", dir / "hard.htm");
  openChannel("page.htm", 1, ChannelMode::Input);
  // The names differ but the file is the one open as input, so the refusal has to rest on the
  // file's identity. Writing through either link would destroy the bytes still to be read.
  EXPECT_EQ(errorOf([] { openChannel("soft.htm", 2, ChannelMode::Output); }), 55);
  EXPECT_EQ(errorOf([] { openChannel("hard.htm", 2, ChannelMode::Output); }), 55);
  EXPECT_EQ(errorOf([] { renameFile("soft.htm", "other.htm"); }), 55);
  fs::create_directory(dir / "sub");
  spill(dir / "sub" / "inner.htm", "inner");
  openChannel("sub\\inner.htm", 3, ChannelMode::Input);
  EXPECT_EQ(errorOf([] { openChannel("sub/INNER.HTM", 2, ChannelMode::Output); }), 55);
  closeAllChannels();
  EXPECT_EQ(slurp(dir / "page.htm"), "precious");
  EXPECT_EQ(slurp(dir / "sub" / "inner.htm"), "inner");
}

TEST_F(PosixFileSystemTest, ChannelsReadAFileThatVanishedAfterOpening) {
  spill(dir / "page.htm", std::string(700, 'v'));
  openChannel("page.htm", 1, ChannelMode::Input);
  fs::remove(dir / "page.htm");
  std::string bytes;
  while (atEnd(1) == 0) bytes += readBytes(1, 1);
  // An open file outlives its name, so all 700 bytes still arrive, over more than one 512-byte
  // block. The length must come from the open handle, since the path no longer leads anywhere.
  EXPECT_EQ(bytes, std::string(700, 'v'));
  EXPECT_EQ(channelLength(1), 700);
}

TEST_F(PosixFileSystemTest, ChannelsRenameWithoutReplacing) {
  spill(dir / "page.htm", "page");
  spill(dir / "PAGE.OLD", "old");
  // To the host "page.old" and "PAGE.OLD" are two names and the rename would succeed. The channels
  // match names without regard to case, so the existing file counts as taken.
  EXPECT_EQ(errorOf([] { renameFile("page.htm", "page.old"); }), 58);
  EXPECT_EQ(slurp(dir / "PAGE.OLD"), "old");
  fs::remove(dir / "PAGE.OLD");
  renameFile("page.htm", "page.old");
  EXPECT_EQ(slurp(dir / "page.old"), "page");
  EXPECT_EQ(errorOf([] { renameFile("page.htm", "x.htm"); }), 53);
  EXPECT_EQ(errorOf([] { renameFile("page.old", "nodir\\x.htm"); }), 76);
}

TEST_F(PosixFileSystemTest, ChannelsTreatDirectoriesAndDevicesByTheirKind) {
  fs::create_directory(dir / "sub");
  EXPECT_EQ(errorOf([] { openChannel("sub", 1, ChannelMode::Input); }), 75);
  EXPECT_EQ(errorOf([] { openChannel("sub", 2, ChannelMode::Output); }), 75);
  EXPECT_EQ(errorOf([] { openChannel("nodir\\x.htm", 2, ChannelMode::Output); }), 76);
  openChannel("/dev/null", 2, ChannelMode::Output);
  // A character device is moved byte by byte, hence the buffer of one. Its length then reads 1
  // after twelve bytes written, so it is no count of what was sent.
  EXPECT_EQ(findChannel(2)->bufferSize, 1);
  writeText(2, "into nothing");
  EXPECT_EQ(channelLength(2), 1);
  openChannel("/dev/null", 1, ChannelMode::Input);
  // atEnd answers -1 for the end and 0 before it, which is why the reading loops here compare with
  // 0.
  EXPECT_EQ(atEnd(1), -1);
}

TEST_F(PosixFileSystemTest, ChannelsReportARefusedOutputFile) {
  spill(dir / "ro.htm", "x");
  fs::permissions(dir / "ro.htm", readableByAll);
  fs::permissions(dir, listableByAll);
  AsOrdinaryUser user;
  if (!user.ordinary()) GTEST_SKIP() << "no unprivileged user to test refused access with";
  EXPECT_EQ(errorOf([] { openChannel("ro.htm", 2, ChannelMode::Output); }), 75);
  EXPECT_EQ(errorOf([] { openChannel("new.htm", 2, ChannelMode::Output); }), 75);
}

TEST_F(PosixFileSystemTest, RenameRefusesADirectory) {
  fs::create_directory(dir / "web");
  spill(dir / "web" / "index.htm", "inside");
  EXPECT_EQ(errorOf([] { renameFile("web", "old"); }), 75);
  EXPECT_TRUE(fs::is_directory(dir / "web"));
  EXPECT_FALSE(fs::exists(dir / "old"));
}

TEST_F(PosixFileSystemTest, RenameOntoADirectoryIsAnExistingName) {
  fs::create_directory(dir / "page.old");
  spill(dir / "page.htm", "page");
  EXPECT_EQ(errorOf([] { renameFile("page.htm", "page.old"); }), 58);
  EXPECT_EQ(slurp(dir / "page.htm"), "page");
  EXPECT_TRUE(fs::is_empty(dir / "page.old"));
}

// Only a regular file is renamed: a FIFO, a socket or a device node keeps its name, and nothing
// is made under the "old" one.
void expectRenameRefused(const fs::path& dir, const char* name, const char* oldName,
                         fs::file_type type) {
  SCOPED_TRACE(name);
  EXPECT_EQ(errorOf([&] { renameFile(name, oldName); }), 75);
  // symlink_status looks at the entry itself without opening or following it, so a FIFO cannot
  // make the check wait.
  EXPECT_EQ(fs::symlink_status(dir / name).type(), type);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / oldName)));
}

TEST_F(PosixFileSystemTest, RenameRefusesAFifoAndASocket) {
  ASSERT_EQ(testing::makeFifo(dir / "pipe.htm"), "");
  ASSERT_EQ(testing::makeSocket(dir / "sock.htm"), "");
  expectRenameRefused(dir, "pipe.htm", "pipe.old", fs::file_type::fifo);
  expectRenameRefused(dir, "sock.htm", "sock.old", fs::file_type::socket);
}

TEST_F(PosixFileSystemTest, RenameRefusesADeviceNode) {
  // Making a device node usually takes privileges, so the helper returns the reason as text, empty
  // on success, and the test skips with it.
  if (std::string refused = testing::makeNullDevice(dir / "nul.dev"); !refused.empty())
    GTEST_SKIP() << refused;
  expectRenameRefused(dir, "nul.dev", "nul.old", fs::file_type::character);
}

// The equal names' result goes to the host file the input was, never to a neighbour that a
// lookup of the name would now find.
TEST_F(PosixFileSystemTest, ChannelsWriteTheEqualNamesResultWhereTheInputWas) {
  for (const testing::EqualNamesCase& c : testing::equalNamesCases) {
    SCOPED_TRACE(c.rung);
    // The check at the end counts exactly three entries, so nothing from the case before may be
    // left.
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    useFileSystem(host);  // a run of its own
    spill(dir / c.typed, testing::equalNamesInput);
    spill(dir / c.neighbour, testing::neighbourBytes);
    // The order is what is tested: once the input has its old name, the typed name is free, and a
    // fresh lookup of it could settle on the neighbour. The output must still go to the name the
    // input had.
    renameFile(c.typed, c.oldName);
    openChannel(c.oldName, 1, ChannelMode::Input);
    openChannel(c.typed, 2, ChannelMode::Output);
    lineFeedCount = returnCount = blankCount = 0;
    runFilterFrom(FilterStep::readByte);
    closeChannels({1, 2});
    EXPECT_EQ(slurp(dir / c.neighbour), testing::neighbourBytes);
    EXPECT_EQ(slurp(dir / c.typed), testing::equalNamesResult);
    EXPECT_EQ(slurp(dir / c.renamedAs), testing::equalNamesInput);
    // The three are the neighbour, the result under the typed name and the renamed input.
    auto entries = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    EXPECT_EQ(entries, 3) << "no other file is made";
  }
}

TEST_F(PosixFileSystemTest, ChannelsTakeANameEndingInASeparatorAsADirectory) {
  spill(dir / "page.htm", "page");
  fs::create_directory(dir / "sub");
  EXPECT_EQ(errorOf([] { openChannel("newdir/", 2, ChannelMode::Output); }), 76);
  EXPECT_EQ(errorOf([] { openChannel("newdir\\", 2, ChannelMode::Output); }), 76);
  // The file exists, but the separator asks for a directory, so it is not opened as if the
  // separator were absent. A missing directory gives 76 and one that exists gives 75, for either
  // slash.
  EXPECT_EQ(errorOf([] { openChannel("page.htm/", 1, ChannelMode::Input); }), 76);
  EXPECT_EQ(errorOf([] { openChannel("page.htm/", 2, ChannelMode::Output); }), 76);
  EXPECT_EQ(errorOf([] { openChannel("sub/", 2, ChannelMode::Output); }), 75);
  EXPECT_EQ(errorOf([] { openChannel("sub\\", 1, ChannelMode::Input); }), 75);
  EXPECT_EQ(errorOf([] { renameFile("page.htm/", "page.old"); }), 76);
  EXPECT_EQ(errorOf([] { renameFile("sub/", "sold"); }), 75);
  EXPECT_EQ(errorOf([] { renameFile("page.htm", "newdir/"); }), 76);
  EXPECT_FALSE(fs::exists(dir / "newdir"));
  EXPECT_FALSE(fs::exists(dir / "page.old"));
  EXPECT_FALSE(fs::exists(dir / "sold"));
  EXPECT_EQ(slurp(dir / "page.htm"), "page");
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

// A lock another open file holds: the test's own descriptors stand for another run.
class HeldFile {
 public:
  // flock ties a lock to the open file and not to the process, so this separate open conflicts
  // with the host's handles even within one process. LOCK_NB makes a held lock fail at once
  // instead of waiting.
  HeldFile(const fs::path& path, int operation) : fd_(::open(path.c_str(), O_RDONLY)) {
    locked_ = fd_ >= 0 && ::flock(fd_, operation | LOCK_NB) == 0;
  }
  // Closing the descriptor gives up the lock. A HeldFile made inside a single check is thus gone
  // when the statement ends and does not disturb the next one.
  ~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

TEST_F(PosixFileSystemTest, LocksAreSharedByReadersAndHeldAloneByAWriter) {
  spill(dir / "file", "x");
  OpenResult reader = host.openExisting(at("file"), OpenAccess::readOnly);
  OpenResult writer = host.openExisting(at("file"), OpenAccess::writeOnly);
  ASSERT_EQ(reader.cause, HostCause::none);
  ASSERT_EQ(writer.cause, HostCause::none);
  EXPECT_EQ(host.lockFile(reader.handle, LockKind::shared), HostCause::none);
  EXPECT_TRUE(HeldFile(dir / "file", LOCK_SH).locked());
  EXPECT_FALSE(HeldFile(dir / "file", LOCK_EX).locked());
  // The reader's shared lock is still held, so the writer is refused; the same request succeeds
  // two lines down, once the reader has closed.
  EXPECT_EQ(host.lockFile(writer.handle, LockKind::exclusive), HostCause::sharingViolation);
  EXPECT_EQ(host.close(reader.handle), HostCause::none);
  EXPECT_EQ(host.lockFile(writer.handle, LockKind::exclusive), HostCause::none);
  EXPECT_FALSE(HeldFile(dir / "file", LOCK_SH).locked());
  EXPECT_EQ(host.close(writer.handle), HostCause::none);
  EXPECT_TRUE(HeldFile(dir / "file", LOCK_EX).locked()) << "the lock goes with the handle";
}

TEST_F(PosixFileSystemTest, ChannelsRefuseAFileAnotherRunHolds) {
  spill(dir / "held.htm", "theirs");
  {
    HeldFile writing(dir / "held.htm", LOCK_EX);
    ASSERT_TRUE(writing.locked());
    EXPECT_EQ(errorOf([] { openChannel("held.htm", 1, ChannelMode::Input); }), 70);
    EXPECT_EQ(errorOf([] { openChannel("held.htm", 2, ChannelMode::Output); }), 70);
    EXPECT_EQ(errorOf([] { renameFile("held.htm", "held.old"); }), 70);
    EXPECT_FALSE(testing::anyChannelOpen());
  }
  {
    HeldFile reading(dir / "held.htm", LOCK_SH);
    ASSERT_TRUE(reading.locked());
    // A reader elsewhere bars only the output; an input takes a shared lock too, so both can read
    // at the same time.
    EXPECT_EQ(errorOf([] { openChannel("held.htm", 2, ChannelMode::Output); }), 70);
    openChannel("held.htm", 1, ChannelMode::Input);
    EXPECT_EQ(readBytes(1, 6), "theirs");
    closeChannels({1});
  }
  // The refused attempts for output must not have emptied the file before finding it locked.
  EXPECT_EQ(slurp(dir / "held.htm"), "theirs");
  EXPECT_FALSE(fs::exists(dir / "held.old"));

  // This run's own channels: the output is held until it is closed; a device takes no lock.
  openChannel("held.htm", 2, ChannelMode::Output);
  EXPECT_FALSE(HeldFile(dir / "held.htm", LOCK_SH).locked());
  writeText(2, "mine");
  closeChannels({2});
  EXPECT_TRUE(HeldFile(dir / "held.htm", LOCK_EX).locked());
  EXPECT_EQ(slurp(dir / "held.htm"), "mine");
  openChannel("/dev/null", 2, ChannelMode::Output);
  EXPECT_TRUE(HeldFile("/dev/null", LOCK_EX).locked());
}

// Sparse files: they take no room, and the host's length is exact whatever its size.
TEST_F(PosixFileSystemTest, ChannelsGiveTheLengthOfFilesPast2GiB) {
  // The sizes are 3 GiB and 4.5 GiB: the first overflows a signed 32-bit length, the second an
  // unsigned one as well.
  for (int64_t size : {int64_t{3} << 30, int64_t{9} << 29}) {
    SCOPED_TRACE(size);
    // Cuts the file back to one blank in each round. Truncating to the large size then extends it
    // with zeros, so the first two bytes read are a blank and a zero.
    spill(dir / "big.htm", " ");
    if (::truncate(at("big.htm").c_str(), size) != 0)
      GTEST_SKIP() << "this file system cannot hold a sparse file of " << size << " bytes";
    openChannel("big.htm", 1, ChannelMode::Input);
    EXPECT_EQ(readBytes(1, 2), std::string(" \0", 2));
    EXPECT_EQ(channelLength(1), size);
    EXPECT_EQ(readBytes(1, 1), std::string(1, '\0')) << "the reading place is kept";
    closeChannels({1});
  }
}

std::string readAll(int16_t number) {
  // Asks for the end before each single byte, so it needs no length in advance and also suits
  // FIFOs and /proc files.
  std::string bytes;
  while (atEnd(number) == 0) bytes += readBytes(number, 1);
  return bytes;
}

TEST_F(PosixFileSystemTest, AFifoIsReadUntilItsLastWriterGoesAndItsLengthIsWhatCame) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  // 5 + 2000 + 4 = 2009 bytes, more than three blocks of 512, so the end falls inside a block. A
  // FIFO has no size of its own, and the length checked below is the count of bytes that came.
  const std::string page = "<p>\r\n" + std::string(2000, 'f') + "</p>";
  for (bool writerFirst : {true, false}) {
    SCOPED_TRACE(writerFirst ? "the writer is there first" : "the writer comes later");
    FifoWriter writer(at("fifo"), page, writerFirst,
                      std::chrono::milliseconds(writerFirst ? 0 : 200));
    openChannel("fifo", 1, ChannelMode::Input);
    EXPECT_EQ(readAll(1), page);
    EXPECT_EQ(channelLength(1), static_cast<int64_t>(page.size()));
    closeChannels({1});
  }
}

TEST_F(PosixFileSystemTest, AFifoOpenedForOutputWaitsForItsReader) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing waits for a reader, so the reader needs a thread of its own. Its
  // delay lets the channel's open come first and really wait.
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int fd = ::open(at("fifo").c_str(), O_RDONLY);
    char buffer[512];
    // The read returns 0 only when the last writer has closed, so the channel must be closed
    // before the thread is joined.
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(count));
    ::close(fd);
  });
  int opened = errorOf([] { openChannel("fifo", 2, ChannelMode::Output); });
  // With no writer the reader would wait in its own open for ever and the join would hang, so a
  // failed open is made up for by opening and closing a writer here.
  if (opened != 0) {
    int release = ::open(at("fifo").c_str(), O_WRONLY);  // lets the reader finish
    ::close(release);
  }
  EXPECT_EQ(opened, 0);
  if (opened == 0) {
    writeText(2, std::string(700, 'o'));
    EXPECT_EQ(channelLength(2), 700);
    closeChannels({2});
  }
  reader.join();
  EXPECT_EQ(received, opened == 0 ? std::string(700, 'o') : std::string());
}

// Stands in for the hook that ends the run: throwing carries the signal's number out of the
// waiting openChannel and back to the test, which can then go on.
[[noreturn]] void endingByException(int signalNumber) { throw signalNumber; }

// A FIFO that no writer ever opens: SIGTERM ends the wait for one.
TEST_F(PosixFileSystemTest, AnEndingSignalEndsTheWaitForAWriter) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  installSignalHandlers();
  RunHooks hooks;
  hooks.endOnSignal = endingByException;
  setRunHooks(hooks);
  std::atomic<bool> done{false};
  // The signal has to reach the thread that waits, and one sent to the process could be delivered
  // to the signaller instead.
  pthread_t waiting = ::pthread_self();
  std::thread signaller([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // One signal might arrive before the wait has begun, so it is sent again every 20 ms until the
    // wait ends or five seconds have passed.
    while (!done && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!done) ::pthread_kill(waiting, SIGTERM);
    }
    // Still waiting: a writer ends the wait, and the test fails instead of hanging.
    int writer = done ? -1 : ::open(at("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (writer >= 0) ::close(writer);
  });
  int ended = 0;
  try {
    openChannel("fifo", 1, ChannelMode::Input);
  } catch (int signalNumber) {
    ended = signalNumber;
  }
  // Set before the join, since the signaller loops until it sees it. The calls after the join come
  // once no further SIGTERM can be sent, so the hook that throws is still in place for none but
  // this test's signals.
  done = true;
  signaller.join();
  takeEndingSignal();
  setRunHooks({});
  EXPECT_EQ(ended, SIGTERM);
  EXPECT_FALSE(testing::anyChannelOpen());
}

// /proc/self/status will not seek to its end; /proc/self/environ puts its end at 0.
TEST_F(PosixFileSystemTest, AProcFileHasTheBytesDeliveredAsItsLength) {
  for (const char* name : {"/proc/self/status", "/proc/self/environ"}) {
    SCOPED_TRACE(name);
    if (!fs::exists(name)) GTEST_SKIP() << "no /proc here";
    openChannel(name, 1, ChannelMode::Input);
    std::string bytes = readAll(1);
    // Neither file gives a usable size by seeking, so the length is compared with the bytes
    // actually read, after the whole file has been delivered.
    EXPECT_EQ(channelLength(1), static_cast<int64_t>(bytes.size()));
    closeChannels({1});
  }
}

}  // namespace
}  // namespace quill
