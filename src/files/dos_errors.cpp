/*
 * Turns the outcome of a failed DOS call into a run-time error. The rules only choose the error;
 * checkCritical and failTransfer raise it, after a disk reset for write protection. A critical
 * error is judged by its code, any other failed transfer by the kind of device.
 */
#include "files/dos_errors.h"

namespace indenter::files {
namespace {

constexpr uint16_t sharingViolation = 32;
constexpr uint16_t lockViolation = 33;

// Below DOS 3 this is false whatever extendedError holds.
bool sharingOrLock(platform::Version version, const platform::Outcome& outcome) {
  return version.major >= 3 && (outcome.extendedError == sharingViolation || outcome.extendedError == lockViolation);
}

}  // namespace

base::RuntimeError accessDeniedRule(platform::Version version, const platform::Outcome& outcome) {
  return sharingOrLock(version, outcome) ? base::error::permissionDenied : base::error::pathFileAccessError;
}

base::RuntimeError criticalErrorFor(platform::Version version, const platform::Outcome& outcome) {
  namespace ce = platform::criticalError;
  namespace e = base::error;
  // Tested before the critical code, so a lock violation that arrives with notReady still gives
  // permissionDenied.
  if (sharingOrLock(version, outcome)) return e::permissionDenied;
  switch (outcome.critical) {
    case ce::writeProtect:
      return e::permissionDenied;
    case ce::unknownUnit:
      return e::deviceUnavailable;
    case ce::outOfPaper:
      return e::outOfPaper;
    case ce::writeFault:
      return e::deviceFault;
    case ce::notReady:
      return outcome.criticalOnDisk ? e::diskNotReady : e::deviceTimeout;
    case ce::unknownMedia:
      // Off a disk this leaves the switch for deviceIoError, like a code without a case.
      if (outcome.criticalOnDisk) return e::diskMediaError;
      break;
    default:
      break;
  }
  return e::deviceIoError;
}

base::RuntimeError transferErrorFor(platform::Version version, const platform::Outcome& outcome, bool characterDevice) {
  // Negative means no critical error; 0 counts as one.
  if (outcome.critical >= 0) return criticalErrorFor(version, outcome);
  return characterDevice ? base::error::deviceIoError : accessDeniedRule(version, outcome);
}

void checkCritical(platform::FileSystem& fs, platform::Version version, const platform::Outcome& outcome) {
  if (outcome.critical < 0) return;
  // The reset has to come first, since raising leaves the function.
  if (outcome.critical == platform::criticalError::writeProtect) fs.resetDisk();
  base::raiseError(criticalErrorFor(version, outcome));
}

void failTransfer(platform::FileSystem& fs, platform::Version version, const platform::Outcome& outcome,
                  bool characterDevice) {
  if (outcome.critical == platform::criticalError::writeProtect) fs.resetDisk();
  base::raiseError(transferErrorFor(version, outcome, characterDevice));
}

}  // namespace indenter::files
