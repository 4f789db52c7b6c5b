#pragma once

// The printer that echoes the console: LPT1 through a record of its own that no number bears.

#include <cstdint>
#include <memory>

#include "console/echo_printer.h"
#include "files/channel.h"
#include "files/device_services.h"

namespace indenter::files {

class EchoPrinterChannel final : public console::EchoPrinter {
 public:
  explicit EchoPrinterChannel(DeviceServices& services) : services_(services) {}
  ~EchoPrinterChannel() override;
  // Opens LPT1 by the printer test at the first byte ("Device unavailable" (68) when it cannot be
  // had); the bytes go by the printer rules, a line or 512 bytes a write.
  void echoByte(uint8_t byte) override;
  // Raises what the printer's write raises: "Device unavailable" (68), the errors of the
  // critical-error map.
  void flushEcho() override;
  // Writes what waits and closes LPT1 when it was opened; a failure releases it first.
  void close();

 private:
  DeviceServices& services_;
  std::unique_ptr<Channel> channel_;
};

}  // namespace indenter::files
