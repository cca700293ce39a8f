// The file system the channels and names use: installed once by useFileSystem (channels.h).
#pragma once

#include "platform/file_system.h"

namespace quill {

// The installed host; raises 68 when none is installed.
FileSystem& installedFileSystem();

}  // namespace quill
