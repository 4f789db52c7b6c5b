#include "platform/host/host_errors.h"

#include <cerrno>

namespace indenter::platform::host {

Outcome fromErrno(int error, bool lastComponent, bool onDisk) {
  switch (error) {
    case ENOENT:
      return failure(lastComponent ? dosError::fileNotFound : dosError::pathNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return failure(dosError::pathNotFound);
    case EMFILE:
    case ENFILE:
      return failure(dosError::tooManyOpenFiles);
    case EROFS:
      return Outcome::criticalFailure(criticalError::writeProtect, onDisk);
    case EIO:
      return Outcome::criticalFailure(criticalError::generalFailure, onDisk);
    case EPIPE:
      return Outcome::criticalFailure(criticalError::writeFault, onDisk);
    case EBADF:
      return failure(dosError::invalidHandle);
    default:
      return failure(dosError::accessDenied);
  }
}

}  // namespace indenter::platform::host
