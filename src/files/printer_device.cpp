/*
 * Sends each byte through the printer rules and writes the outcome to DOS at once. The column,
 * width and CR state live in the services' row for the unit, not in the channel, so they are
 * shared by whatever else uses that row and outlast a close.
 */
#include <optional>

#include "base/errors.h"
#include "files/device_options.h"
#include "files/named_devices.h"
#include "files/output_only_device.h"
#include "files/printer.h"

namespace indenter::files {
namespace {

using base::raiseError;
namespace err = base::error;

// LPT1 to LPT3: the printer rules unless BIN, on the DOS device of the same name.
class PrinterDevice final : public OutputOnlyDevice {
 public:
  explicit PrinterDevice(int unit) : unit_(unit) {}

  void open(DeviceServices& services, const OpenRequest& request, ChannelRecords::NewRecord& record) override {
    if (request.mode != mode::output && request.mode != mode::random) raiseError(err::badFileMode);
    Channel& channel = takeDeviceRecord(record, request.mode);
    std::optional<PrinterOptions> options = parsePrinterOptions(optionText(request.path));
    // Options are judged before the printer is attached, so a bad one leaves no DOS handle open.
    if (!options) raiseError(err::badFileName);
    if (options->binary) channel.flags |= channelFlag::binaryTransfer;
    attachPrinter(services, channel, unit_);
  }
  void close(DeviceServices& services, Channel& channel) override { detachPrinter(services, channel); }
  void writeByte(DeviceServices& services, Channel& channel, uint8_t byte) override {
    PrinterRow& row = services.printers[static_cast<std::size_t>(unit_)];
    bool binary = (channel.flags & channelFlag::binaryTransfer) != 0;
    // A random channel on a row of width 255 gets its CR alone; otherwise an LF follows it.
    bool lfAfterCr = !(channel.mode == mode::random && row.width == 255);
    // Three is the most one byte can yield: at width 80 the 80th printable character comes out
    // with CR and LF behind it. A dropped LF yields none, and the write then does nothing.
    uint8_t out[3];
    std::size_t n = 0;
    printerRule(row, byte, binary, lfAfterCr, [&](uint8_t b) { out[n++] = b; });
    writePrinter(services, channel, out, n);
  }
  uint8_t channelColumn(DeviceServices& services, Channel&) override {
    return services.printers[static_cast<std::size_t>(unit_)].column;
  }
  uint8_t channelWidth(DeviceServices& services, Channel&) override {
    return services.printers[static_cast<std::size_t>(unit_)].width;
  }

 private:
  int unit_;
};

}  // namespace

std::unique_ptr<DeviceOperations> makePrinterDevice(int unit) { return std::make_unique<PrinterDevice>(unit); }

}  // namespace indenter::files
