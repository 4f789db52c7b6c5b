#pragma once

// The option text after a device name's colon, read by small pure functions.

#include <cstdint>
#include <optional>
#include <span>

namespace indenter::files {

// A printer's options: nothing or blanks, or BIN in any case with only blanks after it.
// None when the text is anything else ("Bad file name" (64)).
struct PrinterOptions {
  bool binary = false;
};
std::optional<PrinterOptions> parsePrinterOptions(std::span<const uint8_t> text);

enum class SerialTransfer : uint8_t { neither, ascii, binary };

// A serial port's options with every default filled in.
struct SerialOptions {
  uint16_t speed = 300;
  char parity = 'E';
  uint8_t dataBits = 7;
  uint8_t stopBits = 1;  // 1, 2, or 15 for one and a half
  uint16_t cdTimeoutMs = 0;
  uint16_t csTimeoutMs = 1000;
  uint16_t dsTimeoutMs = 1000;
  uint16_t openTimeoutMs = 10000;
  uint16_t receiveQueueBytes = 512;
  uint16_t transmitQueueBytes = 512;
  bool noRts = false;         // RS
  bool lineFeed = false;      // LF
  bool parityErrors = false;  // PE
  SerialTransfer transfer = SerialTransfer::neither;
};

// Speed, parity, data bits and stop bits in their places, then the options in any order;
// an empty option field ends the text. None for any text the port cannot take: a bad
// number, field or option, a second ASC or BIN, parity with 8 data bits, a speed outside
// the adapter's table (all "Bad file name" (64)).
std::optional<SerialOptions> parseSerialOptions(std::span<const uint8_t> text);

}  // namespace indenter::files
