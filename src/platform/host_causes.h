// The one sorting of errno values into the causes the file channels tell apart.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "host/file_system.h"

namespace quill {

// What the failed host request was, where that changes what its errno means: a write that meets
// a full disk has stored only part of its bytes.
enum class HostRequest : uint8_t { other, write };

// Sorts an errno value into a cause. For ENOENT, `paths` (those the request named, may be none)
// tell a missing file from a missing directory: a path whose parent is no directory names a
// missing directory. ENOLCK, like EINVAL and ENOTSUP, is a host that keeps no locks for the file
// (other), never another holder's lock.
HostCause hostCauseOf(int errorCode, HostRequest request = HostRequest::other,
                      std::initializer_list<std::string_view> paths = {});

// ENOTSUP and EOPNOTSUPP are one value on Linux and two on other hosts.
bool isUnsupported(int errorCode);

}  // namespace quill
