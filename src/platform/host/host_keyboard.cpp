#include "platform/host/host_keyboard.h"
#include "platform/host/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <utility>
#include <vector>

#include "platform/host/system_calls.h"

namespace indenter::platform::host {

namespace {

// The order in which takeEvent hands out what is pending.
constexpr KeyboardEvent eventOrder[] = {KeyboardEvent::terminate, KeyboardEvent::printerEchoToggle,
                                        KeyboardEvent::pauseToggle, KeyboardEvent::breakKey};

// A read of the terminal that found no more keys: its end or a hang-up, unless the program
// only runs in the background, where reading its terminal fails with EIO too.
bool terminalLost(int fd, int error) {
  if (error != EIO) return true;
  pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

}  // namespace

HostKeyboard::HostKeyboard(int terminalFd) : fd_(terminalFd) {}

HostKeyboard::~HostKeyboard() { stop(); }

bool HostKeyboard::start() {
  // Without a terminal no key ever comes: the events come from the signal watcher alone.
  if (reader_.joinable() || fd_ < 0) return true;
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    wake_[0] = wake_[1] = -1;
    return false;
  }
  reader_ = std::thread([this] {
    keepWatchedSignalsAway();
    readTerminal();
  });
  return true;
}

void HostKeyboard::stop() {
  if (!reader_.joinable()) return;
  // The reader sees the pipe's end: a close cannot be lost as a written byte can.
  close(std::exchange(wake_[1], -1));
  reader_.join();
  close(std::exchange(wake_[0], -1));
}

void HostKeyboard::readTerminal() {
  std::vector<DecodedKey> keys;
  unsigned char bytes[256];
  int fd = fd_;
  for (;;) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};  // poll skips a negative fd
    int ready = poll(fds, 2, decoder_.pending() ? KeyDecoder::escapeTimeoutMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    keys.clear();
    ssize_t n = 0;
    if (ready == 0) {
      decoder_.timeout(keys);
    } else if (fds[1].revents != 0) {
      n = ::read(fd, bytes, sizeof bytes);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) decoder_.feed(bytes[i], keys);
      } else if (n == 0 || (errno != EINTR && !wouldBlock(errno))) {
        // No more keys come; a terminal that hung up ends the run as SIGHUP does, even
        // when SIGHUP itself is ignored.
        if (terminalLost(fd, n < 0 ? errno : 0)) postTermination(SIGHUP);
        fd = -1;
      }
    }
    for (const DecodedKey& key : keys) deliver(key);
    if (n > 0) bytesTaken_.fetch_add(static_cast<uint64_t>(n));
  }
}

void HostKeyboard::deliver(const DecodedKey& decoded) {
  Interception result;
  if (intercepting_.load()) {
    result = intercept(decoded, paused_.load());
  } else if (!decoded.pause) {
    // Ctrl+C reaches the line editor as 0x03; the Pause key has nothing to put there.
    result = {0, true, decoded.key};
  }
  if (result.events != 0) post(result.events);
  if (result.passOn) pushKey(result.key);
}

void HostKeyboard::pushKey(Key key) {
  {
    std::lock_guard lock(mutex_);
    // A full buffer drops the key, as the BIOS does.
    if (count_ == bufferSize) return;
    buffer_[(head_ + count_) % bufferSize] = key;
    ++count_;
  }
  changed_.notify_all();
}

void HostKeyboard::post(unsigned events) {
  {
    // Under the lock, so that a waiter between its test and its sleep cannot miss it.
    std::lock_guard lock(mutex_);
    events_.fetch_or(events);
    // After the event: a read that the end cuts short finds the event at the statement
    // check that follows it, and no line is taken for whole on the way.
    if ((events & eventBit(KeyboardEvent::terminate)) != 0) terminated_.store(true);
  }
  changed_.notify_all();
  eventBell_.ring();
  if ((events & (eventBit(KeyboardEvent::breakKey) | eventBit(KeyboardEvent::terminate))) != 0) breakBell_.ring();
  if (terminated_.load()) endBell_.ring();
}

void HostKeyboard::quietBells() {
  eventBell_.quiet();
  breakBell_.quiet();
}

void HostKeyboard::postBreak() {
  post(eventBit(paused_.load() && intercepting_.load() ? KeyboardEvent::pauseToggle : KeyboardEvent::breakKey));
}

void HostKeyboard::postTermination(int signal) {
  // The first one is what ended the program.
  int none = 0;
  signal_.compare_exchange_strong(none, signal);
  post(eventBit(KeyboardEvent::terminate));
}

bool HostKeyboard::keyWaiting() {
  std::lock_guard lock(mutex_);
  return count_ > 0 && !held_;
}

Key HostKeyboard::takeKey() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] {
    return (count_ > 0 && !held_) || terminated_.load() || (events_.load() & eventBit(KeyboardEvent::breakKey)) != 0;
  });
  if (count_ == 0 || held_) return {};
  Key key = buffer_[head_];
  head_ = (head_ + 1) % bufferSize;
  --count_;
  return key;
}

void HostKeyboard::discardTypedAhead() {
  std::lock_guard lock(mutex_);
  head_ = count_ = 0;
  if ((events_.fetch_and(~eventBit(KeyboardEvent::breakKey)) & eventBit(KeyboardEvent::breakKey)) != 0) quietBells();
}

void HostKeyboard::letKeysArrive(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void HostKeyboard::waitForKeyOrEvent() {
  std::unique_lock lock(mutex_);
  changed_.wait(
      lock, [this] { return (count_ > 0 && !paused_.load() && !held_) || events_.load() != 0 || terminated_.load(); });
}

KeyboardEvent HostKeyboard::takeEvent() {
  // The check before every statement: one load when nothing is pending.
  unsigned pending = events_.load(std::memory_order_acquire);
  if (pending == 0) return KeyboardEvent::none;
  for (KeyboardEvent event : eventOrder) {
    if ((pending & eventBit(event)) == 0) continue;
    // A press of the same kind arriving between the load and here merges with this one.
    events_.fetch_and(~eventBit(event));
    quietBells();
    return event;
  }
  return KeyboardEvent::none;
}

void HostKeyboard::holdKeys(bool held) {
  {
    std::lock_guard lock(mutex_);
    held_ = held;
  }
  changed_.notify_all();
}

void HostKeyboard::setPaused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_.store(paused);
  }
  changed_.notify_all();
}

}  // namespace indenter::platform::host
