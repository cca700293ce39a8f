// The one sorting of host causes into the error numbers the channels raise: what a cause raises
// depends on what the channel asked of the host when it failed.
#pragma once

#include <cstdint>

#include "host/file_system.h"

namespace quill {

enum class ChannelRequest : uint8_t {
  openInput,       // opening a file for Input, or telling what the opened one is
  openOutput,      // opening an existing file for Output (a missing one is created instead)
  createOutput,    // creating it, opening it again once made, or telling what the opened one is
  releaseCreated,  // closing the file just created, before it is opened again
  diskTransfer,    // a read, write, cut or close of a disk file
  deviceTransfer,  // the same of a character device, pipe, FIFO or socket
  lock,            // 0: the host keeps no locks for the file, which is used without one
  directoryName,   // telling about the directory a name ending in a separator names
  rename,
  position,  // the position or the end of a file, for its length
};

// The number a failure with `cause` raises; 0 for HostCause::none, and for a lock the host does
// not keep.
int failureNumber(ChannelRequest request, HostCause cause);

}  // namespace quill
