#include "platform/host_causes.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace quill {

namespace {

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
  if (request == HostRequest::write &&
      (errorCode == ENOSPC || errorCode == EDQUOT || errorCode == EFBIG))
    return HostCause::partialWrite;
  switch (errorCode) {
    case 0:
      return HostCause::none;
    case ENOENT:
      return missingEntry(paths);
    case ENOTDIR:
      return HostCause::directoryMissing;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
      return HostCause::accessRefused;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK:
      return HostCause::sharingViolation;
    case EMFILE:
    case ENFILE:
      return HostCause::noFreeHandle;
    case ENOSPC:
    case EDQUOT:
    case EMLINK:
      return HostCause::directoryFull;
    case EXDEV:
      return HostCause::differentDrives;
    case EROFS:
      return HostCause::writeProtected;
    case ENXIO:
    case ENODEV:
      return HostCause::noSuchUnit;
    case EIO:
      return HostCause::ioError;
    case ETIMEDOUT:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return HostCause::notReady;
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
      return HostCause::unknownMedium;
#endif
    default:  // ENOLCK, EINVAL and ENOTSUP among them
      return HostCause::other;
  }
}

}  // namespace quill
