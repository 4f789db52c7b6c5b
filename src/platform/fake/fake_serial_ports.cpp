/*
 * Plays two serial ports from scripted arrivals on a clock that waitForPort moves forward.
 * Receiving, counting and taking conditions each first deliver what is due by that clock, so bytes
 * show up only once it has reached their time. A port number other than 0 or 1 makes at() throw.
 */
#include "platform/fake/fake_serial_ports.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace indenter::platform::fake {

PortOpen FakeSerialPorts::open(int port, const SerialSettings& settings) {
  Port& p = ports.at(static_cast<std::size_t>(port));
  if (!p.present) return PortOpen::noSuchPort;
  p.open = true;
  p.settings = settings;
  ++p.opens;
  return PortOpen::opened;
}

void FakeSerialPorts::close(int port) {
  Port& p = ports.at(static_cast<std::size_t>(port));
  p.open = false;
  // Bytes already delivered are lost; arrivals still to come and conditions not yet taken stay.
  p.queue.clear();
  ++p.closes;
}

void FakeSerialPorts::deliver(Port& port) {
  // Stops at the first arrival not yet due, so arrivals must be queued in order of time.
  while (!port.arrivals.empty() && port.arrivals.front().atMs <= clockMs) {
    Port::Arrival& next = port.arrivals.front();
    port.queue += next.bytes;
    port.conditions |= next.conditions;
    port.arrivals.pop_front();
  }
}

std::size_t FakeSerialPorts::receive(int port, uint8_t* bytes, std::size_t count) {
  Port& p = ports.at(static_cast<std::size_t>(port));
  deliver(p);
  std::size_t n = std::min(count, p.queue.size());
  std::memcpy(bytes, p.queue.data(), n);
  p.queue.erase(0, n);
  return n;
}

std::size_t FakeSerialPorts::received(int port) {
  Port& p = ports.at(static_cast<std::size_t>(port));
  deliver(p);
  return p.queue.size();
}

uint8_t FakeSerialPorts::takeConditions(int port) {
  Port& p = ports.at(static_cast<std::size_t>(port));
  deliver(p);
  return std::exchange(p.conditions, uint8_t{0});
}

std::size_t FakeSerialPorts::send(int port, const uint8_t* bytes, std::size_t count) {
  Port& p = ports.at(static_cast<std::size_t>(port));
  std::size_t n = std::min(count, p.transmitRoom);
  p.sent.append(reinterpret_cast<const char*>(bytes), n);
  // SIZE_MAX stands for endless room. With room for 10, sending 16 takes 10 and the next send
  // takes 0.
  if (p.transmitRoom != SIZE_MAX) p.transmitRoom -= n;
  return n;
}

bool FakeSerialPorts::transmitEmpty(int port) { return ports.at(static_cast<std::size_t>(port)).drains; }

void FakeSerialPorts::waitForPort(int port, int milliseconds) {
  ++waits;
  Port& p = ports.at(static_cast<std::size_t>(port));
  // From clock 100, a wait of 50 ends at 150, or at 120 if the next arrival is due then; one
  // already due does not shorten it.
  uint64_t until = clockMs + static_cast<uint64_t>(milliseconds);
  // Wake at the next arrival when it comes within the wait.
  if (!p.arrivals.empty() && p.arrivals.front().atMs > clockMs && p.arrivals.front().atMs < until)
    until = p.arrivals.front().atMs;
  clockMs = until;
}

}  // namespace indenter::platform::fake
