// canonicalName over any typed name and a few current directories, on a host that also holds a
// few long names. Oracle: a result is at most 128 bytes, has no lower-case letter, is a drive, a
// colon and valid 8.3 components or long names the host holds, keeps the typed spelling in
// `spelling`, flags wildcards of its last component only, and gives itself again when
// canonicalised again; a refusal is 64, or 68 exactly when a relative name needs a current
// directory the host cannot report.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "errors/errors.h"
#include "files/channels.h"
#include "files/names.h"
#include "fuzz/fuzz_target.h"
#include "support/fake_file_system.h"

namespace quill::fuzz {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
char upper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

bool isForbidden(unsigned char c) {
  return c < 0x20 ||
         std::string_view("\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

// One component of a canonical name: empty (a doubled or final separator), or a name part of 1
// to 8 bytes with an optional dot and extension of at most 3, no forbidden byte.
std::optional<std::string> componentFault(std::string_view component) {
  if (component.empty()) return std::nullopt;
  std::size_t dot = component.find('.');
  std::string_view namePart = component.substr(0, dot);
  if (namePart.empty()) return "a component begins with a dot";
  if (namePart.size() > 8) return "a name part longer than 8";
  if (dot != std::string_view::npos) {
    std::string_view extension = component.substr(dot + 1);
    if (extension.find('.') != std::string_view::npos) return "two dots in a component";
    if (extension.size() > 3) return "an extension longer than 3";
  }
  for (unsigned char c : component)
    if (isForbidden(c)) return "a forbidden byte in a component";
  return std::nullopt;
}

// Long names of the host's entries (in "/web" and in "/web/my.site.v2"), upper-cased: the only
// components beyond 8.3 that a canonical name may hold.
constexpr std::string_view longNames[] = {"INDEX.MIN.HTML", "MY.SITE.V2", "PORTFOLIO.HTML"};

bool isLongName(std::string_view component) {
  return std::find(std::begin(longNames), std::end(longNames), component) != std::end(longNames);
}

std::string lastComponent(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  std::size_t separator = name.find_last_of("\\/");
  return std::string(name.substr(separator + 1));
}

void checkCanonical(const CanonicalName& canonical, std::string_view typed) {
  const std::string& name = canonical.name;
  std::string context = " typed " + printable(typed) + " gave " + printable(name);
  FUZZ_REQUIRE(name.size() <= maxCanonicalLength, "too long:" + context);
  FUZZ_REQUIRE(name.size() >= 3 && name[1] == ':' && isSeparator(name[2]),
               "no drive, colon and separator:" + context);
  for (char c : name) FUZZ_REQUIRE(!isLower(c), "a lower-case letter:" + context);
  std::size_t start = 3;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    std::string_view component = std::string_view(name).substr(start, end - start);
    std::optional<std::string> fault =
        isLongName(component) ? std::nullopt : componentFault(component);
    FUZZ_REQUIRE(!fault, (fault ? *fault : std::string()) + ":" + context);
    start = end + 1;
  }
  // A wildcard byte sets the flag even when it is cut as a fourth extension byte; the flag
  // belongs to the last typed component, which "." and ".." leave out of the name.
  bool typedWild = lastComponent(typed).find_first_of("*?") != std::string::npos;
  bool nameWild = lastComponent(name).find_first_of("*?") != std::string::npos;
  std::string typedLast = lastComponent(typed);
  bool lastKept = typedLast != "." && typedLast != "..";
  FUZZ_REQUIRE(!canonical.wildcard || typedWild,
               "wildcard flag without a wildcard in the last component:" + context);
  FUZZ_REQUIRE(canonical.wildcard || !nameWild || !lastKept,
               "a wildcard in the last component not flagged:" + context);
  FUZZ_REQUIRE(canonical.spelling.size() == name.size(), "spelling of another length:" + context);
  std::string spellingUpper;
  for (char c : canonical.spelling) spellingUpper += upper(c);
  FUZZ_REQUIRE(spellingUpper == name, "spelling is not the name as typed:" + context +
                                          " spelling " + printable(canonical.spelling));
}

// Whether the typed name needs a current directory the host does not have: a relative path on
// a drive other than C, or on C while the working directory cannot be read.
bool needsMissingDirectory(std::string_view typed, bool workingDirectoryKnown) {
  char drive = 'C';
  std::string_view path = typed;
  if (typed.size() >= 2 && typed[1] == ':') {
    drive = upper(typed[0]);
    path = typed.substr(2);
  }
  bool relative = path.empty() || !isSeparator(path[0]);
  return relative && (drive != 'C' || !workingDirectoryKnown);
}

}  // namespace

void canonicalNameTarget(Bytes input) {
  FuzzInput in{input};
  testing::FakeFileSystem host;
  // Current directories whose own components are canonical, and one the host cannot report.
  static const std::optional<std::string> directories[] = {"/web", "/", "/A/B.C/LONGNAME.EXT",
                                                           "/web/x.y/12345678/z", std::nullopt};
  const std::optional<std::string>& directory = directories[in.byte() % std::size(directories)];
  host.currentDirectory = directory;
  host.addFile("/web/index.min.html", "");
  host.addDirectory("/web/my.site.v2");
  host.addFile("/web/my.site.v2/Portfolio.html", "");
  useFileSystem(host);

  std::string typed(in.rest());
  bool expect68 = needsMissingDirectory(typed, directory.has_value());
  try {
    CanonicalName canonical = canonicalName(host, typed);
    FUZZ_REQUIRE(!expect68,
                 "a relative name without a current directory was accepted: " + printable(typed));
    checkCanonical(canonical, typed);
    try {
      CanonicalName again = canonicalName(host, canonical.name);
      bool nameWild = lastComponent(canonical.name).find_first_of("*?") != std::string::npos;
      FUZZ_REQUIRE(
          again.name == canonical.name && again.wildcard == nameWild,
          "canonicalising " + printable(canonical.name) + " gave " + printable(again.name));
    } catch (const RunTimeError& error) {
      FUZZ_REQUIRE(false, "canonicalising " + printable(canonical.name) + " raised " +
                              std::to_string(error.number));
    }
  } catch (const RunTimeError& error) {
    int expected = expect68 ? 68 : 64;
    FUZZ_REQUIRE(error.number == expected, printable(typed) + " raised " +
                                               std::to_string(error.number) + ", expected " +
                                               std::to_string(expected));
  }
}

}  // namespace quill::fuzz

QUILL_FUZZ_ENTRY(quill::fuzz::canonicalNameTarget)
