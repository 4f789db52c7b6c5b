#pragma once

// The channel operations of one row of the device table. Every channel, DOS file or device,
// goes through its row for every transfer, end test and close.

#include <cstdint>
#include <optional>
#include <span>

#include "files/channel.h"
#include "files/channel_records.h"
#include "files/device_services.h"
#include "files/open_request.h"
#include "values/string_value.h"

namespace indenter::files {

// A byte read from a channel; nothing at the end of its data.
using ChannelByte = std::optional<uint8_t>;

class DeviceOperations {
 public:
  virtual ~DeviceOperations() = default;
  // Takes the record from `record` when it is ready for it; a failure gives back the host
  // resources it took, the record goes back with `record`.
  virtual void open(DeviceServices& services, const OpenRequest& request, ChannelRecords::NewRecord& record) = 0;
  // Writes out what waits and gives back the host resources, also when it raises; the
  // records free the record afterwards in any case.
  virtual void close(DeviceServices& services, Channel& channel) = 0;
  virtual FileEnd endOfFile(DeviceServices& services, Channel& channel) = 0;
  virtual ChannelByte readByte(DeviceServices& services, Channel& channel) = 0;
  virtual void unreadByte(DeviceServices& services, Channel& channel) = 0;
  virtual void writeByte(DeviceServices& services, Channel& channel, uint8_t byte) = 0;
  virtual uint8_t channelColumn(DeviceServices& services, Channel& channel) = 0;
  virtual uint8_t channelWidth(DeviceServices& services, Channel& channel) = 0;

  // One line by the reading rules into the variable. Raises "Input past end of file" (62) when the
  // data has ended, "Illegal function call" (5) for a line past 32,766 bytes, "Out of string space"
  // (14), "String formula too complex" (16). The named devices have no look-ahead after the CR.
  virtual void readLine(DeviceServices& services, Channel& channel, values::VariableId target);
  // One print item; the bytes go through writeByte unless the row knows better.
  virtual void writeItem(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes);
  // The print statement's line end: CR LF unless the row ends its lines otherwise.
  virtual std::span<const uint8_t> lineEnd(const Channel& channel) const;
  // One print item followed by the line end; rows that buffer append both in one step.
  virtual void writeLine(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes);
  // The print statement is over: what was printed reaches the device.
  virtual void endStatement(DeviceServices& services, Channel& channel);

  // An item of a print statement: the channel's fit test, then the item.
  void printItem(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes);
  // The line of a print statement: the fit test, then the line and its line end.
  virtual void printLine(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes);

 protected:
  // The fit test of a print item of this length: a line end first when the item does not fit
  // the rest of the line, unless the line is empty or the width is 255 (no limit).
  void fitItem(DeviceServices& services, Channel& channel, std::size_t length);
};

}  // namespace indenter::files
