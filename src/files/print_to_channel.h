#pragma once

// Where the console's print statements go while a channel is chosen for one statement.

#include <cstdint>
#include <span>

#include "console/print_target.h"
#include "files/channel_records.h"
#include "files/device_services.h"

namespace indenter::files {

class PrintToChannel final : public console::PrintTarget {
 public:
  PrintToChannel(ChannelRecords& records, DeviceServices& services) : records_(records), services_(services) {}

  // Each goes to the chosen channel through its row, with the channel's own fit test, and does
  // nothing once no channel is chosen. They raise "Bad file mode" (54) for a binary channel and
  // what the row raises, telling the channel's name.
  void printItem(std::span<const uint8_t> bytes) override;
  void printLineEnd() override;
  // The statement is over: the channel is no longer chosen, and a device gets what was printed.
  void endStatement() override;
  void printLine(std::span<const uint8_t> bytes) override;

 private:
  // The line through the channel's row, with its fit test and the statement's end.
  [[gnu::noinline]] void printLineThroughRow(Channel& channel, std::span<const uint8_t> bytes);

  ChannelRecords& records_;
  DeviceServices& services_;
};

}  // namespace indenter::files
