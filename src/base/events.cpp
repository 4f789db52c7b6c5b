/*
 * Turns waiting keyboard events into a pause, a printer-echo toggle or an EndSignal. A full check
 * takes events until none is left, then acts on a break, which until then is only noted in
 * EventState. A break already pending there ends the program even when the poll hook is not
 * installed.
 */
#include "base/events.h"

#include "base/errors.h"

namespace indenter::base {

namespace {

void takeEvents(platform::KeyboardEvent event, EventState& state, platform::Keyboard& keyboard,
                PrinterEchoSwitch& echo) {
  for (;; event = keyboard.takeEvent()) {
    // An empty queue ends the loop only when not paused; during a pause it blocks here until a key
    // or event arrives.
    if (event == platform::KeyboardEvent::none) {
      if (!state.paused) break;
      if (state.beforeWait) state.beforeWait();
      keyboard.waitForKeyOrEvent();
      continue;
    }
    // Thrown at once, even during a pause and ahead of a noted break.
    if (event == platform::KeyboardEvent::terminate) {
      throw EndSignal{EndKind::terminated, keyboard.terminationSignal()};
    }
    if (event == platform::KeyboardEvent::breakKey) {
      state.breakPending = true;
      state.paused = false;
      keyboard.setPaused(false);
      break;
    }
    if (event == platform::KeyboardEvent::pauseToggle) {
      state.paused = !state.paused;
      keyboard.setPaused(state.paused);
    } else {
      echo.togglePrinterEcho();
    }
  }
}

void actOnBreak(EventState& state, platform::Keyboard& keyboard) {
  if (state.breakPending) {
    state.breakPending = false;
    breakHandling(keyboard);
  }
}

}  // namespace

void keyboardEventCheckInFull(EventState& state, platform::Keyboard& keyboard, PrinterEchoSwitch& echo) {
  if (state.pollHookInstalled) {
    if (!state.interceptionInstalled) {
      keyboard.installInterception();
      // A null result leaves the earlier pointer in place.
      if (const std::atomic<unsigned>* word = keyboard.pendingEvents()) state.pendingEvents = word;
      state.interceptionInstalled = true;
    }
    takeEvents(keyboard.takeEvent(), state, keyboard, echo);
  }
  actOnBreak(state, keyboard);
}

void breakHandling(platform::Keyboard& keyboard) {
  keyboard.discardTypedAhead();
  throw EndSignal{EndKind::breakKey};
}

}  // namespace indenter::base
