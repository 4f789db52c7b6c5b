// The host serial ports on a pseudo-terminal pair: the far side is the test's.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/host/host_serial_ports.h"

namespace indenter::platform::host {
namespace {

// Checks how serial settings become termios flags, then drives HostSerialPorts against a
// pseudo-terminal pair. The fixture puts the near side's name in INDENTER_COM1, from which port 0
// finds its device, while the test writes, reads and closes the far side. Line settings are read
// back through the far descriptor too, because both sides of a pair share them. Bytes and hang-ups
// arrive asynchronously, so the tests wait for them in loops with a fixed number of tries.
TEST(SerialSettings, TermiosFlagsFollowTheOptions) {
  struct Case {
    char parity;
    uint8_t dataBits;
    uint8_t stopBits;
    unsigned set;
  };
  // Mark and space parity differ only in PARODD: 'M' has it beside CMSPAR, 'S' does not. A
  // stopBits of 15 expects the same CSTOPB as 2.
  const Case cases[] = {
      {'N', 8, 1, CS8},
      {'E', 7, 1, CS7 | PARENB},
      {'O', 7, 2, CS7 | PARENB | PARODD | CSTOPB},
      {'M', 6, 1, CS6 | PARENB | PARODD | CMSPAR},
      {'S', 5, 15, CS5 | PARENB | CMSPAR | CSTOPB},
  };
  for (const Case& c : cases) {
    SerialSettings s;
    s.parity = c.parity;
    s.dataBits = c.dataBits;
    s.stopBits = c.stopBits;
    TermiosFlags flags = termiosFlagsFor(s);
    EXPECT_EQ(flags.controlSet, c.set | CLOCAL | CREAD) << c.parity;
    // Setting bits alone cannot turn off hardware flow control that the line already had, so
    // CRTSCTS must be in the mask to clear.
    EXPECT_NE(flags.controlClear & CRTSCTS, 0u);
  }
  EXPECT_EQ(termiosSpeedFor(9600), unsigned{B9600});
  EXPECT_EQ(termiosSpeedFor(2000), 0u);
}

class PseudoTerminalPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&far_, &near_, name_, nullptr, nullptr), 0);
    setenv("INDENTER_COM1", name_, 1);
  }
  void TearDown() override {
    unsetenv("INDENTER_COM1");
    // A test that hangs up closes far_ itself and sets it to -1; a second close could hit a
    // descriptor number reused since.
    if (far_ >= 0) close(far_);
    close(near_);
  }
  // Stops at `want` bytes or after 200 tries, so a lost byte gives a short string for the caller's
  // comparison instead of a hang.
  std::string receiveAll(HostSerialPorts& ports, std::size_t want) {
    std::string got;
    for (int tries = 0; tries < 200 && got.size() < want; ++tries) {
      uint8_t buffer[64];
      std::size_t n = ports.receive(0, buffer, sizeof buffer);
      got.append(reinterpret_cast<char*>(buffer), n);
      if (n == 0) ports.waitForPort(0, 50);
    }
    return got;
  }

  int far_ = -1;
  int near_ = -1;
  char name_[128] = {};
};

TEST_F(PseudoTerminalPort, SetsTheLineAndRestoresItAtTheClose) {
  termios before;
  ASSERT_EQ(tcgetattr(far_, &before), 0);
  HostSerialPorts ports;
  SerialSettings s;
  s.speed = 1200;
  s.parity = 'M';
  s.dataBits = 7;
  s.stopBits = 2;
  ASSERT_EQ(ports.open(0, s), PortOpen::opened);
  termios seen;
  ASSERT_EQ(tcgetattr(far_, &seen), 0);
  EXPECT_EQ(cfgetospeed(&seen), speed_t{B1200});
  EXPECT_NE(seen.c_cflag & CSTOPB, 0u);
  EXPECT_NE(seen.c_cflag & PARODD, 0u);
  EXPECT_NE(seen.c_cflag & CMSPAR, 0u);
  ModemLines lines = ports.modemLines(0);
  EXPECT_TRUE(lines.dsr && lines.cts && lines.cd);  // a pseudo-terminal has none: all present
  // far_ stays open across the close, so the restored settings can still be read through it.
  ports.close(0);
  termios after;
  ASSERT_EQ(tcgetattr(far_, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(PseudoTerminalPort, ReceivesSendsAndSeesTheHangUp) {
  HostSerialPorts ports;
  SerialSettings s;
  s.parity = 'N';
  s.dataBits = 8;
  s.receiveQueueBytes = 4;  // a full queue leaves the rest with the host
  ASSERT_EQ(ports.open(0, s), PortOpen::opened);
  ASSERT_EQ(write(far_, "abcdefghij", 10), 10);
  EXPECT_EQ(receiveAll(ports, 10), "abcdefghij");
  // Ten bytes through a queue of four must arrive without an overflow being reported.
  EXPECT_EQ(ports.takeConditions(0) & lineCondition::overflow, 0);

  const uint8_t out[] = {'o', 'k'};
  EXPECT_EQ(ports.send(0, out, 2), 2u);
  char back[2];
  ASSERT_EQ(read(far_, back, 2), 2);
  EXPECT_EQ(std::string(back, 2), "ok");

  close(far_);
  far_ = -1;
  uint8_t conditions = 0;
  for (int tries = 0; tries < 100 && (conditions & lineCondition::hangUp) == 0; ++tries) {
    ports.waitForPort(0, 20);
    conditions = ports.takeConditions(0);
  }
  EXPECT_NE(conditions & lineCondition::hangUp, 0);
}

// The processor time the whole test process has used, in milliseconds.
double processorMs() {
  timespec used{};
  // This clock adds up all threads of the process, so the receive thread's work is counted too.
  // Half a second of use reads as tv_nsec 500000000 and gives 500.0.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) * 1000.0 + static_cast<double>(used.tv_nsec) / 1e6;
}

// A line that hangs up while the receive queue is full (its reader held elsewhere) costs the
// receive thread nothing while it waits for room; once there is room, the queued bytes come
// and then the hang-up.
TEST_F(PseudoTerminalPort, AHangUpWithTheQueueFullDoesNotSpin) {
  HostSerialPorts ports;
  SerialSettings s;
  s.parity = 'N';
  s.dataBits = 8;
  s.receiveQueueBytes = 4;
  ASSERT_EQ(ports.open(0, s), PortOpen::opened);
  ASSERT_EQ(write(far_, "abcdef", 6), 6);
  // The hang-up must find the queue already full: four of the six bytes are in it before far_ is
  // closed.
  for (int tries = 0; tries < 100 && ports.received(0) < 4; ++tries) ports.waitForPort(0, 20);
  ASSERT_EQ(ports.received(0), 4u);
  close(far_);
  far_ = -1;
  const double before = processorMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A thread that spins takes about all of it; one that waits, nearly none.
  EXPECT_LT(processorMs() - before, 100.0);
  uint8_t bytes[4];
  EXPECT_EQ(ports.receive(0, bytes, sizeof bytes), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "abcd");
  uint8_t conditions = 0;
  for (int tries = 0; tries < 100 && (conditions & lineCondition::hangUp) == 0; ++tries) {
    // Reading goes on so that bytes after the fourth cannot fill the queue again ahead of the
    // hang-up.
    ports.receive(0, bytes, sizeof bytes);
    ports.waitForPort(0, 20);
    conditions = ports.takeConditions(0);
  }
  EXPECT_NE(conditions & lineCondition::hangUp, 0);
}

TEST(SerialPorts, AMissingDeviceIsNoPort) {
  setenv("INDENTER_COM2", "/nonexistent/tty", 1);
  HostSerialPorts ports;
  EXPECT_EQ(ports.open(1, SerialSettings{}), PortOpen::noSuchPort);
  unsetenv("INDENTER_COM2");
}

}  // namespace
}  // namespace indenter::platform::host
