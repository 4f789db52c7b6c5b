#pragma once

// The keyboard on the host: a thread reads the terminal, decodes its keys and passes each
// one through the keyboard interception, which turns the break, pause and printer-echo
// keys into events; the other keys wait in the key buffer.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "platform/host/key_decoder.h"
#include "platform/host/keyboard_interception.h"
#include "platform/host/wait_bell.h"
#include "platform/platform.h"

namespace indenter::platform::host {

class HostKeyboard final : public Keyboard {
 public:
  // Large enough for a whole reply and its Enter, pasted at once.
  static constexpr std::size_t bufferSize = 256;

  // The terminal to read, which stays open and owned by the caller; -1 for none, and then
  // no key ever comes and a wait lasts until an event.
  explicit HostKeyboard(int terminalFd);
  ~HostKeyboard() override;
  HostKeyboard(const HostKeyboard&) = delete;
  HostKeyboard& operator=(const HostKeyboard&) = delete;

  // Starts the reading thread where there is a terminal to read; false when it cannot (then
  // no key comes).
  bool start();
  // Stops and joins the reading thread. Idempotent.
  void stop();

  // From another thread, such as the signal watcher: SIGINT is the break key, SIGTERM and
  // SIGHUP end the program. The reading thread posts SIGHUP itself when the terminal hangs up.
  void postBreak();
  void postTermination(int signal);
  // While held, keys wait in the key buffer unseen (the display shows its note to enlarge
  // the terminal); the break, pause and printer-echo keys still act at once.
  void holdKeys(bool held);
  // How many terminal bytes have been read and their keys delivered, for tests to settle on.
  uint64_t bytesTaken() const { return bytesTaken_.load(); }

  // For waits on a descriptor: they ring while any event is pending, while a break is, and
  // (all three) once the program was told to end. Taking the event stops them.
  const WaitBell& eventBell() const { return eventBell_; }
  const WaitBell& breakBell() const { return breakBell_; }
  const WaitBell& endBell() const { return endBell_; }

  bool keyWaiting() override;
  // After a termination, or with a break pending, it returns at once: a key if one
  // waits, else {0, 0}, the code of Ctrl+Break.
  Key takeKey() override;
  // Also forgets a break that is pending, since it was typed ahead too.
  void discardTypedAhead() override;
  void letKeysArrive(int milliseconds) override;
  // While paused, keys already waiting do not count: only an event ends the wait.
  void waitForKeyOrEvent() override;
  void installInterception() override { intercepting_.store(true); }
  void removeInterception() override { intercepting_.store(false); }
  KeyboardEvent takeEvent() override;
  const std::atomic<unsigned>* pendingEvents() const override { return &events_; }
  int terminationSignal() override { return signal_.load(); }
  void setPaused(bool paused) override;

 private:
  void deliver(const DecodedKey& key);
  void readTerminal();
  void post(unsigned events);
  void pushKey(Key key);
  // After events were cleared: bells with nothing left to ring for go quiet.
  void quietBells();

  int fd_;
  int wake_[2] = {-1, -1};
  std::thread reader_;
  KeyDecoder decoder_;  // the reading thread's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Key, bufferSize> buffer_{};  // a ring, guarded by mutex_
  std::size_t head_ = 0;
  std::size_t count_ = 0;

  // The eventBit of each pending kind, so several presses before a check act as one.
  std::atomic<unsigned> events_{0};
  std::atomic<bool> intercepting_{false};
  std::atomic<bool> paused_{false};
  bool held_ = false;  // guarded by mutex_
  std::atomic<bool> terminated_{false};
  std::atomic<int> signal_{0};
  std::atomic<uint64_t> bytesTaken_{0};

  WaitBell eventBell_{[this] { return events_.load() != 0; }, [this] { return terminated_.load(); }};
  WaitBell breakBell_{[this] { return (events_.load() & eventBit(KeyboardEvent::breakKey)) != 0; },
                      [this] { return terminated_.load(); }};
  WaitBell endBell_{[] { return false; }, [this] { return terminated_.load(); }};
};

}  // namespace indenter::platform::host
