// The Debian package: built with CPack from the build tree, unpacked with dpkg-deb into a
// scratch root as dpkg -i would lay it out, and the installed binary run on a page; lintian,
// where it is installed, finds no error and no warning in it, nor a note on its hardening; two
// builds are the same bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/run_process.h"

namespace quill::testing {
namespace {

namespace fs = std::filesystem;

struct CommandResult {
  std::string output;
  int status = -1;  // as pclose reports it: 0 when the command exited with 0
};

CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.output.append(buffer, count);
  result.status = ::pclose(pipe);
  return result;
}

// Runs a shell command; its standard output, or nullopt when it failed.
std::optional<std::string> commandOutput(const std::string& command) {
  CommandResult result = runCommand(command);
  if (result.status != 0) return std::nullopt;
  return result.output;
}

std::string quoted(const fs::path& path) {
  std::string text = "'";
  text += path.string();
  text += '\'';
  return text;
}

// Builds the package into `packages` as `make package` does, after `before` (shell commands);
// the path of the .deb, or empty after a failure that the test has reported.
fs::path buildPackage(const fs::path& packages, const std::string& before = "") {
  std::string build = before + "'" QUILL_BUILD_PACKAGE "' '" QUILL_BUILD_DIR "' " +
                      quoted(packages) + " '" QUILL_CPACK_COMMAND "' 2>&1";
  std::optional<std::string> built = commandOutput(build);
  if (!built) {
    ADD_FAILURE() << "cpack failed";
    return {};
  }
  fs::path deb;
  for (const fs::directory_entry& entry : fs::directory_iterator(packages))
    if (entry.path().extension() == ".deb") deb = entry.path();
  if (deb.empty()) ADD_FAILURE() << "no package: " << *built;
  return deb;
}

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A gzip member as gzip -9n writes it: no file name and no time stamp in its header.
bool gzipWithoutNameOrTime(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[10] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  constexpr unsigned char nameFlag = 0x08;
  return in && header[0] == 0x1f && header[1] == 0x8b && (header[3] & nameFlag) == 0 &&
         header[4] == 0 && header[5] == 0 && header[6] == 0 && header[7] == 0;
}

TEST(Package, InstallsTheBinaryTheManualPageAndTheCopyrightAndTheBinaryRuns) {
  if (!commandOutput("command -v dpkg-deb")) GTEST_SKIP() << "no dpkg-deb on this host";
  TempDirectory scratch;
  fs::path root = scratch.path() / "root";
  fs::path deb = buildPackage(scratch.path() / "packages");
  ASSERT_FALSE(deb.empty());
  EXPECT_EQ(deb.filename().string().rfind("quillwand_" QUILL_PACKAGE_VERSION "_", 0), 0u);

  std::optional<std::string> fields =
      commandOutput("dpkg-deb -f " + quoted(deb) + " Package Version Maintainer");
  ASSERT_TRUE(fields);
  EXPECT_NE(fields->find("Package: quillwand\n"), std::string::npos) << *fields;
  EXPECT_NE(fields->find("Version: " QUILL_PACKAGE_VERSION "\n"), std::string::npos) << *fields;

  ASSERT_TRUE(commandOutput("dpkg-deb -x " + quoted(deb) + " " + quoted(root)));
  EXPECT_TRUE(gzipWithoutNameOrTime(root / "usr/share/man/man1/quillwand.1.gz"));
  EXPECT_TRUE(gzipWithoutNameOrTime(root / "usr/share/doc/quillwand/changelog.gz"));
  EXPECT_TRUE(fs::exists(root / "usr/share/doc/quillwand/copyright"));
  fs::path binary = root / "usr/bin/quillwand";
  ASSERT_TRUE(fs::exists(binary));

  TempDirectory work;
  work.write("page.htm", "<p>a  b</p>\r\n<p>c</p>\r\n");
  ProcessResult run = runProcess(binary.string(), "page.htm\rsmall.htm\r", work.path());
  EXPECT_EQ(run.exitCode, 0) << run.standardOutput;
  EXPECT_EQ(work.read("small.htm"), "<p>a b</p><p>c</p>");
  EXPECT_NE(run.standardOutput.find(" 5 Redundant lines and spaces removed."), std::string::npos);
}

// The tags lintian reports as errors (E:) or warnings (W:); its informational notes are not
// counted.
TEST(Package, LintianFindsNoErrorAndNoWarning) {
  if (!commandOutput("command -v dpkg-deb")) GTEST_SKIP() << "no dpkg-deb on this host";
  if (!commandOutput("command -v lintian")) GTEST_SKIP() << "lintian is not installed here";
  TempDirectory scratch;
  fs::path deb = buildPackage(scratch.path() / "packages");
  ASSERT_FALSE(deb.empty());
  // Standard error keeps lintian's own notes (it warns when run as root) out of the tags.
  CommandResult lint = runCommand("lintian --no-tag-display-limit " + quoted(deb) + " 2>/dev/null");
  std::istringstream lines(lint.output);
  std::string complaints;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) complaints += line + "\n";
  EXPECT_EQ(complaints, "") << lint.output;
  EXPECT_EQ(lint.status, 0) << lint.output;
}

// lintian's notes (I:) on how the binary was built: no compilers' notes (.comment) left in it,
// and in a hardened build the hardening of a Debian build. Fortified calls are looked for only
// where the build optimises and with g++: clang leaves the printf family, read and memcpy
// unchecked, and lintian notes them.
TEST(Package, LintianFindsTheBinaryHardenedAndStripped) {
  if (!commandOutput("command -v dpkg-deb")) GTEST_SKIP() << "no dpkg-deb on this host";
  if (!commandOutput("command -v lintian")) GTEST_SKIP() << "lintian is not installed here";
  TempDirectory scratch;
  fs::path deb = buildPackage(scratch.path() / "packages");
  ASSERT_FALSE(deb.empty());
  CommandResult lint =
      runCommand("lintian -I --no-tag-display-limit " + quoted(deb) + " 2>/dev/null");
  std::istringstream lines(lint.output);
  std::string notes;
  for (std::string line; std::getline(lines, line);) {
    bool fortifyNote = line.find("hardening-no-fortify-functions") != std::string::npos;
    bool hardeningNote = !fortifyNote && line.find("hardening-") != std::string::npos;
    if ((QUILL_FORTIFIED && fortifyNote) || (QUILL_HARDENED && hardeningNote) ||
        line.find("binary-has-unneeded-section") != std::string::npos)
      notes += line + "\n";
  }
  EXPECT_EQ(notes, "") << lint.output;
}

// Two builds of the same build tree, in different seconds and under another umask, are the same
// bytes; every member is stamped with the time of the last commit.
TEST(Package, TwoBuildsAreTheSameBytesStampedWithTheLastCommit) {
  if (!commandOutput("command -v dpkg-deb")) GTEST_SKIP() << "no dpkg-deb on this host";
  TempDirectory scratch;
  const std::string noPackagerTime = "unset SOURCE_DATE_EPOCH; ";
  fs::path first = buildPackage(scratch.path() / "first", noPackagerTime);
  ASSERT_FALSE(first.empty());
  // Within the same second a stamp taken from the clock would come out the same.
  const std::time_t firstBuilt = std::time(nullptr);
  while (std::time(nullptr) == firstBuilt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  fs::path second = buildPackage(scratch.path() / "second", noPackagerTime + "umask 077; ");
  ASSERT_FALSE(second.empty());
  const std::string firstBytes = fileBytes(first);
  EXPECT_TRUE(firstBytes == fileBytes(second))
      << commandOutput("ar tv " + quoted(first) + " " + quoted(second)).value_or("") << "\n"
      << commandOutput("dpkg-deb -c " + quoted(first) + "; dpkg-deb -c " + quoted(second))
             .value_or("");

  std::optional<std::string> commitTime =
      commandOutput("git -C '" QUILL_SOURCE_DIR "' log -1 --format=%ct 2>/dev/null");
  if (!commitTime) GTEST_SKIP() << "the sources are no git checkout here";
  // An ar member's header follows the 8-byte magic: 16 bytes of name, then its time in decimal.
  ASSERT_GT(firstBytes.size(), 36u);
  EXPECT_EQ(std::stoll(firstBytes.substr(24, 12)), std::stoll(*commitTime));
}

}  // namespace
}  // namespace quill::testing
