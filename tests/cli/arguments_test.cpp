/*
 * Checks how command-line words become a meaning (screen tool, help, version, files or usage
 * error) together with the options that meaning carries. The tests hand literal argument lists to
 * readArguments through one small helper and look at the returned value alone, so no file is
 * opened and no process is started. Where an argument list is wrong, the exact message is
 * compared, because the usage text wraps that message unchanged between the program's name and the
 * help hint.
 */
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill {
namespace {

// Gives the tests a parameter type that a braced list can fill. The views point at string
// literals, so they stay valid after the vector is gone.
ReadArguments readAll(const std::vector<std::string_view>& arguments) {
  return readArguments(arguments);
}

TEST(Arguments, NoFileArgumentIsTheScreenTool) {
  EXPECT_EQ(readAll({}).meaning, ArgumentsMeaning::screenTool);
  ReadArguments safe = readAll({"--safe"});
  EXPECT_EQ(safe.meaning, ArgumentsMeaning::screenTool);
  EXPECT_TRUE(safe.options.safe);
}

TEST(Arguments, HelpAndVersionDecideWhenTheyComeFirst) {
  struct Case {
    std::vector<std::string_view> arguments;
    ArgumentsMeaning meaning;
  };
  // Words are read from left to right: in "-vh" the v is taken first and the h then decides, while
  // "--bogus" ends the reading before "--help" is reached.
  const Case cases[] = {
      {{"-h"}, ArgumentsMeaning::help},
      {{"--help", "page.html"}, ArgumentsMeaning::help},
      {{"-vh"}, ArgumentsMeaning::help},
      {{"page.html", "--version"}, ArgumentsMeaning::version},
      // An unknown option before it is the usage error it is in every mode.
      {{"--bogus", "--help"}, ArgumentsMeaning::usageError},
      // After "--" every argument is a file.
      {{"--", "--help"}, ArgumentsMeaning::files},
  };
  for (const Case& c : cases) {
    // front() needs at least one argument, so an empty list cannot be added to this table.
    EXPECT_EQ(readAll(c.arguments).meaning, c.meaning) << c.arguments.front();
  }
}

TEST(Arguments, EveryOptionInEveryForm) {
  // Covers grouped letters, values joined to their letter ("-j4" is 4 jobs) and a lone "-", which
  // counts as an input and not as an option.
  ReadArguments read = readAll({"--safe", "-vr", "-j4", "-oout/", "a.html", "-", "b c.html"});
  ASSERT_EQ(read.meaning, ArgumentsMeaning::files) << read.usageError;
  EXPECT_TRUE(read.options.safe);
  EXPECT_TRUE(read.options.verbose);
  EXPECT_TRUE(read.options.recursive);
  EXPECT_FALSE(read.options.inPlace);
  EXPECT_EQ(read.options.jobs, 4u);
  EXPECT_EQ(read.options.output, "out/");
  EXPECT_EQ(read.options.inputs, (std::vector<std::string>{"a.html", "-", "b c.html"}));

  read = readAll({"-j", "12", "-i", "x.htm", "--", "-y.htm"});
  ASSERT_EQ(read.meaning, ArgumentsMeaning::files) << read.usageError;
  EXPECT_EQ(read.options.jobs, 12u);
  EXPECT_TRUE(read.options.inPlace);
  EXPECT_EQ(read.options.inputs, (std::vector<std::string>{"x.htm", "-y.htm"}));

  // The word after -o is its value even when it starts with a dash, so this is not read as a group
  // of letters.
  read = readAll({"-o", "-named.html", "in.html"});
  ASSERT_EQ(read.meaning, ArgumentsMeaning::files) << read.usageError;
  EXPECT_EQ(read.options.output, "-named.html");
}

TEST(Arguments, UsageErrors) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string error;
  };
  // Messages name the single bad letter, not its group: "-vq" is reported as '-q'.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x", "a.html"}, "unknown option '-x'"},
      {{"a.html", "-vq"}, "unknown option '-q'"},
      {{"a.html", "-o"}, "option '-o' needs a value"},
      {{"a.html", "-j"}, "option '-j' needs a value"},
      {{"-j", "0", "a.html"}, "-j needs a whole number from 1 to 4096, not '0'"},
      {{"-j", "2x", "a.html"}, "-j needs a whole number from 1 to 4096, not '2x'"},
      {{"-j", "-1", "a.html"}, "-j needs a whole number from 1 to 4096, not '-1'"},
      {{"-j", "99999", "a.html"}, "-j needs a whole number from 1 to 4096, not '99999'"},
      {{"-o", "a", "-o", "b", "c.html"}, "-o given twice"},
      {{"-o", "-", "c.html"}, "-o needs a name; one result goes to standard output without it"},
      {{"-v"}, "no INPUT named"},
      {{"-j", "2"}, "no INPUT named"},
      {{"a.html", "b.html"}, "several INPUTs need -o DIR or -i"},
      {{"-i", "-o", "out", "a.html"}, "-i and -o cannot go together"},
      {{"-i", "-"}, "-i cannot replace standard input"},
      {{"-r", "site"}, "-r needs -o DIR or -i"},
  };
  for (const Case& c : cases) {
    ReadArguments read = readAll(c.arguments);
    EXPECT_EQ(read.meaning, ArgumentsMeaning::usageError) << c.error;
    EXPECT_EQ(read.usageError, c.error);
  }
}

TEST(Arguments, UsageErrorTextEndsWithTheHint) {
  EXPECT_EQ(usageErrorText("no INPUT named"),
            "quillwand: no INPUT named\nTry 'quillwand --help'.\n");
}

}  // namespace
}  // namespace quill
