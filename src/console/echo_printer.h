#pragma once

// The printer that echoes console output while the printer echo is on.

#include <cstdint>

namespace indenter::console {

class EchoPrinter {
 public:
  virtual ~EchoPrinter() = default;
  // Raises "Device unavailable" (68) when the printer cannot be had, or its device errors.
  virtual void echoByte(uint8_t byte) = 0;
  // The bytes held back reach the printer; before every wait.
  virtual void flushEcho() = 0;
};

}  // namespace indenter::console
