#include "platform/host_causes.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace quill {

namespace {

struct ErrnoCause {
  int errorCode;
  HostCause cause;
};

// Every errno value not listed (ENOENT aside) is HostCause::other.
constexpr ErrnoCause errnoCauses[] = {
    {ENOTDIR, HostCause::directoryMissing},
    {EACCES, HostCause::accessRefused},
    {EPERM, HostCause::accessRefused},
    {EISDIR, HostCause::accessRefused},
    {EEXIST, HostCause::accessRefused},
    {ENOTEMPTY, HostCause::accessRefused},
    {ETXTBSY, HostCause::sharingViolation},
    {EBUSY, HostCause::sharingViolation},
    {EAGAIN, HostCause::sharingViolation},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, HostCause::sharingViolation},
#endif
    {EDEADLK, HostCause::sharingViolation},
    {EMFILE, HostCause::noFreeHandle},
    {ENFILE, HostCause::noFreeHandle},
    {ENOSPC, HostCause::directoryFull},
    {EDQUOT, HostCause::directoryFull},
    {EMLINK, HostCause::directoryFull},
    {EXDEV, HostCause::differentDrives},
    {EROFS, HostCause::writeProtected},
    {ENXIO, HostCause::noSuchUnit},
    {ENODEV, HostCause::noSuchUnit},
    {EIO, HostCause::ioError},
    {ETIMEDOUT, HostCause::notReady},
#ifdef ENOMEDIUM
    {ENOMEDIUM, HostCause::notReady},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, HostCause::unknownMedium},
#endif
};

bool parentIsDirectory(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  std::string parent = slash == std::string_view::npos ? "."
                       : slash == 0                    ? "/"
                                                       : std::string(path.substr(0, slash));
  struct stat info;
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

HostCause missingEntry(std::initializer_list<std::string_view> paths) {
  for (std::string_view path : paths)
    if (!path.empty() && !parentIsDirectory(path)) return HostCause::directoryMissing;
  return HostCause::fileMissing;
}

}  // namespace

bool isUnsupported(int errorCode) {
#if ENOTSUP == EOPNOTSUPP
  return errorCode == ENOTSUP;
#else
  return errorCode == ENOTSUP || errorCode == EOPNOTSUPP;
#endif
}

HostCause hostCauseOf(int errorCode, HostRequest request,
                      std::initializer_list<std::string_view> paths) {
  if (errorCode == 0) return HostCause::none;
  if (request == HostRequest::write &&
      (errorCode == ENOSPC || errorCode == EDQUOT || errorCode == EFBIG))
    return HostCause::partialWrite;
  if (errorCode == ENOENT) return missingEntry(paths);
  for (const ErrnoCause& sorted : errnoCauses)
    if (sorted.errorCode == errorCode) return sorted.cause;
  return HostCause::other;  // ENOLCK, EINVAL and ENOTSUP among them
}

}  // namespace quill
