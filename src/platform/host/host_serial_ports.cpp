#include "platform/host/host_serial_ports.h"
#include "platform/host/signals.h"
#include "platform/host/system_calls.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace indenter::platform::host {

std::string serialDevicePath(int port) {
  std::string variable = "INDENTER_COM" + std::to_string(port + 1);
  const char* named = std::getenv(variable.c_str());
  if (named != nullptr && *named != 0) return named;
  // Ports from 2 up exist only when the environment names them; the empty path tells the callers
  // there is none.
  if (port < 2) return "/dev/ttyS" + std::to_string(port);
  return {};
}

int openPlainPort(int unit) {
  std::string path = serialDevicePath(unit);
  if (path.empty()) return -1;
  // O_NONBLOCK keeps the open from waiting for a carrier; it is cleared next, so that later reads
  // and writes block.
  int fd = retryTransient([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
  if (fd < 0) return -1;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  termios port;
  // A path that is not a terminal fails here and is used as it is.
  if (tcgetattr(fd, &port) == 0) {
    cfmakeraw(&port);
    tcsetattr(fd, TCSANOW, &port);
  }
  return fd;
}

unsigned termiosSpeedFor(uint32_t speed) {
  switch (speed) {
    case 75:
      return B75;
    case 110:
      return B110;
    case 150:
      return B150;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    // 0 is also B0, the hang-up speed, so it cannot be mistaken for a real one; open() refuses the
    // port on it.
    default:
      return 0;
  }
}

TermiosFlags termiosFlagsFor(const SerialSettings& settings) {
  TermiosFlags flags;
  flags.controlSet = CLOCAL | CREAD;
  // These bits must be cleared before controlSet is applied, or old size and parity bits would mix
  // with the new ones.
  flags.controlClear = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
  switch (settings.dataBits) {
    case 5:
      flags.controlSet |= CS5;
      break;
    case 6:
      flags.controlSet |= CS6;
      break;
    case 7:
      flags.controlSet |= CS7;
      break;
    default:
      flags.controlSet |= CS8;
  }
  if (settings.parity != 'N') flags.controlSet |= PARENB;
  if (settings.parity == 'O' || settings.parity == 'M') flags.controlSet |= PARODD;
  // CMSPAR makes the parity bit constant and PARODD then picks its value: 'M' gives PARENB, PARODD
  // and CMSPAR, 'S' the same without PARODD.
  if (settings.parity == 'M' || settings.parity == 'S') flags.controlSet |= CMSPAR;
  if (settings.stopBits != 1) flags.controlSet |= CSTOPB;
  return flags;
}

struct HostSerialPorts::Port {
  int fd = -1;
  int wake = -1;  // tells the receive thread to stop, or that the queue has room again
  termios saved{};
  std::size_t capacity = 512;
  std::thread receiver;

  std::mutex lock;
  std::condition_variable changed;
  std::deque<uint8_t> queue;
  bool hungUp = false;
  bool stopping = false;
  uint64_t changes = 0;  // counts arrivals, so that a wait sees what came after its look
  uint64_t seen = 0;
  // The driver's error counts at the last look; takeConditions reports what differs from them.
  serial_icounter_struct counted{};
  bool counters = false;

  void receive() {
    uint8_t chunk[512];
    for (;;) {
      bool room;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (stopping) return;
        room = queue.size() < capacity;
      }
      // A full queue is not read: the host keeps the bytes until there is room. Nor is the
      // port polled then, since a hang-up would answer every poll at once: it is seen once
      // the program has taken bytes and there is room again.
      pollfd fds[2] = {{wake, POLLIN, 0}, {room ? fd : -1, POLLIN, 0}};
      int ready = ::poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) {
        uint64_t value;
        if (::read(wake, &value, sizeof value) < 0 && errno != EAGAIN) return;
        continue;
      }
      if (fds[1].revents == 0) continue;
      std::size_t want;
      {
        std::lock_guard<std::mutex> hold(lock);
        want = std::min(sizeof chunk, capacity - std::min(capacity, queue.size()));
      }
      if (want == 0) continue;
      ssize_t n = ::read(fd, chunk, want);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::lock_guard<std::mutex> hold(lock);
      if (n <= 0) {
        // An unplugged adapter or a closed far side of a pseudo-terminal.
        hungUp = true;
        ++changes;
        changed.notify_all();
        return;
      }
      queue.insert(queue.end(), chunk, chunk + n);
      ++changes;
      changed.notify_all();
    }
  }

  // The write can be ignored: it would fail for a full counter only when a wake-up is already
  // pending.
  void poke() const {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
  }
};

HostSerialPorts::HostSerialPorts() = default;

HostSerialPorts::~HostSerialPorts() {
  for (int port = 0; port < 2; ++port) close(port);
}

PortOpen HostSerialPorts::open(int port, const SerialSettings& settings) {
  // A port that is already open is refused too, so its running thread and saved settings are not
  // replaced.
  if (port < 0 || port > 1 || ports_[static_cast<std::size_t>(port)]) return PortOpen::noSuchPort;
  std::string path = serialDevicePath(port);
  unsigned speed = termiosSpeedFor(settings.speed);
  if (path.empty() || speed == 0) return PortOpen::noSuchPort;
  auto p = std::make_unique<Port>();
  p->fd = retryTransient([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (p->fd < 0) return PortOpen::noSuchPort;
  if (tcgetattr(p->fd, &p->saved) != 0) {
    ::close(p->fd);
    return PortOpen::noSuchPort;
  }
  // Starting from the saved settings keeps whatever is not changed below, and close() can put the
  // originals back.
  termios t = p->saved;
  cfmakeraw(&t);
  TermiosFlags flags = termiosFlagsFor(settings);
  t.c_cflag &= ~static_cast<tcflag_t>(flags.controlClear);
  t.c_cflag |= static_cast<tcflag_t>(flags.controlSet);
  // XON and XOFF bytes pass through as data, and input parity is not checked.
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, static_cast<speed_t>(speed));
  cfsetospeed(&t, static_cast<speed_t>(speed));
  p->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (p->wake < 0 || tcsetattr(p->fd, TCSANOW, &t) != 0) {
    tcsetattr(p->fd, TCSANOW, &p->saved);
    if (p->wake >= 0) ::close(p->wake);
    ::close(p->fd);
    return PortOpen::noSuchPort;
  }
  int raise = TIOCM_DTR | (settings.raiseRts ? TIOCM_RTS : 0);
  ioctl(p->fd, TIOCMBIS, &raise);  // a pseudo-terminal has no modem lines to raise
  // Opening a tty usually raises RTS by itself, so it has to be lowered explicitly.
  if (!settings.raiseRts) {
    int rts = TIOCM_RTS;
    ioctl(p->fd, TIOCMBIC, &rts);
  }
  // The starting counts keep errors from before this open out of the first report; a tty without
  // counters leaves the flag false.
  p->counters = ioctl(p->fd, TIOCGICOUNT, &p->counted) == 0;
  p->capacity = settings.receiveQueueBytes;
  // The Port lives on the heap, so this pointer stays good when its owner moves into ports_, and
  // close() joins the thread before freeing it.
  Port* raw = p.get();
  p->receiver = std::thread([raw] {
    keepWatchedSignalsAway();
    raw->receive();
  });
  ports_[static_cast<std::size_t>(port)] = std::move(p);
  return PortOpen::opened;
}

void HostSerialPorts::close(int port) {
  if (port < 0 || port > 1) return;
  std::unique_ptr<Port> p = std::move(ports_[static_cast<std::size_t>(port)]);
  if (!p) return;
  {
    // The flag is set before the poke, so the woken thread is sure to find it.
    std::lock_guard<std::mutex> hold(p->lock);
    p->stopping = true;
  }
  p->poke();
  // The join comes before the descriptors are closed; otherwise the thread could poll a number
  // already reused for another file.
  if (p->receiver.joinable()) p->receiver.join();
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(p->fd, TIOCMBIC, &lines);
  tcsetattr(p->fd, TCSANOW, &p->saved);
  ::close(p->fd);
  ::close(p->wake);
}

ModemLines HostSerialPorts::modemLines(int port) {
  // at() throws for a port beyond the array; a closed port is a null entry.
  Port* p = ports_.at(static_cast<std::size_t>(port)).get();
  int bits = 0;
  if (p == nullptr || ioctl(p->fd, TIOCMGET, &bits) != 0) return {};
  return {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_CD) != 0};
}

std::size_t HostSerialPorts::receive(int port, uint8_t* bytes, std::size_t count) {
  Port* p = ports_.at(static_cast<std::size_t>(port)).get();
  if (p == nullptr) return 0;
  std::size_t n;
  bool wasFull;
  {
    std::lock_guard<std::mutex> hold(p->lock);
    // Noted before bytes are taken: a thread that found the queue full is not watching the tty and
    // needs the poke below. The eventfd holds the poke even if the thread has not reached its poll
    // yet.
    wasFull = p->queue.size() >= p->capacity;
    n = std::min(count, p->queue.size());
    std::copy_n(p->queue.begin(), n, bytes);
    p->queue.erase(p->queue.begin(), p->queue.begin() + static_cast<std::ptrdiff_t>(n));
    p->seen = p->changes;
  }
  if (wasFull && n > 0) p->poke();
  return n;
}

std::size_t HostSerialPorts::received(int port) {
  Port* p = ports_.at(static_cast<std::size_t>(port)).get();
  if (p == nullptr) return 0;
  std::lock_guard<std::mutex> hold(p->lock);
  p->seen = p->changes;
  return p->queue.size();
}

uint8_t HostSerialPorts::takeConditions(int port) {
  Port* p = ports_.at(static_cast<std::size_t>(port)).get();
  if (p == nullptr) return 0;
  uint8_t conditions = 0;
  if (p->counters) {
    serial_icounter_struct now{};
    if (ioctl(p->fd, TIOCGICOUNT, &now) == 0) {
      if (now.overrun != p->counted.overrun) conditions |= lineCondition::overrun;
      if (now.parity != p->counted.parity) conditions |= lineCondition::parity;
      if (now.frame != p->counted.frame) conditions |= lineCondition::framing;
      if (now.brk != p->counted.brk) conditions |= lineCondition::breakSignal;
      if (now.buf_overrun != p->counted.buf_overrun) conditions |= lineCondition::overflow;
      // Moving the base reports each counter change once, while a hang-up is repeated on every
      // call until the port is closed.
      p->counted = now;
    }
  }
  std::lock_guard<std::mutex> hold(p->lock);
  if (p->hungUp) conditions |= lineCondition::hangUp;
  return conditions;
}

// The descriptor is non-blocking, so a full output buffer gives a short count or 0, and the caller
// has to offer the rest again.
std::size_t HostSerialPorts::send(int port, const uint8_t* bytes, std::size_t count) {
  Port* p = ports_.at(static_cast<std::size_t>(port)).get();
  if (p == nullptr) return 0;
  ssize_t n;
  do n = ::write(p->fd, bytes, count);
  while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool HostSerialPorts::transmitEmpty(int port) {
  Port* p = ports_.at(static_cast<std::size_t>(port)).get();
  if (p == nullptr) return true;
  int waiting = 0;
  // A failed query counts as empty, so a caller waiting for the output to drain is not held up for
  // good.
  if (ioctl(p->fd, TIOCOUTQ, &waiting) != 0) return true;
  return waiting == 0;
}

void HostSerialPorts::waitForPort(int port, int milliseconds) {
  Port* p = ports_.at(static_cast<std::size_t>(port)).get();
  if (p == nullptr) {
    // Sleeping the full time keeps a caller that loops on a closed port from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  std::unique_lock<std::mutex> hold(p->lock);
  // If the last look left seen at 3 and a byte then made changes 4, this returns at once instead
  // of missing it.
  p->changed.wait_for(hold, std::chrono::milliseconds(milliseconds), [p] { return p->changes != p->seen; });
  p->seen = p->changes;
}

uint64_t HostSerialPorts::nowMs() {
  // The monotonic clock ignores changes to the system time, so only differences mean anything; 12
  // s and 345678901 ns give 12345.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace indenter::platform::host
