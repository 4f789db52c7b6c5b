#pragma once

// What the printer rows and the echo printer share: the printer rules and the printer test.

#include <cstddef>
#include <cstdint>

#include "files/channel.h"
#include "files/device_services.h"

namespace indenter::files {

// The printer rules, giving each byte to `emit` as the printer is to get it: the column
// counted, CR followed by LF (when `lfAfterCr`), the LF of a line end after it dropped, and a
// line end when a printable byte reaches the width. With `binary`, the byte alone.
template <typename Emit>
void printerRule(PrinterRow& row, uint8_t byte, bool binary, bool lfAfterCr, Emit emit) {
  constexpr uint8_t cr = 0x0D;
  constexpr uint8_t lf = 0x0A;
  constexpr uint8_t backspace = 0x08;
  auto count = [&](uint8_t b) {
    if (b == cr)
      row.column = 0;
    else if (b == backspace)
      row.column = static_cast<uint8_t>(row.column > 0 ? row.column - 1 : 0);
    else if (b >= 32)
      ++row.column;
  };
  count(byte);
  if (binary) {
    emit(byte);
    return;
  }
  if (byte == lf && row.afterCr) {
    row.afterCr = false;
    return;
  }
  row.afterCr = false;
  emit(byte);
  if (byte == cr) {
    if (lfAfterCr) emit(lf);
    row.afterCr = true;
  } else if (byte >= 32 && row.width != 255 && row.column == row.width) {
    emit(cr);
    emit(lf);
    row.column = 0;
    row.afterCr = true;
  }
}

// The printer test: the DOS device LPT1 to LPT3 (unit 0 to 2), which must be a character device,
// switched to raw mode, becomes the channel's handle. Anything else gives the handle back and
// raises "Device unavailable" (68).
void attachPrinter(DeviceServices& services, Channel& channel, int unit);
// Raises "Device unavailable" (68) when DOS refuses the write, and the errors of the critical-error
// map.
void writePrinter(DeviceServices& services, Channel& channel, const uint8_t* bytes, std::size_t count);
// The handle back to DOS, once. Raises what a failed close raises.
void detachPrinter(DeviceServices& services, Channel& channel);

}  // namespace indenter::files
