/*
 * Answers each operation defined here with "Device unavailable" (68), so the name PIPE is known to
 * the device table but can't be opened or used.
 */
#include "base/errors.h"
#include "files/named_devices.h"

namespace indenter::files {
namespace {

using base::raiseError;
namespace err = base::error;

// PIPE: nothing is ever available, and its option text is never run.
class PipeDevice final : public DeviceOperations {
 public:
  // The error comes before a record is taken, so no channel is set up, and it is the same whatever
  // mode or option text the request holds.
  void open(DeviceServices&, const OpenRequest&, ChannelRecords::NewRecord&) override {
    raiseError(err::deviceUnavailable);
  }
  void close(DeviceServices&, Channel&) override { raiseError(err::deviceUnavailable); }
  FileEnd endOfFile(DeviceServices&, Channel&) override { raiseError(err::deviceUnavailable); }
  ChannelByte readByte(DeviceServices&, Channel&) override { raiseError(err::deviceUnavailable); }
  void unreadByte(DeviceServices&, Channel&) override { raiseError(err::deviceUnavailable); }
  void writeByte(DeviceServices&, Channel&, uint8_t) override { raiseError(err::deviceUnavailable); }
  uint8_t channelColumn(DeviceServices&, Channel&) override { raiseError(err::deviceUnavailable); }
  uint8_t channelWidth(DeviceServices&, Channel&) override { raiseError(err::deviceUnavailable); }
};

}  // namespace

std::unique_ptr<DeviceOperations> makePipeDevice() { return std::make_unique<PipeDevice>(); }

}  // namespace indenter::files
