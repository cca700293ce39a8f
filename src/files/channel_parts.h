// What the channels' own source files share: the host they work on, the open channels' tests,
// the reserved devices and the names a rename vacated. Not for use outside src/files; the
// channels' face is channels.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/channels.h"
#include "files/names.h"
#include "host/file_system.h"
#include "values/text.h"

namespace quill {

// The installed host file system; raises 68 while there is none.
FileSystem& hostFiles();

// A name whose last component is empty ("newdir\", "page.htm/", "C:\") names a directory, which
// no channel opens and no rename moves, even where the host would take the name without its
// separator as a file.
bool namesADirectory(const CanonicalName& canonical);
// What such a name raises: 75 when the directory is there, 76 when it is not (also when a file
// stands under the name).
int directoryNameNumber(FileSystem& fs, const std::string& path);

// Whether a channel is open on the canonical name.
bool openOnAnyChannel(const Text& canonical);
// Whether a host file is open on a channel, or is the tool's own standard input or output:
// writing over a redirected log or script would wreck it while the run goes on using it.
bool identityOpen(FileSystem& fs, const FileIdentity& identity);

// A new channel on a device, moved a byte a request; raises 7 (the handle is closed) when there
// is no memory for it.
FileChannel& attachDevice(int16_t number, ChannelMode mode, ChannelDevice device,
                          HostHandle handle);

// A reserved device name ("KYBD:", "COM1:", ...) and what it accepts; nullptr for any other name.
struct ReservedDevice;
const ReservedDevice* reservedDeviceOf(std::string_view name);
// Opens the device on the free number, or raises 68 (no such device here) or 54 (the mode).
void openReservedDevice(const ReservedDevice& device, int16_t number, ChannelMode mode);

// The host path a canonical name denotes: the one a rename vacated under it, else its lookup.
std::string hostPathFor(FileSystem& fs, const CanonicalName& canonical);
// Names vacated by renames no longer stand for their old paths (a new file system).
void forgetVacatedNames();

}  // namespace quill
