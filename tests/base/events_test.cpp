// The keyboard-event check before every statement, with and without the keyboard's word of
// pending events that lets a check with nothing pending end at one look.

#include "base/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "base/errors.h"

namespace indenter::base {
namespace {

using platform::KeyboardEvent;

// Event values must be zero or negative, since the negated value is the shift count: an event of
// value -2 gives 1u << 2, the bit 4.
unsigned bitOf(KeyboardEvent event) { return 1u << -static_cast<int>(event); }

// Events posted between the checks, and events that arrive while a pause waits.
class ScriptedKeyboard final : public platform::Keyboard {
 public:
  explicit ScriptedKeyboard(bool offersWord) : offersWord_(offersWord) {}

  // The queue keeps order and duplicates, while the word has one bit for each kind of event, so
  // posting a kind that is already pending leaves the word unchanged.
  void post(KeyboardEvent event) {
    pending_.push_back(event);
    word_ |= bitOf(event);
  }
  std::deque<KeyboardEvent> arrivingInWaits;
  int waits = 0;
  int discards = 0;
  bool intercepting = false;

  bool keyWaiting() override { return false; }
  platform::Key takeKey() override { return {}; }
  void discardTypedAhead() override { ++discards; }
  void letKeysArrive(int) override {}
  // Each wait delivers one scripted event from the front. In a void function a failed ASSERT
  // returns at once, which keeps front() from being called on an empty deque, where it is
  // undefined.
  void waitForKeyOrEvent() override {
    ++waits;
    ASSERT_FALSE(arrivingInWaits.empty()) << "a wait that nothing ends";
    post(arrivingInWaits.front());
    arrivingInWaits.pop_front();
  }
  void installInterception() override { intercepting = true; }
  void removeInterception() override { intercepting = false; }
  // The word is rebuilt from what is left in the queue instead of dropping the taken event's bit:
  // with two pause toggles queued, taking one must leave the bit set for the other.
  KeyboardEvent takeEvent() override {
    if (pending_.empty()) return KeyboardEvent::none;
    KeyboardEvent event = pending_.front();
    pending_.pop_front();
    unsigned word = 0;
    for (KeyboardEvent left : pending_) word |= bitOf(left);
    word_ = word;
    return event;
  }
  // A null pointer stands for a keyboard without the word; otherwise the pointer is good for as
  // long as this object lives.
  const std::atomic<unsigned>* pendingEvents() const override { return offersWord_ ? &word_ : nullptr; }
  int terminationSignal() override { return 15; }
  void setPaused(bool) override {}

 private:
  bool offersWord_;
  std::deque<KeyboardEvent> pending_;
  std::atomic<unsigned> word_{0};
};

struct Echo final : PrinterEchoSwitch {
  int toggles = 0;
  void togglePrinterEcho() override { ++toggles; }
};

// What a run of checks did: the echo toggles, the waits, and how it ended.
std::string checksWith(bool offersWord, const std::vector<std::vector<KeyboardEvent>>& beforeEachCheck,
                       const std::deque<KeyboardEvent>& arriving) {
  ScriptedKeyboard keyboard(offersWord);
  keyboard.arrivingInWaits = arriving;
  Echo echo;
  EventState state;
  state.pollHookInstalled = true;
  int beforeWaits = 0;
  // Counted apart from the keyboard's own waits, so a result such as 1/1 shows that the hook ran
  // as often as the keyboard waited.
  state.beforeWait = [&] { ++beforeWaits; };
  std::string ended = "ran on";
  // An EndSignal leaves the loop, so later checks are not made; the counters live outside the try
  // and can still be reported.
  try {
    for (const std::vector<KeyboardEvent>& events : beforeEachCheck) {
      for (KeyboardEvent event : events) keyboard.post(event);
      keyboardEventCheck(state, keyboard, echo);
    }
  } catch (const EndSignal& signal) {
    ended = signal.kind == EndKind::breakKey ? "break" : "terminated " + std::to_string(signal.signal);
  }
  return ended + ", echo " + std::to_string(echo.toggles) + ", waits " + std::to_string(keyboard.waits) + "/" +
         std::to_string(beforeWaits) + ", discards " + std::to_string(keyboard.discards) + ", intercepting " +
         std::to_string(keyboard.intercepting);
}

TEST(KeyboardEventCheck, ActsAlikeWithAndWithoutTheKeyboardsWordOfPendingEvents) {
  using E = KeyboardEvent;
  struct Case {
    const char* what;
    std::vector<std::vector<E>> beforeEachCheck;
    std::deque<E> arriving;
    std::string expected;
  } cases[] = {
      {"nothing pending", {{}, {}, {}}, {}, "ran on, echo 0, waits 0/0, discards 0, intercepting 1"},
      {"the printer echo",
       {{}, {E::printerEchoToggle}, {}},
       {},
       "ran on, echo 1, waits 0/0, discards 0, intercepting 1"},
      {"a pause and its end",
       {{}, {E::pauseToggle}, {}},
       {E::pauseToggle},
       "ran on, echo 0, waits 1/1, discards 0, intercepting 1"},
      {"the break", {{}, {E::breakKey}, {}}, {}, "break, echo 0, waits 0/0, discards 1, intercepting 1"},
      {"a break in a pause",
       {{}, {E::pauseToggle}},
       {E::breakKey},
       "break, echo 0, waits 1/1, discards 1, intercepting 1"},
      {"a termination",
       {{E::printerEchoToggle, E::terminate}},
       {},
       "terminated 15, echo 1, waits 0/0, discards 0, intercepting 1"},
      {"the echo in a pause",
       {{}, {E::pauseToggle}, {}},
       {E::printerEchoToggle, E::pauseToggle},
       "ran on, echo 1, waits 2/2, discards 0, intercepting 1"},
  };
  // Both runs share one expected text. Interception starts off and nothing here turns it on, so
  // the closing 1 shows that the checks installed it. Echo 1 beside a termination shows that a
  // single check took both queued events.
  for (const Case& c : cases) {
    EXPECT_EQ(checksWith(true, c.beforeEachCheck, c.arriving), c.expected) << c.what;
    EXPECT_EQ(checksWith(false, c.beforeEachCheck, c.arriving), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace indenter::base
