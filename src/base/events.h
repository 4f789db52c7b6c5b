#pragma once

// The check before every statement: the break, pause and printer-echo keys take effect
// here, and only here (and while a reply or a device is awaited).

#include <atomic>
#include <functional>

#include "platform/platform.h"

namespace indenter::base {

struct EventFlags {
  bool pollHookInstalled = false;
  bool interceptionInstalled = false;
  bool breakPending = false;
  bool paused = false;
};

namespace detail {
// Stands for a keyboard without a word of its own: never zero, so takeEvent is asked.
inline constexpr std::atomic<unsigned> alwaysAsk{1};
}  // namespace detail

struct EventState : EventFlags {
  // The keyboard's word of pending events while the poll hook and the interception are
  // installed; else a word that is never zero.
  const std::atomic<unsigned>* pendingEvents = &detail::alwaysAsk;
  // Run before the check blocks in a pause, so that what was written is on show.
  std::function<void()> beforeWait;
};

// Who holds the printer echo: the console.
class PrinterEchoSwitch {
 public:
  virtual void togglePrinterEcho() = 0;

 protected:
  ~PrinterEchoSwitch() = default;
};

// Takes the recorded keyboard events. A break ends the program (EndSignal); a pause holds
// the program here until it is resumed; the printer-echo key flips the echo.
void keyboardEventCheckInFull(EventState& state, platform::Keyboard& keyboard, PrinterEchoSwitch& echo);
// The usual case, nothing pending: one look at the recorded events. A zero word is the
// keyboard's, so the hooks are in; nothing is held between two checks.
inline bool nothingPending(const EventState& state) {
  return state.pendingEvents->load(std::memory_order_acquire) == 0;
}
inline void keyboardEventCheck(EventState& state, platform::Keyboard& keyboard, PrinterEchoSwitch& echo) {
  if (nothingPending(state)) return;
  keyboardEventCheckInFull(state, keyboard, echo);
}

// Discards the typed-ahead keys and ends the program by the break.
[[noreturn]] void breakHandling(platform::Keyboard& keyboard);

}  // namespace indenter::base
