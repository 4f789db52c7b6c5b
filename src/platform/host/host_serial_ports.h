#pragma once

// COM1 and COM2 on the host: the tty that INDENTER_COM1 or INDENTER_COM2 names, else
// /dev/ttyS0 and /dev/ttyS1, driven with termios, with a receive thread per open port.

#include <array>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace indenter::platform::host {

// The tty a port reaches: the environment's choice or the usual device node.
std::string serialDevicePath(int port);

// Opens the tty of a DOS device name (AUX, COM1 ... COM4) for plain reading and writing,
// raw and without becoming the controlling terminal; -1 when there is none.
int openPlainPort(int unit);

class HostSerialPorts final : public SerialPorts {
 public:
  HostSerialPorts();
  ~HostSerialPorts() override;
  HostSerialPorts(const HostSerialPorts&) = delete;
  HostSerialPorts& operator=(const HostSerialPorts&) = delete;

  PortOpen open(int port, const SerialSettings& settings) override;
  void close(int port) override;
  ModemLines modemLines(int port) override;
  std::size_t receive(int port, uint8_t* bytes, std::size_t count) override;
  std::size_t received(int port) override;
  uint8_t takeConditions(int port) override;
  std::size_t send(int port, const uint8_t* bytes, std::size_t count) override;
  bool transmitEmpty(int port) override;
  void waitForPort(int port, int milliseconds) override;
  uint64_t nowMs() override;

  struct Port;

 private:
  std::array<std::unique_ptr<Port>, 2> ports_;
};

// The termios flags for a port's settings, apart from the speed; pure, for tests.
struct TermiosFlags {
  unsigned controlSet = 0;    // c_cflag bits to set
  unsigned controlClear = 0;  // c_cflag bits to clear
};
TermiosFlags termiosFlagsFor(const SerialSettings& settings);
// The termios speed constant for a speed of the adapter's table; 0 for any other.
unsigned termiosSpeedFor(uint32_t speed);

}  // namespace indenter::platform::host
