/*
 * Flushes the console around device waits and passes failures on to the DOS error routines with
 * the file system and version held here.
 */
#include "files/device_services.h"

#include "files/dos_errors.h"

namespace indenter::files {

void DeviceServices::waitCheck() {
  console.flush();
  // An unset check is skipped.
  if (eventCheck) eventCheck();
}

void DeviceServices::checkCritical(const platform::Outcome& outcome) { files::checkCritical(fs, version, outcome); }

void DeviceServices::failTransfer(Channel& channel, const platform::Outcome& outcome) {
  files::failTransfer(fs, version, outcome, (channel.flags & channelFlag::characterDevice) != 0);
}

}  // namespace indenter::files
