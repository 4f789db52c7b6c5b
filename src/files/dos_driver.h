#pragma once

// DeviceCode 0: files and the devices DOS knows by a plain name, through DOS's own calls.

#include "files/channel_service.h"

namespace indenter::files {

class DosDriver final : public DeviceOperations {
 public:
  // Raises 55, 53, 76, 67, 75, 70, 57, 7 and the errors of the critical-error map.
  void open(ChannelService& service, const OpenRequest& request) override;
  // Writes out what waits and releases the record, also when the close fails.
  void close(ChannelService& service, Channel& channel) override;
  int16_t endOfFile(ChannelService& service, Channel& channel) override;
  int readByte(ChannelService& service, Channel& channel) override { return service.dosReadByte(channel); }
  void unreadByte(ChannelService& service, Channel& channel) override { service.dosUnreadByte(channel); }
  void writeByte(ChannelService& service, Channel& channel, uint8_t byte) override {
    service.dosWriteByte(channel, byte);
  }
  uint8_t channelColumn(ChannelService&, Channel& channel) override { return channel.column; }
  uint8_t channelWidth(ChannelService&, Channel& channel) override { return channel.width; }
};

}  // namespace indenter::files
