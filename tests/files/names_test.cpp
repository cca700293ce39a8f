#include "files/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "files/channels.h"
#include "support/fake_file_system.h"
#include "support/raised_error.h"

namespace quill {
namespace {

using testing::errorOf;
using testing::FakeFileSystem;
using testing::HostCall;
using testing::HostOperation;

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override { useFileSystem(fs); }
  FakeFileSystem fs;  // drive C: at "/", working directory "/web"
};

struct NameCase {
  std::string typed;
  std::string canonical;
  bool wildcard = false;
};

TEST_F(NamesTest, BringsNamesToTheirCanonicalForm) {
  const NameCase cases[] = {
      {"page.htm", "C:\\WEB\\PAGE.HTM"},
      {"PAGE.HTM", "C:\\WEB\\PAGE.HTM"},
      {".\\page.htm", "C:\\WEB\\PAGE.HTM"},
      {"c:page.htm", "C:\\WEB\\PAGE.HTM"},
      {"c:\\web\\page.htm", "C:\\WEB\\PAGE.HTM"},
      {"index.html", "C:\\WEB\\INDEX.HTM"},
      {"abcdefghijk", "C:\\WEB\\ABCDEFGH.IJK"},
      {"abcdefghijklm", "C:\\WEB\\ABCDEFGH.IJK"},
      {"abcdefgh.htm", "C:\\WEB\\ABCDEFGH.HTM"},
      {"page.htm ", "C:\\WEB\\PAGE.HTM"},
      {"   ", "C:\\WEB\\   "},
      {"x.", "C:\\WEB\\X."},
      {"..\\a.htm", "C:\\A.HTM"},
      {"sub\\..\\x", "C:\\WEB\\X"},
      {"a\\b\\..\\..\\c", "C:\\WEB\\C"},
      {"a/./b", "C:\\WEB\\A/B"},
      {"C:/WEB/PAGE.HTM", "C:/WEB/PAGE.HTM"},
      {"a/b\\c", "C:\\WEB\\A/B\\C"},
      {"\\top.htm", "C:\\TOP.HTM"},
      {"d:\\x.htm", "D:\\X.HTM"},
      {"c:", "C:\\WEB\\"},
      {".", "C:\\WEB\\"},
      {"..", "C:\\"},
      {"a\\.", "C:\\WEB\\A\\"},
      {"caf\xc3\xa9.htm", "C:\\WEB\\CAF\xc3\xa9.HTM"},
      {"*.htm", "C:\\WEB\\*.HTM", true},
      {"a?c", "C:\\WEB\\A?C", true},
      {"*\\a.htm", "C:\\WEB\\*\\A.HTM", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.typed);
    CanonicalName result = canonicalName(fs, c.typed);
    EXPECT_EQ(result.name, c.canonical);
    EXPECT_EQ(result.wildcard, c.wildcard);
    ASSERT_EQ(result.spelling.size(), result.name.size());
  }
}

TEST_F(NamesTest, KeepsTheTypedLetterCaseInTheSpelling) {
  EXPECT_EQ(canonicalName(fs, "Index.Html").spelling, "C:\\web\\Index.Htm");
  EXPECT_EQ(canonicalName(fs, "LongerNamex").spelling, "C:\\web\\LongerNa.mex");
}

TEST_F(NamesTest, RefusesBadNamesWith64) {
  const std::string refused[] = {
      "abcdefghi.htm", "homepage1.htm", "c:\\..", ".profile", "...",  "a.b.c",
      "..\\..\\x",     "a\\...\\b",     "..\\.x", "x\\.a",    "x..y",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(errorOf([&] { canonicalName(fs, name); }), 64);
  }
}

TEST_F(NamesTest, RefusesEveryForbiddenByte) {
  std::string forbidden = "\"+,:;<=>[]|";
  for (int code = 1; code < 0x20; ++code) forbidden += static_cast<char>(code);
  forbidden += '\0';
  for (char c : forbidden) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    EXPECT_EQ(errorOf([&] { canonicalName(fs, std::string("xy") + c + "z"); }), 64);
  }
  EXPECT_EQ(errorOf([&] { canonicalName(fs, "scrn:"); }), 64);
  EXPECT_EQ(errorOf([&] { canonicalName(fs, "!#$%&'()-@^_`{}~"); }), 0);
}

TEST_F(NamesTest, PlacesADotAnywhereByTheNamePartAndExtensionRules) {
  const std::string letters = "abcdefghijk";
  for (std::size_t at = 0; at <= letters.size(); ++at) {
    std::string typed = letters.substr(0, at) + "." + letters.substr(at);
    SCOPED_TRACE(typed);
    if (at == 0 || at > 8) {
      // A leading dot, or a second extension dot after the ninth character began one.
      EXPECT_EQ(errorOf([&] { canonicalName(fs, typed); }), 64);
      continue;
    }
    std::string upper = "ABCDEFGHIJK";
    EXPECT_EQ(canonicalName(fs, typed).name,
              "C:\\WEB\\" + upper.substr(0, at) + "." + upper.substr(at, 3));
  }
}

TEST_F(NamesTest, LimitsTheCanonicalNameTo128Bytes) {
  // "C:\WEB\" is 7 bytes; each "a\" adds 2.
  std::string path;
  for (int i = 0; i < 60; ++i) path += "a\\";
  EXPECT_EQ(canonicalName(fs, path + "b").name.size(), 128u);
  EXPECT_EQ(errorOf([&] { canonicalName(fs, path + "bc"); }), 64);
  // The dot placed in front of a ninth character counts too.
  std::string nearly;
  for (int i = 0; i < 56; ++i) nearly += "a\\";
  EXPECT_EQ(canonicalName(fs, nearly + "abcdefgh").name.size(), 127u);
  EXPECT_EQ(errorOf([&] { canonicalName(fs, nearly + "abcdefghi"); }), 64);
  // Dropped extension characters never make a name too long.
  EXPECT_EQ(canonicalName(fs, nearly + "ab.cde" + std::string(200, 'x')).name.size(), 125u);
}

TEST_F(NamesTest, RaisesDeviceUnavailableWithoutACurrentDirectory) {
  EXPECT_EQ(errorOf([&] { canonicalName(fs, "d:page.htm"); }), 68);
  fs.currentDirectory.reset();
  forgetWorkingDirectory();
  EXPECT_EQ(errorOf([&] { canonicalName(fs, "page.htm"); }), 68);
  EXPECT_EQ(canonicalName(fs, "\\page.htm").name, "C:\\PAGE.HTM");
}

TEST_F(NamesTest, WritesTheWorkingDirectoryInUpperCaseWithBackslashes) {
  fs.currentDirectory = "/home/Web Pages";
  forgetWorkingDirectory();
  EXPECT_EQ(canonicalName(fs, "p.htm").name, "C:\\HOME\\WEB PAGES\\P.HTM");
  EXPECT_EQ(canonicalName(fs, "p.htm").spelling, "C:\\home\\Web Pages\\p.htm");
  fs.currentDirectory = "/";
  forgetWorkingDirectory();
  EXPECT_EQ(canonicalName(fs, "p.htm").name, "C:\\P.HTM");
  EXPECT_EQ(errorOf([&] { canonicalName(fs, ".."); }), 64) << "the root has no component to remove";
}

TEST_F(NamesTest, GivesTheEightThreeFormOfAnEntry) {
  EXPECT_EQ(componentForm("index.html"), "INDEX.HTM");
  EXPECT_EQ(componentForm("Makefile"), "MAKEFILE");
  EXPECT_EQ(componentForm("quillwand-tests"), "QUILLWAN.D-T");
  EXPECT_EQ(componentForm(".profile"), std::nullopt);
  EXPECT_EQ(componentForm("a+b"), std::nullopt);
  EXPECT_EQ(componentForm("archive.tar.gz"), std::nullopt);
}

struct LookupCase {
  std::string typed;
  std::string hostPath;
};

// The rungs of the lookup, in their order: the bytes typed before any cut, the same ignoring
// letter case, the typed spelling, the component ignoring letter case (on both case rungs the
// first in byte order), and the 8.3 form of exactly one entry.
TEST_F(NamesTest, FindsHostEntriesRungByRung) {
  fs.addFile("/web/Page.htm", "");
  fs.addFile("/web/PAGE.HTM", "");
  fs.addFile("/web/page.htm", "");
  fs.addFile("/web/index.html", "");
  fs.addFile("/web/notes.html", "");
  fs.addFile("/web/NOTES.htm", "");
  fs.addFile("/web/summary.html", "");
  fs.addFile("/web/summary.htmx", "");
  fs.addFile("/web/longername", "");
  fs.addFile("/web/LONGERNA.ME", "");
  fs.addDirectory("/web/Sub Dir");
  fs.addFile("/web/Sub Dir/deep.txt", "");
  for (const char* year : {"/web/websites2024", "/web/websites2025"}) {
    fs.addDirectory(year);
    fs.addFile(std::string(year) + "/index.html", "");
  }
  fs.addFile("/web/websites2024/min.htm", "");
  const LookupCase cases[] = {
      // The exact spelling: the name as typed, before the 8.3 cuts.
      {"websites2025\\index.html", "/web/websites2025/index.html"},
      {"websites2025/min.htm", "/web/websites2025/min.htm"},  // created beside the 2025 index
      {"websites2024\\min.htm", "/web/websites2024/min.htm"},
      {"notes.html", "/web/notes.html"},  // before NOTES.htm, which matches on the case rung
      {"summary.html", "/web/summary.html"},
      // The bytes typed before any cut, letter case ignored: before the typed spelling.
      {"WEBSITES2025\\INDEX.HTML", "/web/websites2025/index.html"},
      {"WEBSITES2025\\index.html", "/web/websites2025/index.html"},
      {"Websites2024\\MIN.HTM", "/web/websites2024/min.htm"},
      {"NOTES.HTML", "/web/notes.html"},  // not NOTES.htm, the typed spelling's match
      {"SUMMARY.HTMX", "/web/summary.htmx"},
      {"LONGERNAME", "/web/longername"},  // not LONGERNA.ME, the typed spelling
      // The typed spelling: after the cuts, letter case kept.
      {"Page.htm", "/web/Page.htm"},
      {"page.htm", "/web/page.htm"},
      {"PAGE.HTM", "/web/PAGE.HTM"},
      {"C:/WEB/PAGE.HTM", "/web/PAGE.HTM"},
      {"Small.htm", "/web/Small.htm"},  // new files take the typed spelling
      {"Report.html", "/web/Report.htm"},
      // Letter case ignored: the first of three in byte order.
      {"pAGE.htm", "/web/PAGE.HTM"},
      {"notes.HTMX", "/web/NOTES.htm"},
      {"sub dir\\DEEP.TXT", "/web/Sub Dir/deep.txt"},
      // The 8.3 form of a single entry.
      {"index.htm", "/web/index.html"},
      {"INDEX.HTML", "/web/index.html"},
      // An 8.3 form that two entries share, neither typed exactly: it finds neither, and keeps
      // its typed spelling, under which a missing directory or file is reported.
      {"summary.htm", "/web/summary.htm"},
      {"SUMMARY.HTMZ", "/web/SUMMARY.HTM"},
      {"websites.202\\index.html", "/web/websites.202/index.htm"},
      {"WEBSITES2026\\index.html", "/web/WEBSITES.202/index.htm"},
      // What no rung finds keeps the typed spelling, and so does everything after it.
      {"nodir\\x.htm", "/web/nodir/x.htm"},
      {"\\", "/"},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(hostPathOf(fs, canonicalName(fs, c.typed)), c.hostPath);
  }
}

// Several entries equal to the bytes typed ignoring letter case, none typed exactly: the first
// in byte order.
TEST_F(NamesTest, TakesTheFirstInByteOrderOfEntriesEqualToTheTypedIgnoringCase) {
  for (const char* site : {"/web/websites2024", "/web/websites2025", "/web/Websites2025"}) {
    fs.addDirectory(site);
    fs.addFile(std::string(site) + "/index.html", "");
  }
  EXPECT_EQ(hostPathOf(fs, canonicalName(fs, "WEBSITES2025\\INDEX.HTML")),
            "/web/Websites2025/index.html");
  EXPECT_EQ(hostPathOf(fs, canonicalName(fs, "websites2025\\INDEX.HTML")),
            "/web/websites2025/index.html");
  EXPECT_EQ(hostPathOf(fs, canonicalName(fs, "WEBSITES2024\\INDEX.HTML")),
            "/web/websites2024/index.html");
}

struct LongNameCase {
  std::string typed;
  std::string canonical;
  std::string hostPath;
};

// A component that only the extension-dot rules refuse stands for the entry named by the bytes
// typed for it (exactly, or ignoring letter case), in the directories on the way as well.
TEST_F(NamesTest, KeepsALongNameWholeWhereTheHostHasThatEntry) {
  fs.addFile("/web/portfolio.html", "");
  fs.addFile("/web/report2025.html", "");
  fs.addFile("/web/index.min.html", "");
  fs.addFile("/web/Mixed.Case.Html", "");
  fs.addFile("/web/abcdefghi.htm.", "");
  fs.addDirectory("/web/my.site.v2");
  fs.addFile("/web/my.site.v2/page.htm", "");
  fs.addFile("/web/my.site.v2/index.min.html", "");
  fs.addDirectory("/docs.d.old");
  fs.addFile("/docs.d.old/a.b.c", "");
  const LongNameCase cases[] = {
      {"portfolio.html", "C:\\WEB\\PORTFOLIO.HTML", "/web/portfolio.html"},
      {"report2025.html", "C:\\WEB\\REPORT2025.HTML", "/web/report2025.html"},
      {"index.min.html", "C:\\WEB\\INDEX.MIN.HTML", "/web/index.min.html"},
      {"INDEX.MIN.HTML", "C:\\WEB\\INDEX.MIN.HTML", "/web/index.min.html"},
      {"mixed.case.html", "C:\\WEB\\MIXED.CASE.HTML", "/web/Mixed.Case.Html"},
      {"abcdefghi.htm.", "C:\\WEB\\ABCDEFGHI.HTM.", "/web/abcdefghi.htm."},
      {"c:\\web\\portfolio.html", "C:\\WEB\\PORTFOLIO.HTML", "/web/portfolio.html"},
      {"..\\web\\report2025.html", "C:\\WEB\\REPORT2025.HTML", "/web/report2025.html"},
      {"my.site.v2\\page.htm", "C:\\WEB\\MY.SITE.V2\\PAGE.HTM", "/web/my.site.v2/page.htm"},
      {"MY.SITE.V2/index.min.html", "C:\\WEB\\MY.SITE.V2/INDEX.MIN.HTML",
       "/web/my.site.v2/index.min.html"},
      {"my.site.v2\\..\\portfolio.html", "C:\\WEB\\PORTFOLIO.HTML", "/web/portfolio.html"},
      {"my.site.v2\\new.htm", "C:\\WEB\\MY.SITE.V2\\NEW.HTM", "/web/my.site.v2/new.htm"},
      {"\\docs.d.old\\A.B.C", "C:\\DOCS.D.OLD\\A.B.C", "/docs.d.old/a.b.c"},
  };
  for (const LongNameCase& c : cases) {
    SCOPED_TRACE(c.typed);
    CanonicalName result = canonicalName(fs, c.typed);
    EXPECT_EQ(result.name, c.canonical);
    EXPECT_FALSE(result.wildcard);
    EXPECT_EQ(result.spelling.size(), result.name.size());
    EXPECT_EQ(hostPathOf(fs, result), c.hostPath);
    EXPECT_EQ(canonicalName(fs, result.name).name, result.name) << "the canonical name again";
  }
}

// Every other 64 stands whatever exists: a long name the host does not have (also in a missing
// or long-named missing directory), a leading dot, a forbidden byte, a name past 128 bytes.
TEST_F(NamesTest, RefusesALongNameTheHostDoesNotHave) {
  fs.addFile("/web/.htaccess", "");
  fs.addFile("/web/.profile.old", "");
  fs.addFile("/web/odd.name;x", "");
  fs.addFile("/web/odd.name.x;y", "");
  fs.addFile("/web/index.min.html", "");
  fs.addFile("/web/page.htm", "");
  fs.addDirectory("/web/my.site.v2");
  std::string longest = "x.y." + std::string(117, 'z');  // "C:\WEB\" and it: 128 bytes
  fs.addFile("/web/" + longest, "");
  fs.addFile("/web/" + longest + "z", "");
  EXPECT_EQ(canonicalName(fs, longest).name.size(), 128u);
  const std::string refused[] = {
      "abcdefghi.htm",
      "homepage1.htm",
      "portfolio.htm",
      "new.min.html",
      "index.min.htm",
      "index.min.html.bak",
      "page.htm.",
      ".htaccess",
      ".profile.old",
      "odd.name;x",
      "odd.name.x;y",
      "nodir\\index.min.html",
      "my.site.v3\\page.htm",
      "page.htm\\index.min.html",
      "index.min.html\\..\\x.y.z",
      "d:\\index.min.html",
      longest + "z",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(errorOf([&] { canonicalName(fs, name); }), 64);
  }
}

// Where the directory cannot be listed, only an entry named exactly as typed is found.
TEST_F(NamesTest, FindsALongNameTypedExactlyInADirectoryThatCannotBeListed) {
  fs.addFile("/web/portfolio.html", "");
  fs.failAlways(HostOperation::listDirectory, HostCause::accessRefused);
  EXPECT_EQ(hostPathOf(fs, canonicalName(fs, "portfolio.html")), "/web/portfolio.html");
  EXPECT_EQ(errorOf([&] { canonicalName(fs, "PORTFOLIO.HTML"); }), 64);
}

TEST_F(NamesTest, KeepsEachComponentAsTypedBeforeTheCuts) {
  struct TypedCase {
    std::string typed;
    std::vector<std::string> components;
  };
  const TypedCase cases[] = {
      {"websites2025\\index.html", {"web", "websites2025", "index.html"}},
      {"\\a\\b", {"a", "b"}},
      {"c:/Long Name/x", {"Long Name", "x"}},
      {"a\\.\\b", {"web", "a", "b"}},
      {"a\\..\\b", {"web", "b"}},
      {"..\\top.html", {"top.html"}},
      {"a\\.", {"web", "a", ""}},
      {"a\\..", {"web", ""}},
      {".", {"web", ""}},
      {"\\", {""}},
      {"c:", {"web", ""}},
      {"a\\\\b", {"web", "a", "", "b"}},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(canonicalName(fs, c.typed).typedComponents, c.components);
  }
  // The tool never changes its working directory; this host does, and is asked afresh.
  fs.currentDirectory = "/home/Web Pages";
  forgetWorkingDirectory();
  EXPECT_EQ(canonicalName(fs, "p.html").typedComponents,
            (std::vector<std::string>{"home", "Web Pages", "p.html"}));
  fs.currentDirectory = "/odd\\name";  // a backslash separates in the canonical name
  forgetWorkingDirectory();
  EXPECT_EQ(canonicalName(fs, "p.html").name, "C:\\ODD\\NAME\\P.HTM");
  EXPECT_EQ(canonicalName(fs, "p.html").typedComponents,
            (std::vector<std::string>{"odd", "name", "p.html"}));
}

TEST_F(NamesTest, FoldsOnlyAsciiLettersWhenLookingUp) {
  fs.addFile("/web/\xe9t\xe9.htm", "");
  fs.addFile("/web/\xc9T\xc9.HTM", "");
  EXPECT_EQ(hostPathOf(fs, canonicalName(fs, "\xe9T\xe9.htm")), "/web/\xe9t\xe9.htm");
  EXPECT_EQ(hostPathOf(fs, canonicalName(fs, "\xc9t\xc9.htm")), "/web/\xc9T\xc9.HTM");
}

TEST_F(NamesTest, FallsBackToTheSpellingWhenADirectoryCannotBeListed) {
  fs.addFile("/web/INDEX.HTM", "");
  fs.failAlways(testing::HostOperation::listDirectory, HostCause::accessRefused);
  EXPECT_EQ(hostPathOf(fs, canonicalName(fs, "index.htm")), "/web/index.htm");
  EXPECT_EQ(hostPathOf(fs, canonicalName(fs, "INDEX.HTM")), "/web/INDEX.HTM");
}

TEST_F(NamesTest, RaisesDeviceUnavailableForADriveTheHostDoesNotHave) {
  EXPECT_EQ(errorOf([&] { hostPathOf(fs, canonicalName(fs, "d:\\x.htm")); }), 68);
  fs.drives['D'] = "/mnt/d";
  fs.addDirectory("/mnt");
  fs.addDirectory("/mnt/d");
  EXPECT_EQ(hostPathOf(fs, canonicalName(fs, "d:x.htm")), "/mnt/d/x.htm");
}

// The working directory is asked of the host once, and the directories on its way are not looked
// up again for each name: the names of a run find the same place, also one that leaves it.
TEST_F(NamesTest, AsksForTheWorkingDirectoryOnceAndStartsItsNamesFromIt) {
  fs.addDirectory("/web/Long Directory Name");
  fs.currentDirectory = "/web/Long Directory Name";
  fs.addDirectory("/web/LONGDI~1");  // another entry with the same 8.3 form
  forgetWorkingDirectory();
  fs.log.clear();
  EXPECT_EQ(hostPathOf(fs, canonicalName(fs, "in.htm")), "/web/Long Directory Name/in.htm");
  EXPECT_EQ(hostPathOf(fs, canonicalName(fs, "out.htm")), "/web/Long Directory Name/out.htm");
  EXPECT_EQ(hostPathOf(fs, canonicalName(fs, "..\\up.htm")), "/web/up.htm");
  auto calls = [&](HostOperation operation, const std::string& path = "") {
    return std::count_if(fs.log.begin(), fs.log.end(), [&](const HostCall& call) {
      return call.operation == operation && (path.empty() || call.path == path);
    });
  };
  EXPECT_EQ(calls(HostOperation::workingDirectory), 1);
  EXPECT_EQ(calls(HostOperation::entryExists, "/web"), 1) << "only for the name that leaves it";
  EXPECT_EQ(calls(HostOperation::entryExists, "/web/Long Directory Name"), 0);
}

}  // namespace
}  // namespace quill
