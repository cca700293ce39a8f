// The render-safe rules: a table of cases for each rule, and every path of the filter (the
// literal steps over channels, the engine with each kernel, the memory entry) against the oracle
// on random markup cut at every offset.
#include "support/safe_rules.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter/engine.h"
#include "filter/filter.h"
#include "main/wiring.h"
#include "support/channel_fixture.h"

namespace quill {
namespace {

using testing::bySafeRules;
using testing::errorOf;
using testing::FakeFileSystem;
using testing::randomMarkup;
using testing::randomPageMarkup;

// Compares each way through the filter with an independent oracle, first on a table of small cases
// and then on generated markup. Each route returns a Filtered, so output, counters and error are
// checked in one comparison. The engine and memory routes take their kernel as an argument, while
// the steps use the process-wide one, so the tests of the steps select each kernel first and call
// wireFilter at the end. Random inputs come from fixed seeds, and failures print the kernel and
// mostly the input or case.
const ProcessorFeatures& offered() { return processorFilterFeatures(); }

// The pointers lead to the table's own rows, which matters because useFilterKernel refuses a copy
// of a row.
std::vector<const FilterKernel*> everyKernel() {
  std::vector<const FilterKernel*> kernels;
  for (const FilterKernel& kernel : filterKernels())
    if (runsOn(kernel, offered())) kernels.push_back(&kernel);
  return kernels;
}

// The tests build expected values by position, as in {"", 0, 0, 0, 62}, so the order of the fields
// must stay: output, blanks, line feeds, returns, error. The defaulted comparison covers all five.
struct Filtered {
  std::string output;
  uint64_t blanks = 0;
  uint64_t lineFeeds = 0;
  uint64_t returns = 0;
  int error = 0;
  friend bool operator==(const Filtered&, const Filtered&) = default;
};

// GoogleTest prints a failed comparison through this. PrintToString escapes NULs and control
// bytes, which would otherwise be lost in the log.
std::ostream& operator<<(std::ostream& os, const Filtered& f) {
  return os << "{" << ::testing::PrintToString(f.output) << ", blanks " << f.blanks << ", lf "
            << f.lineFeeds << ", cr " << f.returns << ", error " << f.error << "}";
}

// The engine over `input` handed to it in pieces cut at `cuts` (ascending offsets).
Filtered throughEngine(const FilterKernel& kernel, std::string_view input,
                       const std::vector<std::size_t>& cuts = {}, bool ctrlZEnds = true) {
  FilterEngine engine = makeFilterEngine(FilterRules::safe, kernel, ctrlZEnds);
  std::string out(input.size() + filterEngineSlack, '?');
  std::size_t written = 0;
  std::size_t from = 0;
  // The end of the input is added as the last cut, so an empty list means one piece. A cut equal
  // to the input's size gives a last piece of no bytes, which the engine must accept.
  std::vector<std::size_t> ends = cuts;
  ends.push_back(input.size());
  for (std::size_t end : ends) {
    std::size_t taken = 0;
    written += filterSpan(engine, input.substr(from, end - from), out.data() + written, taken);
    // The engine may leave bytes untaken only once it has ended, as at a Ctrl-Z. The loop still
    // hands over the later pieces, so an ended engine must write nothing more for the output to
    // match.
    EXPECT_TRUE(taken == end - from || engine.ended);
    from = end;
  }
  // Bytes the engine still holds come out only here. Without this call a page shorter than 512
  // bytes would give no output at all.
  written += finishFilter(engine, out.data() + written);
  out.resize(written);
  return {out, engine.counts.blanks, engine.counts.lineFeeds, engine.counts.returns, 0};
}

// The screen tool's steps over channels on the in-memory host, with the kernel in use.
Filtered throughSteps(std::string_view input) {
  FakeFileSystem fs;
  fs.addFile("/web/in.htm", std::string(input));
  useFileSystem(fs);
  openChannel("in.htm", 1, ChannelMode::Input);
  openChannel("out.htm", 2, ChannelMode::Output);
  Filtered f;
  // The nonzero start shows whether the clearing steps really run: a counter left alone would come
  // out 99 too high.
  lineFeedCount = returnCount = blankCount = 99;
  useFilterRules(FilterRules::safe);
  // Runs the steps up to and including clearReturns by hand. The break relies on filterSteps being
  // in ascending order of label number.
  for (const Step& step : filterSteps()) {
    if (step.label.number > FilterStep::clearReturns) break;
    step.body();
  }
  // Starts at the reading step, after the clearing above, and keeps the error the run ends with so
  // that it can be compared like the counters.
  f.error = errorOf([] { runFilterFrom(FilterStep::readByte); });
  // The rules are global, so compact is set again before anything else runs.
  useFilterRules(FilterRules::compact);
  f.blanks = blankCount;
  f.lineFeeds = lineFeedCount;
  f.returns = returnCount;
  while (testing::anyChannelOpen()) errorOf(closeAllChannels);
  f.output = fs.contents("/web/out.htm").value_or("<none>");
  return f;
}

// Cuts the input before the first Ctrl-Z, since the oracle is given only the data. With no Ctrl-Z,
// find returns npos and substr keeps everything. The two zeros after the blanks are part of the
// check: under these rules a dropped line break counts as a blank, and the line feed and return
// counters stay at zero.
Filtered byTheOracle(std::string_view input) {
  const testing::SafeRulesOutcome r = bySafeRules(input.substr(0, input.find('\x1a')));
  return {r.output, r.blanks, 0, 0, 0};
}

// The texts are std::string and not character pointers because some cases contain NULs. Such cases
// pass an explicit length, as a plain literal would end at its first NUL.
struct SafeCase {
  const char* what;
  std::string input;
  std::string output;
};

std::string repeated(std::string_view piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// Each row gives a description for the failure message, the input and the exact output. A new row
// is picked up by the oracle, engine and steps tests alike, so its output must hold for all three.
const std::vector<SafeCase>& safeCases() {
  // Two rows pin the edge of the NUL rule. 170 times "a  " is 510 bytes; with one more letter the
  // NUL is byte 512 and the page stays as it is. With "a " instead, the NUL is byte 513 and is
  // dropped like any blank: 517 bytes go in, 343 come out and 174 count as blanks.
  static const std::vector<SafeCase> cases = {
      // Text: a line break counts as a blank.
      {"a line break between words is one blank", "abc\r\ndef", "abc def"},
      {"a line feed alone", "abc\ndef", "abc def"},
      {"a carriage return alone", "abc\rdef", "abc def"},
      {"a line break and indentation", "a\r\n    b", "a b"},
      {"blank runs as in the tool's rules", "a \r\n  b", "a b"},
      {"a tab after a letter stays", "a\tb", "a\tb"},
      {"a tab after a blank goes", "a \tb", "a b"},
      {"a line break between tags", "<p>a</p>\r\n<p>b</p>", "<p>a</p> <p>b</p>"},
      {"a line break first", "\nx", " x"},
      {"a blank run that reaches the end of the data", "a \r\n\t ", "a "},
      {"a line break at the end of the data", "a\r\n", "a "},
      {"a Ctrl-Z ends the data", "a \x1a  b", "a "},
      {"the bytes 128 and up end a run", "a \x80 b", "a \x80 b"},
      // Tags, their attributes and quoted values.
      {"between attributes", "<a\r\n  href=x   id=y>", "<a href=x id=y>"},
      {"a line break after the name", "<PRE\nCLASS=x>", "<PRE CLASS=x>"},
      {"a double-quoted value", "<a title=\"x  \r\n y\">", "<a title=\"x  \r\n y\">"},
      {"a single-quoted value", "<a title='x  \n y'>", "<a title='x  \n y'>"},
      {"the other quote inside a value", "<a t=\"it's  \n\" u='say \"  \"'>",
       "<a t=\"it's  \n\" u='say \"  \"'>"},
      {"a > inside a quoted value", "<a t=\"a > b  c\">  d", "<a t=\"a > b  c\"> d"},
      {"an end tag", "</p\n  >", "</p >"},
      {"text <: a < b", "a < b  \n c", "a < b c"},
      {"a comment is text", "<!--  a\n  b  -->", "<!-- a b -->"},
      {"a doctype is text", "<!DOCTYPE\r\n html>", "<!DOCTYPE html>"},
      {"<? is text", "<?xml  v='1  2'?>", "<?xml v='1 2'?>"},
      {"a quote in text is text", "it's  \n a \"b  c\"", "it's a \"b c\""},
      {"</ before a non-letter is text", "a </ b  c> \"  d", "a </ b c> \" d"},
      {"< before a quote is text", "<\"  x\"", "<\" x\""},
      // Raw elements.
      {"a pre body", "<pre>a\r\n  b</pre>\r\n c", "<pre>a\r\n  b</pre> c"},
      {"a textarea body", "<textarea>a\n\n b</textarea>", "<textarea>a\n\n b</textarea>"},
      {"a script body", "<script>// a\nb()</script>", "<script>// a\nb()</script>"},
      {"a style body", "<style>\n a  { }\n</style>", "<style>\n a  { }\n</style>"},
      {"any letter case", "<PrE>a  \n</pRe>  b", "<PrE>a  \n</pRe> b"},
      {"an upper-case script", "<SCRIPT>a  \n</SCRIPT>", "<SCRIPT>a  \n</SCRIPT>"},
      {"attributes on the start tag", "<pre  class=\"x>\"\n>a  b</pre>",
       "<pre class=\"x>\" >a  b</pre>"},
      {"a self-closing slash", "<pre/>a  b</pre>", "<pre/>a  b</pre>"},
      {"an end tag that only begins like the name", "<pre>a  </prefix>  b</pre>  c",
       "<pre>a  </prefix>  b</pre> c"},
      {"a name that only begins like a raw one", "<prex>a  \n b</prex>", "<prex>a b</prex>"},
      {"a longer name", "<scripts>a  b", "<scripts>a b"},
      {"an end tag inside a script string", "<script>s = \"</scr\" + \"ipt>  \";\n</script>",
       "<script>s = \"</scr\" + \"ipt>  \";\n</script>"},
      {"an end tag of another raw element", "<pre>a  </script>  b</pre>",
       "<pre>a  </script>  b</pre>"},
      {"the end tag's name ended by each byte",
       "<pre> a</pre\t>  <pre> b</pre\n>  <pre> c</pre/>  x",
       "<pre> a</pre\t> <pre> b</pre > <pre> c</pre/> x"},
      {"an end tag with a blank run in it", "<pre> a</pre  \n  >  b", "<pre> a</pre > b"},
      {"a form feed ends the name", "<pre> a</pre\f>  b", "<pre> a</pre\f> b"},
      {"the end tag at the end of the data", "<pre>a  b</pre", "<pre>a  b</pre"},
      {"a second < before the end tag", "<pre> <</pre>  b", "<pre> <</pre> b"},
      {"an end tag of the raw element without its start", "</pre>  a  \n b", "</pre> a b"},
      {"a raw element never closed", "<pre>a  \n b  </pr", "<pre>a  \n b  </pr"},
      {"a raw element with a tab", "<pre>\t\ta \t</pre>", "<pre>\t\ta \t</pre>"},
      {"a Ctrl-Z inside a raw element ends the data", "<pre>a  \x1a  b</pre>", "<pre>a  "},
      {"a pre inside a quoted value is no tag", "<a t=\"<pre>\">  a", "<a t=\"<pre>\"> a"},
      {"a raw element inside a comment is one", "<!-- <pre> -->  a  \n</pre>",
       "<!-- <pre> -->  a  \n</pre>"},
      // Where the rules cannot tell, they keep bytes.
      {"an unclosed double quote", "<a t=\"x  \n y", "<a t=\"x  \n y"},
      {"an unclosed single quote", "<a t='x  \r\n", "<a t='x  \r\n"},
      {"an unclosed tag", "<a  b\n", "<a b "},
      // A NUL among the first 512 bytes.
      {"a UTF-16 page", std::string("<\0p\0>\0 \0 \0\r\0\n\0a\0", 16),
       std::string("<\0p\0>\0 \0 \0\r\0\n\0a\0", 16)},
      {"a NUL first", std::string("\0 \n  a", 6), std::string("\0 \n  a", 6)},
      {"a NUL in a blank run", std::string("a   \0 \n  b", 10), std::string("a   \0 \n  b", 10)},
      {"a NUL as the 512th byte", repeated("a  ", 170) + "a" + std::string(1, '\0') + " \n b",
       repeated("a  ", 170) + "a" + std::string(1, '\0') + " \n b"},
      {"a NUL as the 513th byte", repeated("a  ", 170) + "a " + std::string(1, '\0') + " \n b",
       repeated("a ", 170) + "a b"},
      {"a NUL after a Ctrl-Z", std::string("a  b\x1a\0", 6), "a b"},
  };
  return cases;
}

// The other tests take the oracle's word for what is right, so it is itself held to the table
// here. If this test fails, look at it before the others.
TEST(SafeRules, TheOracleGivesEachCaseOfTheTable) {
  for (const SafeCase& c : safeCases()) {
    EXPECT_EQ(byTheOracle(c.input).output, c.output) << c.what;
  }
}

TEST(SafeRules, TheEngineFollowsEachCaseWithEveryKernel) {
  for (const FilterKernel* kernel : everyKernel()) {
    for (const SafeCase& c : safeCases()) {
      SCOPED_TRACE(std::string(kernel->name) + ": " + c.what);
      const Filtered got = throughEngine(*kernel, c.input);
      EXPECT_EQ(got.output, c.output);
      EXPECT_EQ(got, byTheOracle(c.input)) << "the counters";
      // Each byte before the Ctrl-Z is either written or counted as a blank. "a \r\n  b" has 7
      // bytes and gives the 3 of "a b", so blanks must be 4.
      EXPECT_EQ(got.blanks, c.input.substr(0, c.input.find('\x1a')).size() - got.output.size());
    }
  }
}

TEST(SafeRules, TheStepsFollowEachCaseWithEveryKernelInUse) {
  for (const FilterKernel* kernel : everyKernel()) {
    ASSERT_TRUE(useFilterKernel(*kernel, offered()));
    for (const SafeCase& c : safeCases()) {
      SCOPED_TRACE(std::string(kernel->name) + ": " + c.what);
      Filtered expected = byTheOracle(c.input);
      // Input with no data before its end is where the steps and the engine part: the steps must
      // stop with error 62, an empty file and zero counters, while the engine simply gives
      // nothing.
      if (c.input.empty() || c.input[0] == '\x1a') expected = {"", 0, 0, 0, 62};
      EXPECT_EQ(throughSteps(c.input), expected);
    }
  }
  // Puts back the fastest kernel for this processor, as the loop leaves the last one it tried in
  // use for the whole process.
  wireFilter();
}

// A quoted value, a raw element's end tag, a NUL and a line break, each across the 512-byte
// blocks of both channels.
std::vector<std::string> boundaryMarkup() {
  // The lengths place the 512-byte edge inside a construct. After 505 letters, `<a t="x` fills
  // bytes 506 to 512, so the blanks in the quoted value open the next block. After 510 letters the
  // edge falls between `<p` and `re>`. After 511 letters it parts two line feeds, or makes a NUL
  // the last byte of the first block.
  const std::string a511(511, 'a'), a510(510, 'a'), a505(505, 'a');
  return {
      a505 + "<a t=\"x  \n\n  y\">  z",
      a510 + "<pre>  \n</pre>  b",
      a505 + "<pre>  </scr" + "ipt>" + repeated(" \n", 300) + "</PRE\n>  z",
      a511 + "\n\n  b",
      a511 + std::string(1, '\0') + "  \n b",
      a510 + " " + std::string(1, '\0') + "  \n b",
      repeated("<pre>a  </pre>\r\n", 100),
      repeated("x<script>  \"</scr\"  </script  >  ", 80),
  };
}

// The first 512 bytes of these pages are letters, so that the markup after them reaches the
// kernels in the pieces it is cut into.
TEST(SafeRules, EveryKernelMatchesTheOracleOnRandomMarkupCutAtEveryOffset) {
  std::mt19937 random(1821);
  std::vector<std::string> inputs = boundaryMarkup();
  for (int i = 0; i < 80; ++i) inputs.push_back(randomMarkup(random, 300));
  const std::string letters(512, 'w');
  for (const std::string& markup : inputs) {
    // With 512 letters in front, a NUL in the markup is byte 513 or later, so the NUL rule never
    // turns filtering off for the whole page.
    const std::string input = letters + markup;
    const Filtered expected = byTheOracle(input);
    for (const FilterKernel* kernel : everyKernel()) {
      // The first cut puts all the markup in the second piece and the last leaves that piece
      // empty. Markup of n bytes is therefore tried with n + 1 cuts for each kernel.
      for (std::size_t cut = letters.size(); cut <= input.size(); ++cut) {
        ASSERT_EQ(throughEngine(*kernel, input, {cut}), expected)
            << "kernel " << kernel->name << ", cut " << cut << ", input "
            << ::testing::PrintToString(markup);
      }
    }
  }
}

// The memory entry, with no NUL rule, from the markup's state where the first call left it.
TEST(SafeRules, TheMemoryEntryGoesOnWhereItStoodAtEveryOffset) {
  std::mt19937 random(2718);
  for (int i = 0; i < 120; ++i) {
    std::string markup = randomMarkup(random, 200);
    std::erase(markup, '\0');
    const std::string data = markup.substr(0, markup.find('\x1a'));
    const std::string letters(512, 'w');
    // The oracle gets the same 512 letters in front, which pass unchanged, so dropping 512 bytes
    // from its output leaves the part that belongs to the data.
    std::string expected = byTheOracle(letters + data).output.substr(letters.size());
    for (const FilterKernel* kernel : everyKernel()) {
      for (std::size_t cut = 0; cut <= data.size(); ++cut) {
        std::string out(data.size() + filterMemorySlack, '?');
        FilterCounts counts;
        // State and counters are new for each cut but shared by the two calls below. The state is
        // what tells the second call that it begins, say, inside a quoted value or a raw element.
        MarkupState state;
        std::size_t taken = 0;
        const std::string_view whole(data);
        std::size_t written = filterMarkupMemory(*kernel, whole.substr(0, cut), out.data(), counts,
                                                 state, true, taken);
        // The second call writes straight after the first one's output, over whatever the first
        // may have left beyond its returned length. One buffer of the data's size plus the slack
        // must therefore be enough for both.
        written += filterMarkupMemory(*kernel, whole.substr(cut), out.data() + written, counts,
                                      state, true, taken);
        out.resize(written);
        ASSERT_EQ(out, expected) << "kernel " << kernel->name << ", cut " << cut << ", input "
                                 << ::testing::PrintToString(data);
      }
    }
  }
}

// The last half of the pages are as most pages are, where whole chunks go the short way.
TEST(SafeRules, EveryKernelMatchesTheOracleOnLongMarkupInManyPieces) {
  std::mt19937 random(77);
  for (int i = 0; i < 80; ++i) {
    const std::string input = i < 40 ? randomMarkup(random, 6000) : randomPageMarkup(random, 6000);
    const Filtered expected = byTheOracle(input);
    std::vector<std::size_t> cuts;
    std::uniform_int_distribution<std::size_t> step(1, 300);
    // The cuts ascend and stay below the input's size, as throughEngine requires. Steps of 120,
    // 300 and 7 give cuts at 120, 420 and 427, so pieces also end inside the first 512 bytes.
    for (std::size_t at = step(random); at < input.size(); at += step(random)) cuts.push_back(at);
    for (const FilterKernel* kernel : everyKernel()) {
      ASSERT_EQ(throughEngine(*kernel, input, cuts), expected) << "kernel " << kernel->name;
    }
  }
}

TEST(SafeRules, TheStepsMatchTheOracleAcrossBlockBoundaries) {
  std::mt19937 random(5150);
  std::vector<std::string> inputs = boundaryMarkup();
  for (int i = 0; i < 30; ++i) inputs.push_back(randomMarkup(random, 2500));
  for (int i = 0; i < 30; ++i) inputs.push_back(randomPageMarkup(random, 2500));
  // Kernels form the outer loop, so each is selected once and then runs all the inputs. A refused
  // kernel ends the test, since the steps would otherwise run with the previous one under the
  // wrong name.
  for (const FilterKernel* kernel : everyKernel()) {
    ASSERT_TRUE(useFilterKernel(*kernel, offered()));
    for (const std::string& input : inputs) {
      Filtered expected = byTheOracle(input);
      if (input.empty() || input[0] == '\x1a') expected = {"", 0, 0, 0, 62};
      ASSERT_EQ(throughSteps(input), expected)
          << "kernel " << kernel->name << ", input " << ::testing::PrintToString(input);
    }
  }
  wireFilter();
}

// On the command line a Ctrl-Z is a byte like any other: kept after a letter, dropped in a
// blank run, and never the end.
TEST(SafeRules, WithoutTheCtrlZEndACtrlZIsAPlainByte) {
  for (const FilterKernel* kernel : everyKernel()) {
    SCOPED_TRACE(kernel->name);
    // The first Ctrl-Z follows a letter and stays. The blank after it stays as the one blank of
    // its run, and the Ctrl-Z, line feed and blank that follow are dropped. Inside the pre element
    // all bytes stay.
    EXPECT_EQ(throughEngine(*kernel, "a\x1a \x1a\n b<pre>\x1a  </pre>", {}, false).output,
              "a\x1a b<pre>\x1a  </pre>");
    // Each piece has 14 bytes and shrinks to 11, so 2800 bytes become 2200. The cut at 100 falls
    // while the engine still holds its first bytes, the one at 700 after it has let them go.
    const std::string long_ = repeated("<p>a \x1a  b</p>\n", 200);
    EXPECT_EQ(throughEngine(*kernel, long_, {100, 700}, false).output,
              repeated("<p>a b</p> ", 200));
  }
}

// The first bytes are held until 512 are seen: they come out with the call that brings the
// 512th, or with finishFilter when the data is shorter.
TEST(SafeRules, TheEngineHoldsTheFirstBytesUntilItCanDecide) {
  const FilterKernel& kernel = fastestFilterKernel(offered());
  FilterEngine engine = makeFilterEngine(FilterRules::safe, kernel, true);
  std::string out(2048, '?');
  std::size_t taken = 0;
  EXPECT_EQ(filterSpan(engine, std::string(300, 'a'), out.data(), taken), 0u);
  EXPECT_EQ(taken, 300u);
  // The second call brings the total to 600, so it writes the 300 held bytes and its own 300. A
  // caller's buffer must allow for this: one call can write more than it was given.
  EXPECT_EQ(filterSpan(engine, std::string(300, 'b'), out.data(), taken), 600u);
  // taken counts only the bytes of this call's input, not the held ones it releases.
  EXPECT_EQ(taken, 300u);
  FilterEngine shortPage = makeFilterEngine(FilterRules::safe, kernel, true);
  EXPECT_EQ(filterSpan(shortPage, "a  \n b", out.data(), taken), 0u);
  // Six bytes were held, and only now is it certain that no NUL is among the first 512. They are
  // filtered here, so 3 bytes come out and 3 are counted as blanks.
  EXPECT_EQ(finishFilter(shortPage, out.data()), 3u);
  EXPECT_EQ(out.substr(0, 3), "a b");
  EXPECT_EQ(shortPage.counts.blanks, 3u);
}

// Several engines at once in one process: each keeps its own state.
TEST(SafeRules, EnginesInterleavedKeepTheirOwnState) {
  const FilterKernel& kernel = fastestFilterKernel(offered());
  // The pages need opposite treatment at the same offsets: the first is inside a pre element and
  // keeps its blanks, the second is text and loses them. Any state shared between the engines
  // would spoil one of the outputs.
  const std::string pages[] = {"<pre>" + repeated("a  \n", 300) + "</pre>  x",
                               repeated("b  \n", 300) + "<a t=\"  \">  y"};
  FilterEngine engines[] = {makeFilterEngine(FilterRules::safe, kernel, true),
                            makeFilterEngine(FilterRules::safe, kernel, true)};
  std::string outs[2];
  // The pages have 1214 and 1213 bytes, so 1400 is enough to reach the end of both.
  for (std::size_t at = 0; at < 1400; at += 50) {
    for (int k = 0; k < 2; ++k) {
      const std::string_view page(pages[k]);
      // substr throws when its start lies beyond the end, as it would at offset 1250.
      if (at >= page.size()) continue;
      // The slack must also have room for held bytes: the call at offset 500 brings the 512th byte
      // and may write up to 550 bytes for the 50 it takes.
      std::string out(50 + filterEngineSlack, '?');
      std::size_t taken = 0;
      out.resize(filterSpan(engines[k], page.substr(at, 50), out.data(), taken));
      outs[k] += out;
    }
  }
  for (int k = 0; k < 2; ++k) {
    // finishFilter takes no input, so a buffer of the slack alone has to be enough for whatever is
    // still held.
    std::string out(filterEngineSlack, '?');
    out.resize(finishFilter(engines[k], out.data()));
    EXPECT_EQ(outs[k] + out, bySafeRules(pages[k]).output);
  }
}

}  // namespace
}  // namespace quill
