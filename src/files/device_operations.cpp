/*
 * Supplies the line reading and printing that a device row inherits, built on the row's own byte,
 * column and width operations. Printing goes through the fit test, then the item, then the line
 * end. The bytes of all three pass through writeItem, so a row that overrides writeItem or lineEnd
 * changes every default built on them.
 */
#include "files/device_operations.h"

#include "base/errors.h"
#include "files/line_gatherer.h"

namespace indenter::files {
namespace {

constexpr uint8_t cr = 0x0D;
constexpr uint8_t lf = 0x0A;

}  // namespace

void DeviceOperations::readLine(DeviceServices& services, Channel& channel, values::VariableId target) {
  ChannelByte byte = readByte(services, channel);
  // Only a line without a single byte is past the end; data that stops later just ends the line.
  if (!byte) base::raiseError(base::error::inputPastEndOfFile);
  LineGatherer line(services.store);
  bool afterLineFeed = false;
  for (; byte; byte = readByte(services, channel)) {
    // A CR directly after an LF stays in the line as data.
    if (*byte == cr && !afterLineFeed) break;  // no look-ahead on the named devices
    if (*byte != 0) line.add(*byte);
    afterLineFeed = *byte == lf;
  }
  line.assignTo(target);
}

void DeviceOperations::writeItem(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes) {
  for (uint8_t byte : bytes) writeByte(services, channel, byte);
}

std::span<const uint8_t> DeviceOperations::lineEnd(const Channel&) const {
  static constexpr uint8_t crLf[] = {cr, lf};
  return crLf;
}

void DeviceOperations::writeLine(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes) {
  writeItem(services, channel, bytes);
  writeItem(services, channel, lineEnd(channel));
}

void DeviceOperations::endStatement(DeviceServices&, Channel&) {}

void DeviceOperations::fitItem(DeviceServices& services, Channel& channel, std::size_t length) {
  uint8_t width = channelWidth(services, channel);
  if (width == 255) return;
  uint8_t column = channelColumn(services, channel);
  // At width 80 and column 75, 5 bytes fit and 6 do not. The column test comes first so that the
  // subtraction cannot go negative.
  bool fits = length < 256 && column <= width && length <= static_cast<std::size_t>(width - column);
  if (!fits && column != 0) writeItem(services, channel, lineEnd(channel));
}

void DeviceOperations::printItem(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes) {
  fitItem(services, channel, bytes.size());
  writeItem(services, channel, bytes);
}

void DeviceOperations::printLine(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes) {
  fitItem(services, channel, bytes.size());
  writeLine(services, channel, bytes);
}

}  // namespace indenter::files
