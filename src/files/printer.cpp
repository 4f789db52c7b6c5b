/*
 * Ties a channel to a DOS printer device. attachPrinter stores the handle that writePrinter needs,
 * and detachPrinter hands it back and marks the channel as having none.
 */
#include "files/printer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/errors.h"

namespace indenter::files {

using base::raiseError;
namespace err = base::error;

void attachPrinter(DeviceServices& services, Channel& channel, int unit) {
  std::string name = "C:\\LPT" + std::to_string(unit + 1);
  platform::Handle handle = 0;
  if (!services.fs.open(name, 1, handle).ok()) raiseError(err::deviceUnavailable);
  uint16_t info = 0;
  // The tests stop at the first failure. DOS wants the high byte of the information word zero when
  // it is set, hence the mask.
  bool usable =
      services.fs.deviceInformation(handle, info).ok() && (info & platform::deviceInfo::characterDevice) != 0 &&
      services.fs.setDeviceInformation(handle, static_cast<uint16_t>((info | platform::deviceInfo::rawMode) & 0xFF))
          .ok();
  if (!usable) {
    // The channel doesn't hold the handle yet, so nobody else could close it.
    services.fs.close(handle);
    raiseError(err::deviceUnavailable);
  }
  channel.handle = handle;
  channel.flags |= channelFlag::characterDevice;
}

void writePrinter(DeviceServices& services, Channel& channel, const uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    // The write takes a 16-bit count: 70,000 bytes are offered as 65,535, then 4,465.
    uint16_t chunk = static_cast<uint16_t>(std::min<std::size_t>(count, 0xFFFF));
    uint16_t written = 0;
    platform::Outcome outcome = services.fs.write(channel.handle, bytes, chunk, written);
    services.checkCritical(outcome);
    // A write that succeeds with no bytes taken would otherwise loop forever.
    if (!outcome.ok() || written == 0) raiseError(err::deviceUnavailable);
    bytes += written;
    count -= written;
  }
}

void detachPrinter(DeviceServices& services, Channel& channel) {
  if (channel.handle == noHandle) return;
  // Cleared before the result is looked at, so a second call does nothing even after a failed
  // close.
  platform::Outcome closed = services.fs.close(std::exchange(channel.handle, noHandle));
  if (!closed.ok()) services.failTransfer(channel, closed);
}

}  // namespace indenter::files
