#include "files/names.h"

#include <algorithm>
#include <vector>

#include "errors/errors.h"

namespace quill {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isForbidden(char c) {
  auto code = static_cast<unsigned char>(c);
  if (code < 0x20) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

// The canonical text and the same text with the typed letter case, built side by side.
struct NameBuilder {
  Text canonical;
  Text spelling;
  std::size_t componentStart = 0;
  int nameLength = 0;
  int extensionLength = 0;
  bool inExtension = false;
  int dots = 0;  // 1 or 2 while the component is "." or ".."
  bool wildcard = false;
  bool keptWhole = false;  // the component is a long host name: its bytes as typed, no cuts
  std::vector<std::string> typedComponents;  // the finished components, as typed
  std::string typedComponent;                // the current one, as typed

  // Ends the current component as typed: a "." component goes, ".." takes the one before it.
  void finishTypedComponent() {
    if (dots == 2 && !typedComponents.empty()) typedComponents.pop_back();
    if (dots == 0) typedComponents.push_back(std::move(typedComponent));
    typedComponent.clear();
  }

  void append(char c) {
    canonical += upperAscii(c);
    spelling += c;
  }
  void startComponent() {
    componentStart = canonical.size();
    nameLength = extensionLength = dots = 0;
    inExtension = wildcard = keptWhole = false;
  }
  // Writes the current component again as the bytes typed for it, letters upper-cased.
  void keepComponentWhole() {
    canonical.resize(componentStart);
    spelling.resize(componentStart);
    for (char c : typedComponent) append(c);
    keptWhole = true;
  }
  void erase(std::size_t from, std::size_t to) {
    canonical.erase(from, to - from);
    spelling.erase(from, to - from);
  }
};

enum class Placement : uint8_t {
  placed,
  refused,
  secondExtensionDot,  // refused by the eight-plus-three rules alone: a long host name may have it
};

// Adds the character just appended to the current component.
Placement placeInComponent(NameBuilder& b, char c) {
  if (isForbidden(c)) return Placement::refused;
  bool first = b.canonical.size() - 1 == b.componentStart;
  if (c == '.') {
    if (first || b.dots > 0) return ++b.dots <= 2 ? Placement::placed : Placement::refused;
    if (b.inExtension) return Placement::secondExtensionDot;
    b.inExtension = true;
    return Placement::placed;
  }
  if (b.dots > 0) return Placement::refused;  // no name part begins with a dot
  if (c == '*' || c == '?') b.wildcard = true;
  if (b.inExtension) {
    if (b.extensionLength == 3) {
      b.erase(b.canonical.size() - 1, b.canonical.size());
    } else {
      ++b.extensionLength;
    }
  } else if (b.nameLength == 8) {
    // The ninth character of a name part starts the extension.
    std::size_t at = b.canonical.size() - 1;
    b.canonical.insert(at, 1, '.');
    b.spelling.insert(at, 1, '.');
    b.inExtension = true;
    b.extensionLength = 1;
  } else {
    ++b.nameLength;
  }
  return Placement::placed;
}

// Ends a "." or ".." component (its text runs from componentStart to `end`, a following
// separator excluded); false when ".." would pass the root.
bool collapseDots(NameBuilder& b, std::size_t end, bool keepSeparator) {
  std::size_t from = b.componentStart;
  std::size_t to = keepSeparator ? end : b.canonical.size();
  if (b.dots == 2) {
    // componentStart - 1 is the separator in front of ".."; index 2 is the root's.
    if (b.componentStart <= 3) return false;
    std::size_t previous = b.componentStart - 2;
    while (previous > 2 && !isSeparator(b.canonical[previous])) --previous;
    from = previous + 1;
  }
  b.erase(from, to);
  return true;
}

// The working directory, asked of the host once for the file system installed: the tool never
// changes it, so every relative name of the run starts from the same place. Its canonical
// spelling and components are kept with it, so that the host path of a name that starts with
// them is known without looking its directories up again.
struct KnownWorkingDirectory {
  bool asked = false;
  std::optional<std::string> hostPath;
  Text spelling;  // e.g. "C:\tmp\site\"
  std::vector<std::string> components;
};
KnownWorkingDirectory knownWorkingDirectory;

const std::optional<std::string>& workingDirectoryOf(FileSystem& host) {
  if (!knownWorkingDirectory.asked) {
    knownWorkingDirectory = KnownWorkingDirectory{true, host.workingDirectory(), {}, {}};
  }
  return knownWorkingDirectory.hostPath;
}

}  // namespace

void forgetWorkingDirectory() { knownWorkingDirectory = KnownWorkingDirectory{}; }

namespace {

bool equalIgnoringCase(std::string_view entry, std::string_view component) {
  return entry.size() == component.size() &&
         std::equal(entry.begin(), entry.end(), component.begin(),
                    [](char a, char b) { return upperAscii(a) == upperAscii(b); });
}

bool byteOrder(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

std::string joined(const std::string& directory, std::string_view entry) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += entry;
  return path;
}

// Whether the bytes typed for a component before any cut are what gave it: through the
// eight-plus-three rules, or kept whole (a long host name, a working-directory component).
bool typedBytesGive(std::string_view uncut, std::string_view component) {
  return equalIgnoringCase(uncut, component) || componentForm(uncut) == component;
}

// The entries of one directory in byte order, asked of the host when a rung first needs them;
// none when it cannot be listed.
struct DirectoryListing {
  FileSystem& host;
  const std::string& directory;
  bool asked = false;
  std::vector<std::string> entries;

  const std::vector<std::string>& sorted() {
    if (!asked) {
      asked = true;
      if (std::optional<std::vector<std::string>> listed = host.listDirectory(directory))
        entries = std::move(*listed);
      std::sort(entries.begin(), entries.end(), byteOrder);
    }
    return entries;
  }
};

std::optional<std::string> firstIgnoringCase(const std::vector<std::string>& entries,
                                             std::string_view name) {
  for (const std::string& entry : entries)
    if (equalIgnoringCase(entry, name)) return entry;
  return std::nullopt;
}

// The entry of `directory` that a component denotes, rung by rung: the bytes typed before any
// cut, the same ignoring letter case, the typed spelling, the component ignoring letter case,
// and the only entry with the component as its 8.3 form. `uncut` is null where those bytes
// are not known.
std::optional<std::string> entryFor(FileSystem& host, const std::string& directory,
                                    std::string_view component, std::string_view spelling,
                                    const std::string* uncut) {
  bool uncutKnown = uncut != nullptr && typedBytesGive(*uncut, component);
  if (uncutKnown && host.entryExists(joined(directory, *uncut))) return *uncut;
  // With nothing cut, the typed spelling is those very bytes: its rung is the first, and the
  // bytes ignoring letter case are the component ignoring it.
  bool cut = !uncutKnown || *uncut != spelling;
  DirectoryListing listing{host, directory, false, {}};
  if (uncutKnown && cut) {
    if (std::optional<std::string> entry = firstIgnoringCase(listing.sorted(), *uncut))
      return entry;
  }
  if (cut && host.entryExists(joined(directory, spelling))) return std::string(spelling);
  if (std::optional<std::string> entry = firstIgnoringCase(listing.sorted(), component))
    return entry;
  // Two long names with one 8.3 form (websites2024, websites2025) are both WEBSITES.202: taking
  // either could read or replace a file the user never named.
  std::optional<std::string> only;
  for (const std::string& entry : listing.sorted()) {
    if (componentForm(entry) != component) continue;
    if (only) return std::nullopt;
    only = entry;
  }
  return only;
}

struct HostLookup {
  std::string path;
  bool found = true;  // every component names an existing entry
};

// Walks the components of a canonical name from the drive's root directory `root`. A component
// that finds nothing keeps its typed spelling, and the components after it are not looked up.
HostLookup lookUp(FileSystem& host, const std::string& root, const CanonicalName& canonical) {
  HostLookup lookup{root};
  std::size_t position = 3;
  std::size_t index = 0;
  // A name in the working directory, or below it, starts from its host path.
  const KnownWorkingDirectory& working = knownWorkingDirectory;
  if (working.hostPath && !working.spelling.empty() &&
      canonical.spelling.starts_with(working.spelling) &&
      canonical.typedComponents.size() >= working.components.size() &&
      std::equal(working.components.begin(), working.components.end(),
                 canonical.typedComponents.begin())) {
    lookup.path = *working.hostPath;
    position = working.spelling.size();
    index = working.components.size();
  }
  for (; position <= canonical.name.size(); ++index) {
    std::size_t end = position;
    while (end < canonical.name.size() && !isSeparator(canonical.name[end])) ++end;
    std::string_view component = std::string_view(canonical.name).substr(position, end - position);
    std::string_view spelling =
        std::string_view(canonical.spelling).substr(position, end - position);
    position = end + 1;
    if (component.empty()) continue;
    if (lookup.found) {
      const std::string* uncut =
          index < canonical.typedComponents.size() ? &canonical.typedComponents[index] : nullptr;
      if (std::optional<std::string> entry =
              entryFor(host, lookup.path, component, spelling, uncut)) {
        lookup.path = joined(lookup.path, *entry);
        continue;
      }
      lookup.found = false;
    }
    lookup.path = joined(lookup.path, spelling);
  }
  return lookup;
}

// Whether the directory that the name written so far denotes holds an entry named exactly by
// the bytes typed for the current component, or by the same ignoring ASCII letter case: then a
// component that the eight-plus-three rules refuse is that entry's long name.
bool holdsLongName(FileSystem& host, const NameBuilder& b) {
  std::optional<std::string> root = host.driveRoot(b.canonical[0]);
  if (!root) return false;
  CanonicalName directory{b.canonical.substr(0, b.componentStart), false,
                          b.spelling.substr(0, b.componentStart), b.typedComponents};
  HostLookup lookup = lookUp(host, *root, directory);
  if (!lookup.found) return false;
  if (host.entryExists(joined(lookup.path, b.typedComponent))) return true;
  std::optional<std::vector<std::string>> entries = host.listDirectory(lookup.path);
  return entries && firstIgnoringCase(*entries, b.typedComponent).has_value();
}

// A relative name starts with the drive's current directory, as the host reports it, each "/"
// written as a backslash; the working directory's spelling and components are kept for
// hostPathOf.
void appendCurrentDirectory(FileSystem& host, NameBuilder& b, char drive) {
  b.append('\\');
  std::optional<std::string> root = host.driveRoot(drive);
  if (!root) raiseError(deviceUnavailable);
  std::string directory;
  bool inWorkingDirectory = drive == host.currentDrive();
  if (inWorkingDirectory) {
    const std::optional<std::string>& working = workingDirectoryOf(host);
    if (!working || !working->starts_with(*root)) raiseError(deviceUnavailable);
    directory = working->substr(root->size());
  }
  while (!directory.empty() && directory.front() == '/') directory.erase(0, 1);
  for (char c : directory) {
    b.append(c == '/' ? '\\' : c);
    if (isSeparator(c)) {  // a "\" in a host directory name separates in the canonical name
      b.typedComponents.push_back(std::move(b.typedComponent));
      b.typedComponent.clear();
    } else {
      b.typedComponent += c;
    }
  }
  if (!b.typedComponent.empty()) b.typedComponents.push_back(std::move(b.typedComponent));
  b.typedComponent.clear();
  if (b.canonical.back() != '\\') b.append('\\');
  if (inWorkingDirectory && knownWorkingDirectory.spelling.empty()) {
    knownWorkingDirectory.spelling = b.spelling;
    knownWorkingDirectory.components = b.typedComponents;
  }
}

// The drive and, for a relative name, the current directory the typed name starts from;
// returns the typed path after any drive.
std::string_view startName(FileSystem& host, NameBuilder& b, std::string_view typed) {
  char drive;
  std::string_view path;
  if (typed.size() >= 2 && typed[1] == ':') {
    drive = upperAscii(typed[0]);
    path = typed.substr(2);
  } else {
    drive = host.currentDrive();
    path = typed;
  }
  b.append(drive);
  b.append(':');
  if (path.empty() || !isSeparator(path[0])) appendCurrentDirectory(host, b, drive);
  b.startComponent();
  return path;
}

// A separator just appended ends the component before it. `tooLong` is whether the name was
// already too long with it.
void endComponentAtSeparator(FileSystem& host, NameBuilder& b, bool tooLong, bool rootSeparator) {
  if (tooLong) raiseError(badFileName);
  if (b.keptWhole && !holdsLongName(host, b)) raiseError(badFileName);
  if (b.dots > 0 && !collapseDots(b, b.canonical.size() - 1, false)) raiseError(badFileName);
  if (!rootSeparator) b.finishTypedComponent();
  b.startComponent();
}

// A byte of a component just appended. `tooLong` is whether the name was too long with it
// before the component rules placed it.
void placeComponentByte(NameBuilder& b, char c, bool tooLong) {
  b.typedComponent += c;
  if (b.keptWhole) {
    if (isForbidden(c)) raiseError(badFileName);
    if (c == '*' || c == '?') b.wildcard = true;
  } else {
    switch (placeInComponent(b, c)) {
      case Placement::placed:
        break;
      case Placement::refused:
        raiseError(badFileName);
      case Placement::secondExtensionDot:
        // Perhaps the long name of an entry; the host is asked once the component is whole.
        b.keepComponentWhole();
        tooLong = false;
        break;
    }
  }
  if (tooLong || b.canonical.size() > maxCanonicalLength) raiseError(badFileName);
}

// The last component, ended by the end of the typed name.
void endLastComponent(FileSystem& host, NameBuilder& b) {
  if (b.keptWhole && !holdsLongName(host, b)) raiseError(badFileName);
  if (b.dots > 0 && !collapseDots(b, b.canonical.size(), true)) raiseError(badFileName);
  if (b.canonical.size() > maxCanonicalLength) raiseError(badFileName);
  // A last "." or ".." leaves an empty last component behind its separator.
  int lastDots = b.dots;
  b.finishTypedComponent();
  if (lastDots > 0) b.typedComponents.emplace_back();
}

}  // namespace

CanonicalName canonicalName(FileSystem& host, std::string_view typed) {
  NameBuilder b;
  std::string_view path = startName(host, b, typed);
  // An absolute path's own first separator is the root's: it ends no component.
  bool rootSeparator = !path.empty() && isSeparator(path[0]);
  for (char c : path) {
    b.append(c);
    bool tooLong = b.canonical.size() > maxCanonicalLength;
    if (isSeparator(c)) {
      endComponentAtSeparator(host, b, tooLong, rootSeparator);
      rootSeparator = false;
    } else {
      placeComponentByte(b, c, tooLong);
    }
  }
  endLastComponent(host, b);
  return CanonicalName{std::move(b.canonical), b.wildcard, std::move(b.spelling),
                       std::move(b.typedComponents)};
}

std::optional<Text> componentForm(std::string_view entryName) {
  NameBuilder b;
  for (char c : entryName) {
    b.append(c);
    if (isSeparator(c) || placeInComponent(b, c) != Placement::placed) return std::nullopt;
  }
  if (b.dots > 0 || b.canonical.empty()) return std::nullopt;
  return std::move(b.canonical);
}

std::string hostPathOf(FileSystem& host, const CanonicalName& canonical) {
  std::optional<std::string> root = host.driveRoot(canonical.name.at(0));
  if (!root) raiseError(deviceUnavailable);
  return lookUp(host, *root, canonical).path;
}

}  // namespace quill
