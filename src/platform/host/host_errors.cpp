/*
 * Translates a host errno into a plain DOS error or, for write protection, I/O errors and broken
 * pipes, a critical error that also carries onDisk.
 */
#include "platform/host/host_errors.h"

#include <cerrno>

namespace indenter::platform::host {

Outcome fromErrno(int error, bool lastComponent, bool onDisk) {
  switch (error) {
    case ENOENT:
      return Outcome::failure(lastComponent ? dosError::fileNotFound : dosError::pathNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return Outcome::failure(dosError::pathNotFound);
    case EMFILE:
    case ENFILE:
      return Outcome::failure(dosError::tooManyOpenFiles);
    case EROFS:
      return Outcome::criticalFailure(criticalError::writeProtect, onDisk);
    case EIO:
      return Outcome::criticalFailure(criticalError::generalFailure, onDisk);
    case EPIPE:
      return Outcome::criticalFailure(criticalError::writeFault, onDisk);
    case EBADF:
      return Outcome::failure(dosError::invalidHandle);
    // Whatever has no case above, such as EACCES, EPERM or EEXIST, is reported as a refusal of
    // access.
    default:
      return Outcome::failure(dosError::accessDenied);
  }
}

}  // namespace indenter::platform::host
