#pragma once

// The rows of the named devices, in the order of the device-name table, and what their opens
// share.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "files/channel.h"
#include "files/channel_records.h"
#include "files/device_operations.h"

namespace indenter::files {

std::unique_ptr<DeviceOperations> makeKeyboardDevice();
std::unique_ptr<DeviceOperations> makeScreenDevice();
std::unique_ptr<DeviceOperations> makeConsoleDevice();
std::unique_ptr<DeviceOperations> makeSerialDevice(int port);
std::unique_ptr<DeviceOperations> makePrinterDevice(int unit);
std::unique_ptr<DeviceOperations> makePipeDevice();

// What follows the colon of the device's whole name.
inline std::span<const uint8_t> optionText(const std::string& path) {
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(path.data()), path.size());
  return bytes.subspan(5);
}

// A named device's record: no DOS handle, data to come. Raises "Out of memory" (7) when the pool
// has no room for it.
inline Channel& takeDeviceRecord(ChannelRecords::NewRecord& record, uint8_t mode, uint16_t bufferSize = 0) {
  Channel& channel = record.take(bufferSize);
  channel.mode = mode;
  channel.handle = noHandle;
  channel.flags = channelFlag::moreData;
  return channel;
}

}  // namespace indenter::files
