// Equal names beside a neighbour that one rung of the name lookup would take for the typed name
// once the input has gone to its "old" name: the result must land where the input was, and the
// neighbour keep its bytes. Shared by the channel tests over the double and over POSIX, and by
// the runs of the built tool.
#pragma once

#include <ostream>
#include <string>

namespace quill::testing {

struct EqualNamesCase {
  const char* rung;       // the rung of the lookup that finds the neighbour
  std::string typed;      // typed as both names; also the input's host name
  std::string oldName;    // the name the main line renames it to: its last three bytes "old"
  std::string renamedAs;  // the host entry the rename makes
  std::string neighbour;  // an entry beside the input that the rung finds for `typed`
};

inline const EqualNamesCase equalNamesCases[] = {
    {"TypedBytesIgnoringCase", "index.html", "index.hold", "index.hol", "INDEX.HTML"},
    {"TypedSpelling", "index.html", "index.hold", "index.hol", "index.htm"},
    {"ComponentIgnoringCase", "page.htm", "page.old", "page.old", "Page.htm"},
    {"CutComponentIgnoringCase", "index.html", "index.hold", "index.hol", "INDEX.HTM"},
    {"EightThreeForm", "websites2025", "websites2old", "websites.2ol", "websites2024"},
};

inline void PrintTo(const EqualNamesCase& c, std::ostream* out) { *out << c.rung; }

// What the input and the neighbour hold, and what the filter makes of the input.
inline const std::string equalNamesInput = "<p>a  b</p>\r\n<p>c</p>\r\n";
inline const std::string equalNamesResult = "<p>a b</p><p>c</p>";
inline const std::string neighbourBytes = "the neighbour's own bytes";

}  // namespace quill::testing
