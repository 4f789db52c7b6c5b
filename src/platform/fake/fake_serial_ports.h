#pragma once

// Serial ports for tests: scripted arrivals on a clock of its own that only waits move on.

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/platform.h"

namespace indenter::platform::fake {

class FakeSerialPorts final : public SerialPorts {
 public:
  struct Port {
    bool present = true;
    bool open = false;
    SerialSettings settings;
    ModemLines lines;
    // Bytes and conditions that arrive at a time on the clock.
    struct Arrival {
      uint64_t atMs = 0;
      std::string bytes;
      uint8_t conditions = 0;
    };
    std::deque<Arrival> arrivals;
    std::string queue;  // arrived, not yet taken
    uint8_t conditions = 0;
    std::string sent;
    std::size_t transmitRoom = SIZE_MAX;  // bytes the transmit queue still takes
    bool drains = true;                   // the transmit queue empties
    int opens = 0;
    int closes = 0;
  };

  std::array<Port, 2> ports;
  uint64_t clockMs = 0;
  int waits = 0;

  void arrive(int port, std::string bytes, uint64_t atMs = 0, uint8_t conditions = 0) {
    ports.at(static_cast<std::size_t>(port)).arrivals.push_back({atMs, std::move(bytes), conditions});
  }

  PortOpen open(int port, const SerialSettings& settings) override;
  void close(int port) override;
  ModemLines modemLines(int port) override { return ports.at(static_cast<std::size_t>(port)).lines; }
  std::size_t receive(int port, uint8_t* bytes, std::size_t count) override;
  std::size_t received(int port) override;
  uint8_t takeConditions(int port) override;
  std::size_t send(int port, const uint8_t* bytes, std::size_t count) override;
  bool transmitEmpty(int port) override;
  void waitForPort(int port, int milliseconds) override;
  uint64_t nowMs() override { return clockMs; }

 private:
  void deliver(Port& port);
};

}  // namespace indenter::platform::fake
