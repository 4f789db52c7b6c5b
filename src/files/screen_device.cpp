/*
 * Passes output to the console and asks it for the column and width, so the device keeps no state
 * of its own. Reading is refused by the base class.
 */
#include "base/errors.h"
#include "files/named_devices.h"
#include "files/output_only_device.h"

namespace indenter::files {
namespace {

using base::raiseError;
namespace err = base::error;

constexpr uint8_t cr = 0x0D;

// SCRN: the screen's own printing, with the redirection and the printer echo it applies.
class ScreenDevice final : public OutputOnlyDevice {
 public:
  void open(DeviceServices&, const OpenRequest& request, ChannelRecords::NewRecord& record) override {
    if (request.mode != mode::output && request.mode != mode::random) raiseError(err::badFileMode);
    // The record says output even when random was asked for, so later mode tests see an output
    // channel.
    takeDeviceRecord(record, mode::output);
  }
  void close(DeviceServices&, Channel&) override {}
  void writeByte(DeviceServices& services, Channel&, uint8_t byte) override { services.console.writeChar(byte); }
  // Hands the text over whole instead of byte by byte through writeByte.
  void writeItem(DeviceServices& services, Channel&, std::span<const uint8_t> bytes) override {
    services.console.writeText(bytes);
  }
  uint8_t channelColumn(DeviceServices& services, Channel&) override {
    return static_cast<uint8_t>(services.console.outputColumn());
  }
  uint8_t channelWidth(DeviceServices& services, Channel&) override { return services.console.state().width; }
  std::span<const uint8_t> lineEnd(const Channel&) const override {
    // Static, because the returned span must outlive the call.
    static constexpr uint8_t crAlone[] = {cr};
    return crAlone;
  }
};

}  // namespace

std::unique_ptr<DeviceOperations> makeScreenDevice() { return std::make_unique<ScreenDevice>(); }

}  // namespace indenter::files
