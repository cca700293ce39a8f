// File names: the canonical form (drive, directory, eight-plus-three components) and how a
// canonical name finds its file on the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "errors/text.h"

namespace quill {

inline constexpr std::size_t maxCanonicalLength = 128;

struct CanonicalName {
  Text name;              // e.g. "C:\WEB\PAGE.HTM"; at most 128 bytes (c_str() adds the zero byte)
  bool wildcard = false;  // the last component holds "*" or "?"
  Text spelling;          // `name` with the letter case as typed (same length, same cuts)
};

// Brings a typed name to its canonical form, asking the installed file system for the current
// drive and directory. Raises 64 for a refused name, 68 for a relative name on a drive whose
// current directory the host cannot report.
CanonicalName canonicalName(std::string_view typed);

// The canonical 8.3 form of one host entry name ("index.html" gives "INDEX.HTM"); nullopt when
// the name has none (a leading dot, a forbidden byte, two extension dots).
std::optional<Text> componentForm(std::string_view entryName);

// The host path that a canonical name denotes. Each component finds the directory entry whose
// name is the typed spelling, else equals it ignoring letter case, else has it as 8.3 form (the
// first in byte order on each rung); a component that finds nothing keeps its typed spelling,
// which is the name a created file gets. Raises 68 for a drive the host does not have.
std::string hostPathOf(const CanonicalName& canonical);

}  // namespace quill
