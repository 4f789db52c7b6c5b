#pragma once

// The device table: a row of channel operations for each device code. Row 0 is the DOS
// driver (files and the devices DOS knows by a plain name); rows 1 to 9 are the named devices
// in the order of the device-name table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "files/device_operations.h"

namespace indenter::files {

enum class DeviceCode : int8_t {
  dos = 0,
  keyboard = -1,  // KYBD
  screen = -2,    // SCRN
  console = -3,   // CONS
  com1 = -4,
  com2 = -5,
  lpt1 = -6,
  lpt2 = -7,
  lpt3 = -8,
  pipe = -9,  // PIPE
};

// The device a name of five or more characters names when its fifth is a colon and its first
// four are a device's name in any case: KYBD, SCRN, CONS, COM1, COM2, LPT1, LPT2, LPT3, PIPE.
// None for any other name, which goes to the DOS driver.
std::optional<DeviceCode> namedDevice(std::span<const uint8_t> name);

class DeviceTable {
 public:
  DeviceTable();
  ~DeviceTable();
  DeviceTable(const DeviceTable&) = delete;
  DeviceTable& operator=(const DeviceTable&) = delete;

  DeviceOperations& row(DeviceCode code) { return *rows_[static_cast<std::size_t>(-static_cast<int>(code))]; }

 private:
  std::array<std::unique_ptr<DeviceOperations>, 10> rows_;
};

}  // namespace indenter::files
