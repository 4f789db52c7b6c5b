// The terminal's key sequences as PC keys, and the keyboard interception on a pipe.

#include "platform/host/key_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host_keyboard.h"

namespace indenter::platform {

// For readable failures.
void PrintTo(const Key& key, std::ostream* os) {
  *os << "{" << std::hex << int(key.character) << "," << int(key.scan) << "}";
}

namespace host {
namespace {

// Character half of the cursor and editing keys in the tables below. Function keys and the Alt
// combinations carry 0 there, so Left is {0xE0, 0x4B} and Alt+Left is {0, 0x9B}.
constexpr uint8_t grey = 0xE0;

// Each chunk is fed whole and followed by the quiet that ends a lone Esc.
std::vector<DecodedKey> decodeChunks(const std::vector<std::string>& chunks) {
  // One decoder serves all the chunks of a case, so a case with two chunks also shows that nothing
  // of the first leaks into the second: "\x1b[1;5" and then "a" must give the plain a alone.
  KeyDecoder decoder;
  std::vector<DecodedKey> keys;
  for (const std::string& chunk : chunks) {
    // Taken as unsigned char, a byte such as 0xC3 stays 195 where plain char is signed.
    for (unsigned char c : chunk) decoder.feed(c, keys);
    decoder.timeout(keys);
  }
  return keys;
}

// Drops the modifier and pause marks, so the sequence table compares character and scan code
// alone. The marks have a test of their own below.
std::vector<Key> keysOf(const std::vector<DecodedKey>& decoded) {
  std::vector<Key> keys;
  for (const DecodedKey& d : decoded) keys.push_back(d.key);
  return keys;
}

struct DecoderCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<Key> expected;
};

// A hex escape in a literal takes in all hex digits after it, so "\x1b" followed by 1 or 0 is
// split into two literals. The case with a NUL byte gives its length, as the string would
// otherwise end there. In the xterm sequences the number after the semicolon is one more than the
// modifier bits (Shift 1, Alt 2, Ctrl 4): "\x1b[1;5D" is 1 + 4, Ctrl+Left, scan 0x73.
const DecoderCase decoderCases[] = {
    {"plain", {"aZ1 ~"}, {{'a', 0x1E}, {'Z', 0x2C}, {'1', 0x02}, {' ', 0x39}, {'~', 0x29}}},
    {"enter, backspace, tab", {"\r\x7f\x08\t"}, {{0x0D, 0x1C}, {0x08, 0x0E}, {0x08, 0x0E}, {0x09, 0x0F}}},
    // LF is Ctrl+J, the line-feed command; CR LF (newline mode, a paste) is one Enter.
    {"line feed is ctrl j", {"\n"}, {{0x0A, 0x24}}},
    {"cr lf is one enter", {"a\r\nb\r\n\n"}, {{'a', 0x1E}, {0x0D, 0x1C}, {'b', 0x30}, {0x0D, 0x1C}, {0x0A, 0x24}}},
    {"lf apart from its cr", {"\r", "\n"}, {{0x0D, 0x1C}, {0x0A, 0x24}}},
    {"ctrl letters", {"\x01\x03\x13\x1a"}, {{0x01, 0x1E}, {0x03, 0x2E}, {0x13, 0x1F}, {0x1A, 0x2C}}},
    {"ctrl 2 and ctrl backslash", {std::string("\0\x1c", 2)}, {{0x00, 0x03}, {0x1C, 0x2B}}},
    {"shift tab", {"\x1b[Z"}, {{0x00, 0x0F}}},
    {"lone esc after the quiet", {"\x1b", "a"}, {{0x1B, 0x01}, {'a', 0x1E}}},
    {"esc esc", {"\x1b\x1b"}, {{0x1B, 0x01}, {0x1B, 0x01}}},
    {"csi cursor keys",
     {"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F"},
     {{grey, 0x48}, {grey, 0x50}, {grey, 0x4D}, {grey, 0x4B}, {grey, 0x47}, {grey, 0x4F}}},
    {"ss3 cursor keys", {"\x1bOA\x1bOD\x1bOH\x1bOF"}, {{grey, 0x48}, {grey, 0x4B}, {grey, 0x47}, {grey, 0x4F}}},
    {"tilde keys",
     {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~"},
     {{grey, 0x47}, {grey, 0x52}, {grey, 0x53}, {grey, 0x4F}, {grey, 0x49}, {grey, 0x51}, {grey, 0x47}, {grey, 0x4F}}},
    {"function keys",
     {"\x1bOP\x1bOS\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~"},
     {{0, 0x3B}, {0, 0x3E}, {0, 0x3F}, {0, 0x40}, {0, 0x44}, {0, 0x85}, {0, 0x86}}},
    {"linux console F1 to F5", {"\x1b[[A\x1b[[E"}, {{0, 0x3B}, {0, 0x3F}}},
    {"xterm ctrl",
     {"\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[3;5~"},
     {{grey, 0x73}, {grey, 0x74}, {grey, 0x77}, {grey, 0x75}, {grey, 0x93}}},
    {"xterm shift and alt", {"\x1b[1;2D\x1b[1;3D\x1b[1;9A"}, {{grey, 0x4B}, {0, 0x9B}, {0, 0x98}}},
    {"modified function keys",
     {"\x1b[1;2P\x1b[15;5~\x1b[1;3Q\x1b[24;2~\x1bO5P"},
     {{0, 0x54}, {0, 0x62}, {0, 0x69}, {0, 0x88}, {0, 0x5E}}},
    {"rxvt",
     {"\x1b[2$\x1b[3^\x1bOd\x1b[c\x1b[11^\x1b[25~"},
     {{grey, 0x52}, {grey, 0x93}, {grey, 0x73}, {grey, 0x4D}, {0, 0x5E}, {0, 0x56}}},
    {"alt with esc in front",
     {"\x1bx\x1bX\x1b"
      "1\x1b"
      "0\x1b\r\x1b\x1b[D"},
     {{0, 0x2D}, {0, 0x2D}, {0, 0x78}, {0, 0x81}, {0, 0x1C}, {0, 0x9B}}},
    {"alt with [ alone", {"\x1b["}, {{0, 0x1A}}},
    {"unknown sequences drop whole",
     {"\x1b[99~q\x1b[<0;1;1Mr\x1b[200~s\x1b[201~\x1b[1;2;3;4;5Ht"},
     {{'q', 0x10}, {'r', 0x13}, {'s', 0x1F}, {'t', 0x14}}},
    {"a control byte cuts a sequence", {"\x1b[1;5\x03"}, {{0x03, 0x2E}}},
    {"an unfinished sequence drops at the quiet", {"\x1b[1;5", "a"}, {{'a', 0x1E}}},
    {"utf-8 to code page 437", {"é■ß½\u00a0⌂"}, {{0x82, 0}, {0xFE, 0}, {0xE1, 0}, {0xAB, 0}, {0xFF, 0}, {0x7F, 0}}},
    {"utf-8 without a glyph or broken", {"€\xff\xc3z\x80"}, {{'z', 0x2C}}},
    {"keypad in application mode", {"\x1bOM\x1bOp\x1bOk"}, {{0x0D, 0x1C}, {'0', 0x0B}, {'+', 0x0D}}},
};

// The test framework finds this by the type's namespace and then prints a failing case by its name
// instead of as raw bytes.
void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

class KeyDecoderTable : public ::testing::TestWithParam<DecoderCase> {};

// Whole vectors are compared, so a key too many, such as a stray letter from a sequence that
// should drop, fails as surely as a wrong one.
TEST_P(KeyDecoderTable, GivesThePcKeys) { EXPECT_EQ(keysOf(decodeChunks(GetParam().chunks)), GetParam().expected); }

// Test names may hold only letters, digits and underscores and must be unique, so "shift tab"
// becomes "shift_tab". Two case names that differ in punctuation alone would collide.
INSTANTIATE_TEST_SUITE_P(Sequences, KeyDecoderTable, ::testing::ValuesIn(decoderCases), [](const auto& param) {
  std::string name;
  for (const char* p = param.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// Read a byte at a time, as a slow line delivers it: nothing before the last byte.
TEST(KeyDecoder, AKeyComesOutOnlyAtItsLastByte) {
  for (std::string bytes : {"\x1b[1;5D", "\x1bOP", "\x1b[15;5~", "\x1b[[A", "\x1b\x1b[D", "\x1b[2$", "é", "■"}) {
    SCOPED_TRACE(bytes);
    KeyDecoder decoder;
    std::vector<DecodedKey> keys;
    // Stops one short of the end: for the four bytes of "\x1b[[A" it feeds three, and these must
    // give no key yet leave the decoder pending.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) decoder.feed(static_cast<unsigned char>(bytes[i]), keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(decoder.pending());
    decoder.feed(static_cast<unsigned char>(bytes.back()), keys);
    // decodeChunks adds a timeout after the same bytes. Equal results show that the last byte
    // completes the key by itself and that the quiet adds nothing to it.
    EXPECT_EQ(keysOf(keys), keysOf(decodeChunks({bytes})));
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_FALSE(decoder.pending());
  }
}

TEST(KeyDecoder, MarksTheModifiersAndThePauseKey) {
  std::vector<DecodedKey> keys =
      decodeChunks({"\x03\x1b\x03\x1b[57362u\x1b[57362;3u\x1b"
                    "c"});
  // An assertion that ends the test, since the lines below index the vector up to 4.
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_TRUE(keys[0].ctrl && !keys[0].alt);
  EXPECT_TRUE(keys[1].ctrl && keys[1].alt);
  // Alt decides the key while both marks stay set: Ctrl+C alone is {0x03, 0x2E}, with Alt it is
  // {0, 0x2E}. The parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(keys[1].key, (Key{0, 0x2E}));
  EXPECT_TRUE(keys[2].pause && !keys[2].alt);
  EXPECT_TRUE(keys[3].pause && keys[3].alt);
  EXPECT_TRUE(!keys[4].ctrl && keys[4].alt);
}

// --- The interception, as a table of what each key does while paused or not.

struct InterceptionCase {
  const char* keys;  // decoded to one key
  bool paused;
  // A set of event bits, because one key can raise two events: Ctrl+P in a pause toggles the
  // printer echo and also resumes.
  unsigned events;
  bool passOn;
  Key passedKey;
};

constexpr unsigned breakBit = eventBit(KeyboardEvent::breakKey);
constexpr unsigned pauseBit = eventBit(KeyboardEvent::pauseToggle);
constexpr unsigned printerBit = eventBit(KeyboardEvent::printerEchoToggle);

// The same pauseToggle starts a pause and ends it, depending on the paused flag. A second Ctrl+S
// in a pause gives nothing, so a repeating Ctrl+S does not resume what it has just stopped.
const InterceptionCase interceptionCases[] = {
    {"\x03", false, breakBit, false, {}},
    {"\x03", true, pauseBit, false, {}},  // resumes without a break
    {"\x1b\x03", false, 0, false, {}},    // Alt held: swallowed, nothing
    {"\x13", false, pauseBit, false, {}},
    {"\x13", true, 0, false, {}},
    {"\x1b[57362u", false, pauseBit, false, {}},
    {"\x1b[57362u", true, 0, false, {}},
    {"\x10", false, printerBit, true, {0x00, 0x72}},  // passed on as Ctrl+PrtSc
    {"\x10", true, printerBit | pauseBit, false, {}},
    {"a", false, 0, true, {'a', 0x1E}},
    {"a", true, pauseBit, false, {}},
    {"\x1b[A", true, pauseBit, false, {}},
    {"\x1b[2~", true, 0, false, {}},  // Insert is a lock key
    {"\x1b[2~", false, 0, true, {grey, 0x52}},
};

TEST(Interception, FollowsTheTableOfTheSpecialKeys) {
  for (const InterceptionCase& c : interceptionCases) {
    SCOPED_TRACE(::testing::Message() << "keys " << ::testing::PrintToString(std::string(c.keys)) << " paused "
                                      << c.paused);
    std::vector<DecodedKey> decoded = decodeChunks({c.keys});
    ASSERT_EQ(decoded.size(), 1u);
    // The paused state is an argument, so the decision can be tested here without a thread or a
    // pipe.
    Interception result = intercept(decoded[0], c.paused);
    EXPECT_EQ(result.events, c.events);
    EXPECT_EQ(result.passOn, c.passOn);
    if (c.passOn) {
      EXPECT_EQ(result.key, c.passedKey);
    }
  }
}

// --- The keyboard thread, reading a pipe in place of the terminal.

class HostKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    // The keyboard reads this end and the tests write to the other. The fixture keeps both
    // descriptors and closes them itself.
    keyboard_ = std::make_unique<HostKeyboard>(fds_[0]);
    ASSERT_TRUE(keyboard_->start());
  }
  void TearDown() override {
    // The keyboard goes before its descriptor is closed, so that its thread does not read a closed
    // number, or one that has since been given to another file.
    keyboard_.reset();
    close(fds_[0]);
    // A test that hangs up closes this end early and sets it to -1. A second close could hit a
    // descriptor opened in between.
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // Counted only after a complete write, since typeAndSettle compares this total with what the
    // keyboard has taken.
    typed_ += bytes.size();
  }
  // Types the bytes and a key after them, and waits until the keyboard has delivered them
  // all, so that everything typed has been through the interception.
  void typeAndSettle(const std::string& bytes) {
    // The z stays in the buffer when no pause swallows it, so tests must take it or expect it.
    // Bytes that end in a lone Esc do not belong here: Esc and z together would decode as Alt+Z.
    type(bytes + "z");
    while (keyboard_->bytesTaken() < typed_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Empties the pending events in the order in which takeEvent hands them out, which is by rank
  // and not by arrival.
  std::vector<KeyboardEvent> takeEvents() {
    std::vector<KeyboardEvent> events;
    for (KeyboardEvent e; (e = keyboard_->takeEvent()) != KeyboardEvent::none;) events.push_back(e);
    return events;
  }
  // Outside a pause a waiting key ends the wait too, and takeEvent may then give none. Callers
  // therefore take the waiting keys first.
  KeyboardEvent waitForEvent() {
    keyboard_->waitForKeyOrEvent();
    return keyboard_->takeEvent();
  }

  int fds_[2] = {-1, -1};
  std::size_t typed_ = 0;
  std::unique_ptr<HostKeyboard> keyboard_;
};

using Events = std::vector<KeyboardEvent>;

TEST_F(HostKeyboardTest, BeforeTheInterceptionEveryKeyGoesToTheBuffer) {
  // Without installInterception, Ctrl+C, Ctrl+S and Ctrl+P are ordinary keys with their control
  // characters and raise no event.
  typeAndSettle("\x03\x13\x10");
  EXPECT_EQ(keyboard_->takeKey(), (Key{0x03, 0x2E}));
  EXPECT_EQ(keyboard_->takeKey(), (Key{0x13, 0x1F}));
  EXPECT_EQ(keyboard_->takeKey(), (Key{0x10, 0x19}));
  EXPECT_EQ(keyboard_->takeKey(), (Key{'z', 0x2C}));
  EXPECT_EQ(keyboard_->takeEvent(), KeyboardEvent::none);
}

// The terminal's end is its hang-up: the program is told to end as by SIGHUP, whatever
// became of SIGHUP itself.
TEST_F(HostKeyboardTest, ATerminalThatEndsEndsTheProgramAsSigHup) {
  keyboard_->installInterception();
  typeAndSettle("");
  // Takes the settling key first, as it would end the wait below before the hang-up is noticed.
  EXPECT_EQ(keyboard_->takeKey(), (Key{'z', 0x2C}));
  // This is the pipe's only write end, so closing it makes the reader see end of file.
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_EQ(waitForEvent(), KeyboardEvent::terminate);
  EXPECT_EQ(keyboard_->terminationSignal(), SIGHUP);
  // After the termination takeKey returns the empty key at once instead of blocking for input that
  // cannot come.
  EXPECT_EQ(keyboard_->takeKey(), (Key{}));
}

TEST_F(HostKeyboardTest, CtrlCIsOneBreakAndNeverAKey) {
  keyboard_->installInterception();
  typeAndSettle("\x03\x03\x03");
  // Three presses before the event is taken leave one break: an event that is already pending is
  // not queued again.
  EXPECT_EQ(takeEvents(), Events{KeyboardEvent::breakKey});
  EXPECT_EQ(keyboard_->takeKey(), (Key{'z', 0x2C}));
  EXPECT_FALSE(keyboard_->keyWaiting());
}

TEST_F(HostKeyboardTest, PauseIsHeldUntilAKeyThatIsSwallowedAndCtrlCResumesWithoutABreak) {
  keyboard_->installInterception();
  type("\x13");
  EXPECT_EQ(waitForEvent(), KeyboardEvent::pauseToggle);
  // The keyboard reports the toggle but does not change state by itself; its user does that here.
  // As the state stays paused, the q and the Ctrl+C below both come back as pauseToggle.
  keyboard_->setPaused(true);
  type("q");
  EXPECT_EQ(waitForEvent(), KeyboardEvent::pauseToggle);
  type("\x03");
  EXPECT_EQ(waitForEvent(), KeyboardEvent::pauseToggle);
  // Has to come before the next typing, or the settling z would be swallowed as one more key that
  // resumes.
  keyboard_->setPaused(false);
  typeAndSettle("");
  EXPECT_EQ(takeEvents(), Events{});
  EXPECT_EQ(keyboard_->takeKey(), (Key{'z', 0x2C}));  // the q went nowhere
  EXPECT_FALSE(keyboard_->keyWaiting());
}

TEST_F(HostKeyboardTest, KeysWaitingBeforeAPauseDoNotEndTheWaitInIt) {
  keyboard_->installInterception();
  typeAndSettle("");  // a key typed ahead of the pause
  keyboard_->setPaused(true);
  // The async policy guarantees a thread of its own. With the default policy the wait might not
  // begin until get() is called, after the q.
  auto waited = std::async(std::launch::async, [&] { keyboard_->waitForKeyOrEvent(); });
  type("q");  // the key that resumes
  waited.get();
  EXPECT_EQ(keyboard_->takeEvent(), KeyboardEvent::pauseToggle);
  // The z typed ahead survives both the pause and the key that resumes.
  EXPECT_TRUE(keyboard_->keyWaiting());
}

TEST_F(HostKeyboardTest, CtrlPTogglesPrinterEchoAndReachesTheEditorAsCtrlPrtSc) {
  keyboard_->installInterception();
  typeAndSettle("\x10");
  EXPECT_EQ(takeEvents(), Events{KeyboardEvent::printerEchoToggle});
  // The interception changes the key on its way: without it Ctrl+P arrives as {0x10, 0x19}.
  EXPECT_EQ(keyboard_->takeKey(), (Key{0x00, 0x72}));
  EXPECT_EQ(keyboard_->takeKey(), (Key{'z', 0x2C}));
}

TEST_F(HostKeyboardTest, EventsComeOneAtATimeTerminationFirst) {
  keyboard_->installInterception();
  keyboard_->postBreak();
  typeAndSettle("\x13\x10");
  keyboard_->postTermination(15);
  // The exact reverse of the order in which the events were raised, which shows that a fixed rank
  // decides and not the time of arrival.
  EXPECT_EQ(takeEvents(), (Events{KeyboardEvent::terminate, KeyboardEvent::printerEchoToggle,
                                  KeyboardEvent::pauseToggle, KeyboardEvent::breakKey}));
  EXPECT_EQ(keyboard_->terminationSignal(), 15);
}

TEST_F(HostKeyboardTest, AfterATerminationNothingWaits) {
  keyboard_->postTermination(1);
  EXPECT_EQ(keyboard_->takeEvent(), KeyboardEvent::terminate);
  // The event is already taken, so what lets this wait return is the lasting state of being
  // terminated and not a pending event.
  keyboard_->waitForKeyOrEvent();
  EXPECT_EQ(keyboard_->takeKey(), (Key{0, 0}));
}

TEST_F(HostKeyboardTest, AWaitWakesForAKeyAndALoneEscArrivesAfterTheQuiet) {
  auto waited = std::async(std::launch::async, [&] { keyboard_->waitForKeyOrEvent(); });
  // Typed without a settling key, which would turn the Esc into Alt+Z. No byte follows, so the
  // keyboard's own quiet has to complete it.
  type("\x1b");
  waited.get();
  EXPECT_EQ(keyboard_->takeKey(), (Key{0x1B, 0x01}));
}

TEST_F(HostKeyboardTest, DiscardDropsTheKeysAndABreakTypedAhead) {
  keyboard_->installInterception();
  typeAndSettle("ab\x03");
  keyboard_->discardTypedAhead();
  EXPECT_FALSE(keyboard_->keyWaiting());
  EXPECT_EQ(keyboard_->takeEvent(), KeyboardEvent::none);
  // A break after the discard ends a wait for a key.
  type("\x03");
  // The empty key says that the wait ended without one. The break itself stays pending until
  // takeEvent fetches it.
  EXPECT_EQ(keyboard_->takeKey(), (Key{0, 0}));
  EXPECT_EQ(keyboard_->takeEvent(), KeyboardEvent::breakKey);
}

// While the terminal is too small to show the screen, keys wait unseen and the break acts.
TEST_F(HostKeyboardTest, HeldKeysWaitUntilReleasedWhileTheBreakActsAtOnce) {
  keyboard_->installInterception();
  keyboard_->holdKeys(true);
  typeAndSettle("ab\x03");
  // a, b and z have been decoded by now, but held keys do not count as waiting.
  EXPECT_FALSE(keyboard_->keyWaiting());
  EXPECT_EQ(keyboard_->takeKey(), (Key{0, 0}));  // the break ends a wait for a key
  EXPECT_EQ(takeEvents(), Events{KeyboardEvent::breakKey});
  auto waited = std::async(std::launch::async, [&] { keyboard_->waitForKeyOrEvent(); });
  // The release has to wake the waiting thread, as no new byte arrives; otherwise get() would
  // block for good.
  keyboard_->holdKeys(false);
  waited.get();
  EXPECT_EQ(keyboard_->takeKey(), (Key{'a', 0x1E}));
  EXPECT_EQ(keyboard_->takeKey(), (Key{'b', 0x30}));
  EXPECT_EQ(keyboard_->takeKey(), (Key{'z', 0x2C}));
}

TEST(HostKeyboardWithoutTerminal, AWaitLastsUntilAnEvent) {
  // With -1 there is no descriptor to read. The start still succeeds, and posted events are what
  // can end a wait.
  HostKeyboard keyboard(-1);
  ASSERT_TRUE(keyboard.start());
  auto waited = std::async(std::launch::async, [&] { keyboard.waitForKeyOrEvent(); });
  keyboard.postBreak();
  waited.get();
  EXPECT_FALSE(keyboard.keyWaiting());
  EXPECT_EQ(keyboard.takeEvent(), KeyboardEvent::breakKey);
}

TEST_F(HostKeyboardTest, AHungUpTerminalStillLetsEventsThrough) {
  typeAndSettle("");
  close(fds_[1]);
  fds_[1] = -1;
  // With the z taken no key is left, so the wait below needs an event to end. Here the
  // interception is not installed, unlike in the hang-up test above.
  EXPECT_EQ(keyboard_->takeKey(), (Key{'z', 0x2C}));
  auto waited = std::async(std::launch::async, [&] { keyboard_->waitForKeyOrEvent(); });
  keyboard_->postTermination(1);
  waited.get();
  EXPECT_EQ(keyboard_->takeEvent(), KeyboardEvent::terminate);
}

}  // namespace
}  // namespace host
}  // namespace indenter::platform
