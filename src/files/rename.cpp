#include <string>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "files/channel_parts.h"
#include "files/channels.h"
#include "files/failure_numbers.h"
#include "files/names.h"

namespace quill {

namespace {

// A name that a rename moved a file away from, typed alike (same canonical name, letter case
// and bytes before any cut), stands for the host path that file had for the rest of the run.
// Equal names leave the input's name to the output: looked up again, a letter-case or 8.3 rung
// would find a neighbour of the vanished file (Page.htm beside page.htm, websites2024 beside
// websites2025) and the result would be written over it.
struct VacatedName {
  CanonicalName name;
  std::string hostPath;
};
std::vector<VacatedName> vacatedNames;

bool typedAlike(const CanonicalName& a, const CanonicalName& b) {
  return a.name == b.name && a.spelling == b.spelling && a.typedComponents == b.typedComponents;
}

}  // namespace

std::string hostPathFor(FileSystem& fs, const CanonicalName& canonical) {
  for (const VacatedName& vacated : vacatedNames)
    if (typedAlike(vacated.name, canonical)) return vacated.hostPath;
  return hostPathOf(fs, canonical);
}

void forgetVacatedNames() { vacatedNames.clear(); }

namespace {

// Holds a shared lock on the file about to be renamed while the rename is made, so that a file
// another run is writing keeps its name (70). A file that cannot be opened to ask is left to the
// rename, which reports what is wrong with it. Gives the handle to close after the rename.
HostHandle lockForRename(FileSystem& fs, const std::string& from) {
  OpenResult opened = fs.openExisting(from, OpenAccess::readOnly);
  if (opened.cause != HostCause::none) return noHandle;
  if (int number =
          failureNumber(ChannelRequest::lock, fs.lockFile(opened.handle, LockKind::shared))) {
    fs.close(opened.handle);
    raiseError(number);
  }
  return opened.handle;
}

// Whatever stands under the new name, a folder included, it is never replaced.
void refuseOccupiedTarget(FileSystem& fs, const std::string& to) {
  HandleInfo targetInfo = fs.describePath(to);
  if (targetInfo.cause != HostCause::none) return;
  if (targetInfo.isDirectory) raiseError(fileAlreadyExists);
  if (targetInfo.isRegularFile && identityOpen(fs, targetInfo.identity))
    raiseError(fileAlreadyOpen);
}

}  // namespace

void renameFile(std::string_view oldName, std::string_view newName) {
  FileSystem& fs = hostFiles();
  auto checked = [&fs](std::string_view name) {
    CanonicalName canonical = canonicalName(fs, name);
    if (canonical.wildcard) raiseError(badFileName);
    if (openOnAnyChannel(canonical.name)) raiseError(fileAlreadyOpen);
    return canonical;
  };
  CanonicalName target = checked(newName);
  CanonicalName source = checked(oldName);
  if (target.name[0] != source.name[0]) raiseError(renameAcrossDisks);

  std::string to = hostPathFor(fs, target);
  std::string from = hostPathFor(fs, source);
  if (namesADirectory(target)) raiseError(directoryNameNumber(fs, to));
  if (namesADirectory(source)) raiseError(directoryNameNumber(fs, from));

  refuseOccupiedTarget(fs, to);
  HandleInfo sourceInfo = fs.describePath(from);
  bool sourceFound = sourceInfo.cause == HostCause::none;
  // Regular files only: a folder, device node, FIFO or socket given the name "old" is one the
  // user no longer finds, and the output made under its name a plain file in its place.
  if (sourceFound && !sourceInfo.isRegularFile) raiseError(pathFileAccessError);
  if (sourceFound && identityOpen(fs, sourceInfo.identity)) raiseError(fileAlreadyOpen);
  // Made before the rename, so that nothing can fail once the file has moved.
  vacatedNames.reserve(vacatedNames.size() + 1);
  VacatedName vacated{std::move(source), from};
  HostHandle locked = sourceFound ? lockForRename(fs, from) : noHandle;
  HostCause cause = fs.renameNoReplace(from, to);
  if (locked != noHandle) fs.close(locked);
  if (cause == HostCause::none) {
    std::erase_if(vacatedNames,
                  [&](const VacatedName& v) { return typedAlike(v.name, vacated.name); });
    vacatedNames.push_back(std::move(vacated));
    return;
  }
  raiseError(failureNumber(ChannelRequest::rename, cause));
}

}  // namespace quill
