/*
 * Turns a device name into its code and holds one operations object for each code. A code is the
 * negative of its row's index, so com2, which is -5, reaches rows_[5]. The constructor's order
 * must therefore stay in step with the enum.
 */
#include "files/device_table.h"

#include <string_view>

#include "files/dos_driver.h"
#include "files/named_devices.h"
#include "platform/dos_characters.h"

namespace indenter::files {
namespace {

struct DeviceName {
  std::string_view name;
  DeviceCode code;
};

constexpr std::array<DeviceName, 9> deviceNameTable{{
    {"KYBD", DeviceCode::keyboard},
    {"SCRN", DeviceCode::screen},
    {"CONS", DeviceCode::console},
    {"COM1", DeviceCode::com1},
    {"COM2", DeviceCode::com2},
    {"LPT1", DeviceCode::lpt1},
    {"LPT2", DeviceCode::lpt2},
    {"LPT3", DeviceCode::lpt3},
    {"PIPE", DeviceCode::pipe},
}};

}  // namespace

std::optional<DeviceCode> namedDevice(std::span<const uint8_t> name) {
  // "COM1:" passes this test, while "COM1" without its colon names no device here.
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  for (const DeviceName& row : deviceNameTable) {
    bool same = true;
    for (std::size_t i = 0; i < 4 && same; ++i)
      same = platform::upperCase(name[i]) == static_cast<uint8_t>(row.name[i]);
    if (same) return row.code;
  }
  return std::nullopt;
}

DeviceTable::DeviceTable() {
  rows_[0] = makeDosDriver();
  rows_[1] = makeKeyboardDevice();
  rows_[2] = makeScreenDevice();
  rows_[3] = makeConsoleDevice();
  // Ports and printer units count from 0, so COM2 is port 1 and LPT3 is unit 2.
  rows_[4] = makeSerialDevice(0);
  rows_[5] = makeSerialDevice(1);
  rows_[6] = makePrinterDevice(0);
  rows_[7] = makePrinterDevice(1);
  rows_[8] = makePrinterDevice(2);
  rows_[9] = makePipeDevice();
}

DeviceTable::~DeviceTable() = default;

}  // namespace indenter::files
