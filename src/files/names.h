// File names: the canonical form (drive, directory, eight-plus-three components) and how a
// canonical name finds its file on the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"
#include "values/text.h"

namespace quill {

inline constexpr std::size_t maxCanonicalLength = 128;

struct CanonicalName {
  Text name;              // e.g. "C:\WEB\PAGE.HTM"; at most 128 bytes (c_str() adds the zero byte)
  bool wildcard = false;  // the last component holds "*" or "?"
  Text spelling;          // `name` with the letter case as typed (same length, same cuts)
  // The bytes of each component of `name` after the drive's separator, before any cut: what was
  // typed, or the host's own name of a working-directory component. One entry per component,
  // empty ones included ("C:\WEB\" has "web" and "").
  std::vector<std::string> typedComponents;
};

// Brings a typed name to its canonical form, asking `host` for the current
// drive and directory. A component that only its extension dots keep from being an 8.3 name
// (index.min.html, portfolio.html) is kept whole, upper-cased, where the directory the name so
// far denotes holds an entry of exactly those bytes, or of those bytes ignoring ASCII letter
// case. Raises 64 for a refused name, 68 for a relative name on a drive whose current directory
// the host cannot report.
CanonicalName canonicalName(FileSystem& host, std::string_view typed);

// Makes the next name ask the host for its working directory again (the channels install a new
// file system); within a run it is asked once.
void forgetWorkingDirectory();

// The canonical 8.3 form of one host entry name ("index.html" gives "INDEX.HTM"); nullopt when
// the name has none (a leading dot, a forbidden byte, two extension dots).
std::optional<Text> componentForm(std::string_view entryName);

// The host path that a canonical name denotes. Each component finds the directory entry named
// exactly as typed before any cut (when those bytes give the component), else the first in byte
// order equal to those bytes ignoring letter case, else the one named by the typed spelling,
// else the first in byte order equal to the component ignoring letter case, else the one entry
// that has it as 8.3 form. When several entries share that 8.3 form, none is taken. A component
// that finds nothing keeps its typed spelling, which is the name a created file gets; the
// components after it are not looked up, so a directory that is missing or ambiguous leaves a path
// the host reports as missing. Raises 68 for a drive the host does not have.
std::string hostPathOf(FileSystem& host, const CanonicalName& canonical);

}  // namespace quill
