/*
 * Makes the row for direct console output: an open takes a record for output mode and nothing
 * else, and each byte written then goes straight to the console.
 */
#include "base/errors.h"
#include "files/named_devices.h"
#include "files/output_only_device.h"

namespace indenter::files {
namespace {

using base::raiseError;
namespace err = base::error;

// CONS: DOS's direct console output, byte by byte.
class ConsoleDevice final : public OutputOnlyDevice {
 public:
  void open(DeviceServices&, const OpenRequest& request, ChannelRecords::NewRecord& record) override {
    if (request.mode != mode::output) raiseError(err::badFileMode);
    takeDeviceRecord(record, mode::output);
  }
  void close(DeviceServices&, Channel&) override {}
  void writeByte(DeviceServices& services, Channel&, uint8_t byte) override {
    // To DOS's direct console call 0xFF means a request for input, so it is dropped here.
    if (byte != 0xFF) services.console.directOutput(byte);
  }
  uint8_t channelColumn(DeviceServices&, Channel&) override { return 0; }
  uint8_t channelWidth(DeviceServices&, Channel&) override { return 255; }
};

}  // namespace

std::unique_ptr<DeviceOperations> makeConsoleDevice() { return std::make_unique<ConsoleDevice>(); }

}  // namespace indenter::files
