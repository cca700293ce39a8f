// A fault sweep over whole runs of the tool: the main line runs in-process with a scripted
// terminal (output redirected, so every printed text is captured), once on the in-memory model and
// once on the POSIX host in a scratch folder, each wrapped in the fault-injecting file system.
// For every host call k of a successful run and every cause the host can report, a new run fails
// call k with that cause. Each run must end with the error number the file channels give for that
// failure (or finish, where the failure changes nothing), leave the input file unchanged and the
// output a prefix of the expected bytes (less a lost block after a refused write), close every
// channel and handle, and exit with the code of its ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "files/failure_numbers.h"
#include "support/byte_rules.h"
#include "support/fault_injecting_file_system.h"
#include "support/in_process_tool.h"
#include "support/sweep_hosts.h"

namespace quill {
namespace {

using testing::FaultInjectingFileSystem;
using testing::filteredByTheByteRules;
using testing::HostCall;
using testing::HostKind;
using testing::HostOperation;
using testing::SweepHost;
using testing::sweepHosts;

constexpr HostCause everyCause[] = {
    HostCause::fileMissing,     HostCause::directoryMissing,
    HostCause::accessRefused,   HostCause::sharingViolation,
    HostCause::noFreeHandle,    HostCause::directoryFull,
    HostCause::differentDrives, HostCause::partialWrite,
    HostCause::notReady,        HostCause::writeProtected,
    HostCause::noSuchUnit,      HostCause::ioError,
    HostCause::writeFault,      HostCause::outOfPaper,
    HostCause::unknownMedium,   HostCause::other,
};

const char* causeName(HostCause cause) {
  static const char* const names[] = {
      "none",           "fileMissing",   "directoryMissing", "accessRefused", "sharingViolation",
      "noFreeHandle",   "directoryFull", "differentDrives",  "partialWrite",  "notReady",
      "writeProtected", "noSuchUnit",    "ioError",          "writeFault",    "outOfPaper",
      "unknownMedium",  "other"};
  return names[static_cast<int>(cause)];
}

// A page of about 1,700 bytes: its output fills two 512-byte blocks and part of a third, and its
// input three blocks and part of a fourth.
std::string samplePage() {
  std::string page = "<html>\r\n <head><title>Sweep</title></head>\r\n <body>\r\n";
  for (int i = 0; i < 40; ++i)
    page += "   <p class=\"x\">Paragraph " + std::to_string(i) + " of  the  sweep.</p>\r\n";
  return page + " </body>\r\n</html>\r\n";
}

// The file names are those in the host's working directory; placedIn gives their paths.
struct Scenario {
  const char* name;
  std::string typedInput;
  std::string typedOutput;
  std::string inputPath;    // where the input file is at the start
  std::string renamedPath;  // where it goes when the names are equal (empty: no rename)
  std::string outputPath;   // the file the output is created as
};

Scenario placedIn(Scenario scenario, const std::string& folder) {
  for (std::string* path : {&scenario.inputPath, &scenario.renamedPath, &scenario.outputPath})
    if (!path->empty()) *path = folder + "/" + *path;
  return scenario;
}

struct RunResult {
  int exitCode = -1;
  std::string printed;  // standard output
  std::unique_ptr<SweepHost> host;
  bool channelsClosed = false;
};

// One whole run with the keys typed at the prompts, failing host call k with a cause.
RunResult runTool(const HostKind& kind, const Scenario& names, const std::string& page,
                  const std::string& keys, std::optional<std::pair<std::size_t, HostCause>> fault) {
  RunResult result;
  result.host = kind.make();
  Scenario scenario = placedIn(names, result.host->folder());
  result.host->addFile(scenario.inputPath, page);
  if (fault) result.host->faulty().failCall(fault->first, fault->second);
  testing::InProcessRun run = testing::runToolInProcess(result.host->faulty(), keys);
  result.exitCode = run.exitCode;
  result.printed = run.printed;
  result.channelsClosed = run.channelsClosed;
  return result;
}

// The number a run ended with, read from the last of what it printed: 0 for the summary, 53
// for the not-found menu (answered with quit), the number of the unrecoverable line, or that of
// a fatal report's message.
std::optional<int> endingNumber(const std::string& printed) {
  const std::string unrecoverable = "Unrecoverable error-- ";
  const std::string reportPlace = " in line 0 of module QUIL2";
  struct Marker {
    std::size_t at;
    int number;
  };
  std::vector<Marker> found;
  if (std::size_t at = printed.rfind(unrecoverable); at != std::string::npos)
    found.push_back({at, std::stoi(printed.substr(at + unrecoverable.size()))});
  if (std::size_t at = printed.rfind("Input file not found!"); at != std::string::npos)
    found.push_back({at, 53});
  if (std::size_t at = printed.rfind("Finished."); at != std::string::npos)
    found.push_back({at, 0});
  if (std::size_t at = printed.rfind(reportPlace); at != std::string::npos) {
    std::size_t start = printed.rfind("\r\n", at);
    std::string message = printed.substr(start + 2, at - start - 2);
    int number = 255;
    for (int n = 1; n <= 255; ++n)
      if (errorMessage(n) == message) number = n;
    found.push_back({at, number});
  }
  if (found.empty()) return std::nullopt;
  return std::max_element(found.begin(), found.end(),
                          [](Marker a, Marker b) { return a.at < b.at; })
      ->number;
}

// What each host call of the successful run is for.
enum class CallRole {
  inputOpen,
  outputOpen,
  outputCreate,
  createdClose,
  outputReopen,
  inputDescribe,   // the kind of the file just opened on channel #1
  outputDescribe,  // the kind of the file just opened on channel #2
  pathDescribe,    // which file a name of the rename is, to refuse one open on a channel
  streamDescribe,  // which file the tool's own standard input or output is
  inputRead,
  outputWrite,
  outputTruncate,
  position,
  seekToEnd,
  inputClose,
  outputClose,
  inputLock,    // the shared lock of channel #1
  outputLock,   // the exclusive lock of channel #2
  renameCheck,  // the input opened to hold its lock while it is renamed, and closed after
  renameLock,
  rename,
  workingDirectory,
  driveRoot,
  lookup,
  currentDrive,
  unknown
};

std::vector<CallRole> rolesOf(const std::vector<HostCall>& log, const Scenario& scenario) {
  std::vector<CallRole> roles;
  HostHandle input = noHandle, output = noHandle, created = noHandle, checked = noHandle;
  const std::string inputOpened =
      scenario.renamedPath.empty() ? scenario.inputPath : scenario.renamedPath;
  bool renamed = false;
  for (const HostCall& call : log) {
    CallRole role = CallRole::unknown;
    switch (call.operation) {
      case HostOperation::openExisting:
        if (!scenario.renamedPath.empty() && !renamed && call.path == scenario.inputPath) {
          role = CallRole::renameCheck;
          checked = call.handle;
        } else if (call.path == inputOpened && input == noHandle) {
          role = CallRole::inputOpen;
          input = call.handle;
        } else if (call.path == scenario.outputPath) {
          role = created == noHandle ? CallRole::outputOpen : CallRole::outputReopen;
          if (created != noHandle) output = call.handle;
        }
        break;
      case HostOperation::createFile:
        role = CallRole::outputCreate;
        created = call.handle;
        break;
      case HostOperation::close:
        role = call.handle == input     ? CallRole::inputClose
               : call.handle == output  ? CallRole::outputClose
               : call.handle == checked ? CallRole::renameCheck
                                        : CallRole::createdClose;
        break;
      case HostOperation::lockFile:
        role = call.handle == input     ? CallRole::inputLock
               : call.handle == output  ? CallRole::outputLock
               : call.handle == checked ? CallRole::renameLock
                                        : CallRole::unknown;
        break;
      case HostOperation::read:
        role = CallRole::inputRead;
        break;
      case HostOperation::write:
        role = call.size == 0 ? CallRole::outputTruncate : CallRole::outputWrite;
        break;
      case HostOperation::position:
      case HostOperation::seekTo:
        role = CallRole::position;
        break;
      case HostOperation::seekToEnd:
        role = CallRole::seekToEnd;
        break;
      case HostOperation::renameNoReplace:
        role = CallRole::rename;
        renamed = true;
        break;
      case HostOperation::describe:
        if (call.handle == input) role = CallRole::inputDescribe;
        if (call.handle == output) role = CallRole::outputDescribe;
        if (call.handle == standardInputHandle || call.handle == standardOutputHandle)
          role = CallRole::streamDescribe;
        break;
      case HostOperation::describePath:
        role = CallRole::pathDescribe;
        break;
      case HostOperation::workingDirectory:
        role = CallRole::workingDirectory;
        break;
      case HostOperation::driveRoot:
        role = CallRole::driveRoot;
        break;
      case HostOperation::listDirectory:
      case HostOperation::entryExists:
        role = CallRole::lookup;
        break;
      case HostOperation::currentDrive:
        role = CallRole::currentDrive;
        break;
      default:
        break;
    }
    roles.push_back(role);
  }
  return roles;
}

// Calls whose failure the run can do without: a lookup that fails falls back to the next way of
// finding the entry (the names typed here are the files' own spellings, so every way finds the
// same file, or creates it under the typed spelling), a rename goes ahead when the host cannot
// say which file a name is (the rename itself reports what is wrong), and the current drive
// cannot fail. A standard stream the host cannot describe is no disk file the output could wreck.
// An input that cannot be opened to hold its lock while it is renamed is left to the rename.
bool failureChangesNothing(CallRole role) {
  return role == CallRole::lookup || role == CallRole::pathDescribe ||
         role == CallRole::streamDescribe || role == CallRole::currentDrive ||
         role == CallRole::renameCheck;
}

// The request a call is made for, as the file channels sort its failures into numbers.
std::optional<ChannelRequest> requestOf(CallRole role) {
  switch (role) {
    case CallRole::inputOpen:
    case CallRole::inputDescribe:
      return ChannelRequest::openInput;
    case CallRole::outputOpen:
      return ChannelRequest::openOutput;
    case CallRole::outputCreate:
    case CallRole::outputReopen:
    case CallRole::outputDescribe:
      return ChannelRequest::createOutput;
    case CallRole::createdClose:
      return ChannelRequest::releaseCreated;
    case CallRole::inputRead:
    case CallRole::outputWrite:
    case CallRole::outputTruncate:
    case CallRole::inputClose:
    case CallRole::outputClose:
      return ChannelRequest::diskTransfer;
    case CallRole::position:
    case CallRole::seekToEnd:
      return ChannelRequest::position;
    case CallRole::inputLock:
    case CallRole::outputLock:
    case CallRole::renameLock:
      return ChannelRequest::lock;
    case CallRole::rename:
      return ChannelRequest::rename;
    default:
      return std::nullopt;
  }
}

// The endings a failure of this call with this cause must have, from the file channels' table:
// 0 where the failure changes nothing the run needs. Empty only for a call the sweep does not
// know, which fails the test.
std::set<int> expectedEndings(CallRole role, HostCause cause) {
  if (role == CallRole::unknown) return {};
  if (failureChangesNothing(role)) return {0};
  // The drive and working directory are there or not: any failure is an unavailable device.
  if (role == CallRole::workingDirectory || role == CallRole::driveRoot) return {68};
  // A missing output is created, as in the good run.
  if (role == CallRole::outputOpen && cause == HostCause::fileMissing) return {0};
  // The disk is full: the block is lost with the channel.
  if (role == CallRole::outputWrite && cause == HostCause::partialWrite) return {61};
  // A file that will not seek to its end (those of /proc) has the bytes moved as length.
  if (role == CallRole::seekToEnd && cause == HostCause::other) return {0};
  // A lock the host does not keep (0) lets the file be used without one.
  std::optional<ChannelRequest> request = requestOf(role);
  if (!request) return {};
  return {failureNumber(*request, cause)};
}

// The output may hold a prefix of the expected bytes, or, after a refused write of one block,
// the blocks before it and then bytes that follow that block.
bool acceptableOutput(const std::string& output, const std::string& expected) {
  if (expected.compare(0, output.size(), output) == 0 && output.size() <= expected.size())
    return true;
  for (std::size_t block = 0; block * diskBufferSize < expected.size(); ++block) {
    std::string without = expected.substr(0, block * diskBufferSize) +
                          expected.substr(std::min(expected.size(), (block + 1) * diskBufferSize));
    if (output.size() <= without.size() && without.compare(0, output.size(), output) == 0)
      return true;
  }
  return false;
}

struct SweepTally {
  int runs = 0;
  std::map<int, int> endings;  // ending number -> runs
};

// keys: what is typed at the prompts. With `retry` the not-found menu is answered with A and the
// input name typed again, so a failure that gave 53 must end in a finished run.
void sweep(const HostKind& kind, const Scenario& names, const std::string& keys, bool retry,
           SweepTally& tally) {
  const std::string page = samplePage();
  const std::string expected = filteredByTheByteRules(page);
  RunResult good = runTool(kind, names, page, keys, std::nullopt);
  const Scenario scenario = placedIn(names, good.host->folder());
  const FaultInjectingFileSystem& goodCalls = good.host->faulty();
  ASSERT_EQ(good.exitCode, 0) << good.printed;
  ASSERT_EQ(good.host->contents(scenario.outputPath), expected);
  ASSERT_GE(goodCalls.writes, 3u) << "the page must fill more than two output blocks";
  const std::vector<CallRole> roles = rolesOf(goodCalls.log, scenario);

  for (std::size_t k = 1; k <= goodCalls.log.size(); ++k) {
    for (HostCause cause : everyCause) {
      const HostCall& call = goodCalls.log[k - 1];
      SCOPED_TRACE(std::string(scenario.name) + ": call " + std::to_string(k) + " (operation " +
                   std::to_string(static_cast<int>(call.operation)) + " " + call.path +
                   ", handle " + std::to_string(call.handle) + ") fails with " + causeName(cause));
      RunResult run = runTool(kind, names, page, keys, std::pair{k, cause});
      const Scenario placed = placedIn(names, run.host->folder());
      ++tally.runs;
      std::optional<int> ending = endingNumber(run.printed);
      ASSERT_TRUE(ending.has_value()) << "no known ending:\n" << run.printed;
      ++tally.endings[*ending];
      std::set<int> allowed = expectedEndings(roles[k - 1], cause);
      ASSERT_FALSE(allowed.empty()) << "a host call the sweep does not know";
      if (retry && allowed.erase(53) > 0) allowed.insert(0);
      EXPECT_TRUE(allowed.contains(*ending)) << "ended with " << *ending;
      EXPECT_EQ(run.exitCode, *ending == 0 ? 0 : 1);
      EXPECT_TRUE(run.channelsClosed);
      EXPECT_EQ(run.host->openHandles(), 0u);

      std::optional<std::string> original = run.host->contents(placed.inputPath);
      bool renamed = !placed.renamedPath.empty() && run.host->exists(placed.renamedPath);
      if (renamed) original = run.host->contents(placed.renamedPath);
      EXPECT_EQ(original, page) << "the input file changed or went";
      if (placed.renamedPath.empty() || renamed) {
        std::string output = run.host->contents(placed.outputPath).value_or("");
        EXPECT_TRUE(acceptableOutput(output, expected))
            << "output of " << output.size() << " bytes is no prefix of the expected "
            << expected.size();
        if (*ending == 0) {
          EXPECT_EQ(output, expected);
        }
      }
    }
  }
}

const Scenario differentNames{"different names", "page.htm", "small.htm",
                              "page.htm",        "",         "small.htm"};
const Scenario equalNames{"equal names", "page.htm", "page.htm",
                          "page.htm",    "page.old", "page.htm"};

class FaultSweep : public ::testing::TestWithParam<HostKind> {};

TEST_P(FaultSweep, EveryCallFailingWithEveryCauseEndsAsTheChannelsSay) {
  const HostKind& kind = GetParam();
  SweepTally tally;
  for (const Scenario* scenario : {&differentNames, &equalNames}) {
    std::string names = scenario->typedInput + "\r" + scenario->typedOutput + "\r";
    sweep(kind, *scenario, names + "b\r", false, tally);  // B at the not-found menu: quit
  }
  sweep(kind, differentNames,
        differentNames.typedInput + "\r" + differentNames.typedOutput + "\ra\r" +
            differentNames.typedInput + "\r",
        true, tally);
  std::string endings;
  for (auto [number, runs] : tally.endings) {
    endings += ' ';
    endings += std::to_string(number);
    endings += ':';
    endings += std::to_string(runs);
  }
  std::cout << "fault sweep on the " << kind.name << " host: " << tally.runs << " runs, "
            << std::size(everyCause) << " causes; endings (number:runs)" << endings << "\n";
}

INSTANTIATE_TEST_SUITE_P(Host, FaultSweep, ::testing::ValuesIn(sweepHosts),
                         [](const ::testing::TestParamInfo<HostKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quill
