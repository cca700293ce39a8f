// The Debian package: built with CPack from the build tree, unpacked with dpkg-deb into a
// scratch root as dpkg -i would lay it out, and the installed binary run on a page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/run_process.h"

namespace quill::testing {
namespace {

namespace fs = std::filesystem;

// Runs a shell command; its standard output, or nullopt when it failed.
std::optional<std::string> commandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, count);
  if (::pclose(pipe) != 0) return std::nullopt;
  return output;
}

std::string quoted(const fs::path& path) {
  std::string text = "'";
  text += path.string();
  text += '\'';
  return text;
}

TEST(Package, InstallsTheBinaryTheManualPageAndTheCopyrightAndTheBinaryRuns) {
  if (!commandOutput("command -v dpkg-deb")) GTEST_SKIP() << "no dpkg-deb on this host";
  TempDirectory scratch;
  fs::path packages = scratch.path() / "packages";
  fs::path root = scratch.path() / "root";
  std::string cpack = QUILL_CPACK_COMMAND " -G DEB --config '" QUILL_CPACK_CONFIG "' -B ";
  std::optional<std::string> built = commandOutput(cpack + quoted(packages) + " 2>&1");
  ASSERT_TRUE(built) << "cpack failed";
  fs::path deb;
  for (const fs::directory_entry& entry : fs::directory_iterator(packages))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << *built;
  EXPECT_EQ(deb.filename().string().rfind("quillwand_" QUILL_PACKAGE_VERSION "_", 0), 0u);

  std::optional<std::string> fields =
      commandOutput("dpkg-deb -f " + quoted(deb) + " Package Version Maintainer");
  ASSERT_TRUE(fields);
  EXPECT_NE(fields->find("Package: quillwand\n"), std::string::npos) << *fields;
  EXPECT_NE(fields->find("Version: " QUILL_PACKAGE_VERSION "\n"), std::string::npos) << *fields;

  ASSERT_TRUE(commandOutput("dpkg-deb -x " + quoted(deb) + " " + quoted(root)));
  EXPECT_TRUE(fs::exists(root / "usr/share/man/man1/quillwand.1"));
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

}  // namespace
}  // namespace quill::testing
