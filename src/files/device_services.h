#pragma once

// What every row of the device table reaches: the drive, the console, the string store, the
// channel records, the keyboard and the serial ports, and the check that runs while a device keeps the
// program waiting.

#include <array>
#include <cstdint>
#include <functional>

#include "console/console.h"
#include "files/channel.h"
#include "files/channel_records.h"
#include "platform/platform.h"
#include "values/string_store.h"

namespace indenter::files {

// LPT1 to LPT3: the width and the column that every channel on the printer shares.
struct PrinterRow {
  uint8_t width = 80;
  uint8_t column = 0;
  bool afterCr = false;  // the last byte written was a CR
};

struct DeviceServices {
  DeviceServices(platform::FileSystem& fileSystem, console::Console& theConsole, values::StringStore& stringStore,
                 platform::Version dosVersion, ChannelRecords& channelRecords)
      : fs(fileSystem), console(theConsole), store(stringStore), version(dosVersion), records(channelRecords) {}

  platform::FileSystem& fs;
  console::Console& console;
  values::StringStore& store;  // where a line read goes
  platform::Version version;
  ChannelRecords& records;
  platform::Keyboard* keyboard = nullptr;
  platform::SerialPorts* serialPorts = nullptr;
  // The keyboard-event check that runs between the slices of every device wait.
  std::function<void()> eventCheck;
  std::array<PrinterRow, 3> printers;

  // Before a device waits and between its slices: output on show, the keys acted on.
  void waitCheck();
  // Raises the error of a critical error; returns when the outcome holds none.
  void checkCritical(const platform::Outcome& outcome);
  // A read, write or close that failed on a channel.
  [[noreturn]] void failTransfer(Channel& channel, const platform::Outcome& outcome);
};

}  // namespace indenter::files
