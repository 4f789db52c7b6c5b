/*
 * Checks the reply editor with input from three sources: bytes of redirected standard input,
 * scripted keys, and a reply handed over ready-made. A test starts the fixture with the
 * redirection it wants, queues its bytes or keys, and then has the editor read them. It compares
 * the returned bytes, the rows and cursor of the fake display, the bells and what reached
 * redirected output. Two tables of cases cover the editing commands; separate tests cover
 * wrapping, scrolling, breaks and printer echo.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_fixture.h"

namespace indenter::console {
namespace {

using testing::ConsoleFixture;
using testing::raisedBy;
namespace error = base::error;

// Scan codes of the keys the tests press.
namespace scan {
constexpr uint8_t f1 = 0x3B, home = 0x47, up = 0x48, pgUp = 0x49, left = 0x4B, right = 0x4D, end = 0x4F, down = 0x50,
                  ins = 0x52, del = 0x53, ctrlPrtSc = 0x72, ctrlLeft = 0x73, ctrlRight = 0x74, ctrlEnd = 0x75,
                  altX = 0x2D;
}  // namespace scan

class LineEditorTest : public ConsoleFixture {
 protected:
  std::string read() {
    std::vector<uint8_t> line = editor.readReplyLine();
    return {line.begin(), line.end()};
  }
  // Reads until the keys run out, so that the state while waiting can be seen.
  void readUntilWaiting() { EXPECT_THROW(editor.readReplyLine(), platform::fake::ScriptExhausted); }
};

// ---- Redirected standard input: each byte below 0x20 as the editing code it stands for ----

struct ByteCase {
  const char* name;
  std::string input;
  std::string reply;
  int bells = 0;
};

class RedirectedBytes : public LineEditorTest, public ::testing::WithParamInterface<ByteCase> {};

// Runs with input redirected and output on the screen. Bells are compared as well, since a refused
// byte leaves the reply unchanged and would otherwise pass unseen.
TEST_P(RedirectedBytes, GiveTheReply) {
  const ByteCase& c = GetParam();
  start(true, false);
  fake.handles.input = c.input;
  EXPECT_EQ(read(), c.reply);
  EXPECT_EQ(fake.display.bells, c.bells);
}

// InsertToggle: after xy, 0x0b goes home and 0x12 turns on insertion, so Z goes before x and gives
// Zxy; without 0x12 it overwrites x. TabInFullLine: the next multiple of eight after 250 is 256,
// past the limit of 255, so the tab is refused with a bell. In the full-line cases 0x0e leaves the
// cursor at the end but splits one run of typed characters from the next. Literals are broken
// where a hex digit follows an escape, because the compiler would read that digit as part of it.
INSTANTIATE_TEST_SUITE_P(
    EditingCodes, RedirectedBytes,
    ::testing::Values(
        ByteCase{"CrEnds", "42\r\n", "42"}, ByteCase{"LfIgnored", "\n4\n2\r", "42"},
        ByteCase{"NulStoredAsFE", std::string("a\0b\r", 4),
                 "a\xFE"
                 "b"},
        ByteCase{"BackspaceDeletesLeft",
                 "abc\x08"
                 "d\r",
                 "abd"},
        ByteCase{"BackspaceAtStartDeletesFirst", "abc\x0b\x08\r", "bc"}, ByteCase{"BackspaceEmpty", "\x08\r", ""},
        ByteCase{"EscEmptiesTheLine", "abc\x1bxy\r", "xy"}, ByteCase{"CtrlUEmptiesTheLine", "abc\x15\r", ""},
        ByteCase{"TabToMultipleOfEight", "ab\tc\r", "ab      c"},
        ByteCase{"TabAtEight", "abcdefgh\tc\r", "abcdefgh        c"}, ByteCase{"CtrlZIsACharacter", "\x1a\r", "\x1a"},
        ByteCase{"DelByteIsACharacter", "\x7f\xff\r", "\x7f\xff"},
        ByteCase{"BellRefused",
                 "a\x07"
                 "b\x0c\x1e\x1f\r",
                 "ab", 4},
        ByteCase{"HomeThenOverwrite", "xy\x0bZ\r", "Zy"}, ByteCase{"InsertToggle", "xy\x0b\x12Z\r", "Zxy"},
        ByteCase{"LeftThenEraseToEnd", "abcd\x1d\x1d\x05\r", "ab"},
        ByteCase{"CtrlNEndsAndRightAppendsBlank",
                 "ab\x0b\x0e\x1c"
                 "c\r",
                 "ab c"},
        ByteCase{"WordLeftWordRight", "abc def\x02\x02\x06Z\r", "abc Zef"},
        ByteCase{"CtrlDIsACharacter", "\x01\x04\x0f\x13\r", "\x01\x04\x0f\x13"},
        ByteCase{"FullReply", std::string(255, 'a') + "\r", std::string(255, 'a')},
        ByteCase{"OneBeyondFull",
                 std::string(255, 'a') + "\x0e"
                                         "b\r",
                 std::string(255, 'a'), 1},
        ByteCase{"RightInFullLine", std::string(255, 'a') + "\x1c\r", std::string(255, 'a'), 1},
        ByteCase{"TabInFullLine", std::string(250, 'a') + "\x0e\t\r", std::string(250, 'a'), 1},
        // A run of typed characters that would pass 255 bytes is dropped whole.
        ByteCase{"RunDroppedWhole",
                 std::string(250, 'a') + "\x0e"
                                         "bcdefgh\r",
                 std::string(250, 'a'), 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(LineEditorTest, RedirectedRepliesFollowEachOtherAndTheEndOfInputRaises62) {
  start(true, false);
  // The last 42 has no carriage return, so the third read runs into the end of the input and
  // raises the error instead of returning a partial reply.
  fake.handles.input = "42\r\n7\r\n42";
  EXPECT_EQ(read(), "42");
  EXPECT_EQ(read(), "7");  // the LF left over from the first reply has no effect
  EXPECT_EQ(raisedBy([&] { read(); }), error::inputPastEndOfFile);
  EXPECT_FALSE(console.state().lineEditing);
}

TEST_F(LineEditorTest, AFailedReadOfRedirectedInputIsADeviceErrorNotItsEnd) {
  start(true, false);
  fake.handles.input = "7\r\n42";
  // Makes the fake fail once its bytes are used up, where it would otherwise report the end of the
  // input. The complete reply before that is still delivered.
  fake.handles.failsAtTheEnd = true;
  EXPECT_EQ(read(), "7");
  EXPECT_EQ(raisedBy([&] { read(); }), error::deviceIoError);
  EXPECT_FALSE(console.state().lineEditing);
}

TEST_F(LineEditorTest, ABreakByteEndsTheProgramWithTheCursorAtTheEnd) {
  start(true, false);
  // 0x0b puts the cursor back in column 1 before the break byte 0x03 arrives, so column 4 below
  // shows that the break itself moves the cursor behind abc.
  fake.handles.input = "abc\x0b\x03more\r";
  EXPECT_THROW(
      {
        try {
          read();
        } catch (const base::EndSignal& end) {
          EXPECT_EQ(end.kind, base::EndKind::breakKey);
          throw;
        }
      },
      base::EndSignal);
  EXPECT_EQ(fake.keyboard.discards, 1);
  EXPECT_EQ(cursorColumn(), 4);
}

TEST_F(LineEditorTest, RedirectedInputEchoesOnTheScreenAfterThePrompt) {
  start(true, false);
  console.writeText("Name: ");
  // Two steps left reach b, X overwrites it, and the cursor stands on c in column 9 when the reply
  // ends. The prompt takes columns 1 to 6 and the reply 7 to 9, hence the final column 10.
  fake.handles.input = "abc\x1d\x1dX\r";
  EXPECT_EQ(read(), "aXc");
  EXPECT_EQ(row(1), "Name: aXc");
  EXPECT_EQ(written(), "");
  EXPECT_EQ(cursorColumn(), 10);  // the end of the reply
}

TEST_F(LineEditorTest, BothRedirectedShowsNothingAndWritesNoReply) {
  start(true, true);
  fake.handles.input = "abc\x08\x02\x0bz\r";
  EXPECT_EQ(read(), "zb");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(written(), "");
}

// ---- The keyboard ----

struct KeyCase {
  const char* name;
  std::vector<platform::Key> keys;  // Enter follows
  std::string reply;
  int bells = 0;
};

platform::Key ch(char c) { return {static_cast<uint8_t>(c), 0}; }
// Character 0 leaves the decision to the scan code. With scan code 0 as well, the key would be a
// break, as the TranslateKey table shows.
platform::Key sp(uint8_t scanCode) { return {0, scanCode}; }
platform::Key grey(uint8_t scanCode) { return {0xE0, scanCode}; }

// Builds a script of typed characters, special keys, and more characters whose effect tells where
// the cursor and the insert mode ended up.
std::vector<platform::Key> keys(const std::string& typed, std::initializer_list<platform::Key> then = {},
                                const std::string& after = "") {
  std::vector<platform::Key> all;
  for (char c : typed) all.push_back(ch(c));
  all.insert(all.end(), then);
  for (char c : after) all.push_back(ch(c));
  return all;
}

class Keys : public LineEditorTest, public ::testing::WithParamInterface<KeyCase> {};

// The row can be compared with the reply because no prompt precedes it. Text left behind by a
// deletion would show there even if the returned reply were right.
TEST_P(Keys, EditTheReply) {
  const KeyCase& c = GetParam();
  start();
  for (platform::Key key : c.keys) fake.keyboard.typeKey(key.character, key.scan);
  fake.keyboard.typeKey('\r');
  EXPECT_EQ(read(), c.reply);
  EXPECT_EQ(fake.display.bells, c.bells);
  EXPECT_EQ(row(1), c.reply);
}

// MovingEndsInsertMode: Ins turns insertion on, Home turns it off again, and x overwrites a,
// giving xbc. DelKeepsInsertMode: Home, Ins and Del leave bc with insertion still on, so x goes
// before b, also xbc; had Del ended the mode, the result would be xc. RefusedKeysRing sends five
// refused keys and counts five bells, while FunctionKeyDoesNothing expects its keys to be ignored
// in silence.
INSTANTIATE_TEST_SUITE_P(
    Commands, Keys,
    ::testing::Values(
        KeyCase{"Typing", keys("Hello"), "Hello"},
        KeyCase{"OverwriteAtStart", keys("abc", {sp(scan::home)}, "x"), "xbc"},
        KeyCase{"InsertAtStart", keys("abc", {sp(scan::home), sp(scan::ins)}, "x"), "xabc"},
        KeyCase{"MovingEndsInsertMode", keys("abc", {sp(scan::ins), sp(scan::home)}, "x"), "xbc"},
        KeyCase{"BackspaceKeepsInsertMode", keys("abc", {sp(scan::left), sp(scan::ins), ch('\b')}, "x"), "axc"},
        KeyCase{"DelKeepsInsertMode", keys("abc", {sp(scan::home), sp(scan::ins), sp(scan::del)}, "x"), "xbc"},
        KeyCase{"TabKeepsInsertMode", keys("ab", {sp(scan::home), sp(scan::ins), ch('\t')}, "x"), "        xab"},
        KeyCase{"EscEmptiesTheLine", keys("ab", {sp(scan::left), ch('\x1b')}, "xy"), "xy"},
        KeyCase{"DelAtEndDoesNothing", keys("ab", {sp(scan::del)}), "ab"},
        KeyCase{"DelInside", keys("abc", {sp(scan::home), sp(scan::del)}), "bc"},
        KeyCase{"BackspaceAtStart", keys("abc", {sp(scan::home), ch('\b')}), "bc"},
        KeyCase{"TabAtFive", keys("abcde\t", {}, "x"), "abcde   x"},
        KeyCase{"RightAtEndAppendsBlank", keys("ab", {sp(scan::right)}, "c"), "ab c"},
        KeyCase{"RightMovesOver", keys("abc", {sp(scan::home), sp(scan::right)}, "X"), "aXc"},
        KeyCase{"CtrlEndErasesToEnd", keys("abcd", {sp(scan::left), sp(scan::left), sp(scan::ctrlEnd)}), "ab"},
        KeyCase{"WordLeftToD", keys("abc def", {sp(scan::ctrlLeft)}, "X"), "abc Xef"},
        KeyCase{"WordLeftTwiceToA", keys("abc def", {sp(scan::ctrlLeft), sp(scan::ctrlLeft)}, "X"), "Xbc def"},
        KeyCase{"WordRightToD", keys("abc def", {sp(scan::home), sp(scan::ctrlRight)}, "X"), "abc Xef"},
        KeyCase{"WordRightTwiceToEnd", keys("abc def", {sp(scan::home), sp(scan::ctrlRight), sp(scan::ctrlRight)}, "X"),
                "abc defX"},
        KeyCase{"GreyKeys", keys("abc", {grey(scan::home), grey(scan::right), grey(scan::del)}), "ac"},
        KeyCase{"RefusedKeysRing",
                keys("a", {sp(scan::up), sp(scan::down), sp(scan::pgUp), sp(scan::altX), sp(scan::ctrlPrtSc)}, "b"),
                "ab", 5},
        KeyCase{"FunctionKeyDoesNothing", keys("a", {sp(scan::f1), sp(0x01), grey(0)}, "b"), "ab"},
        KeyCase{"EndAfterHome", keys("ab", {sp(scan::home), sp(scan::end)}, "c"), "abc"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(LineEditorTest, TheWholeReplyGoesOnceToRedirectedOutputAtEnter) {
  start(false, true);
  console.writeText("Q: ");
  fake.keyboard.typeText("abc");
  // Two steps left put the cursor on b at Enter, so the output shows that the whole reply is
  // written, not just the part before the cursor.
  fake.keyboard.typeKey(0, scan::left);
  fake.keyboard.typeKey(0, scan::left);
  fake.keyboard.typeKey('\r');
  EXPECT_EQ(read(), "abc");
  EXPECT_EQ(written(), "Q: abc");
  EXPECT_EQ(row(1), "abc");  // the prompt went to the file, the echo to the screen
}

struct RecordingPrinter final : EchoPrinter {
  std::string bytes;
  void echoByte(uint8_t byte) override { bytes += static_cast<char>(byte); }
  void flushEcho() override {}
};

TEST_F(LineEditorTest, PrinterEchoGetsTheReplyOnceAndNotTheEditing) {
  RecordingPrinter printer;
  console.setEchoPrinter(&printer);
  start();
  console.setPrinterEcho(true);
  // Neither x nor the backspace that removes it may reach the printer. Home leaves the cursor at
  // the start, yet all three letters are expected.
  fake.keyboard.typeText("abx\bc");
  fake.keyboard.typeKey(0, scan::home);
  fake.keyboard.typeKey('\r');
  EXPECT_EQ(read(), "abc");
  EXPECT_EQ(printer.bytes, "abc");
}

TEST_F(LineEditorTest, TheCursorShowsTheModeWhileWaiting) {
  start();
  console.writeText("> ");
  fake.keyboard.typeText("abc");
  fake.keyboard.typeKey(0, scan::left);
  readUntilWaiting();
  EXPECT_EQ(fake.display.cursorRow, 1);
  // The prompt fills columns 1 and 2 and abc 3 to 5, so one step left from column 6 gives 5. Shape
  // 7 to 7 goes with overwriting, 4 to 7 with insertion.
  EXPECT_EQ(fake.display.cursorColumn, 5);
  EXPECT_EQ(fake.display.shape, (platform::CursorShape{7, 7}));

  fake.keyboard.typeKey(0, scan::ins);
  readUntilWaiting();
  EXPECT_EQ(fake.display.shape, (platform::CursorShape{4, 7}));
}

TEST_F(LineEditorTest, AReplyThatFillsItsRowPutsTheCursorOnTheNextRow) {
  start();
  console.writeText(std::string(75, '.'));
  // 75 dots and 5 digits fill all 80 columns, so the cursor must already wait where the next
  // character would go instead of staying in column 80.
  fake.keyboard.typeText("12345");
  readUntilWaiting();
  EXPECT_EQ(fake.display.cursorRow, 2);
  EXPECT_EQ(fake.display.cursorColumn, 1);
  EXPECT_EQ(row(2), "");
}

TEST_F(LineEditorTest, APromptThatFillsItsRowStartsTheReplyOnTheNextRow) {
  start();
  console.writeText(std::string(80, '.'));
  fake.keyboard.typeText("ab\r");
  EXPECT_EQ(read(), "ab");
  EXPECT_EQ(row(1), std::string(80, '.'));
  EXPECT_EQ(row(2), "ab");
}

TEST_F(LineEditorTest, EditingAcrossTheRowBoundaryRedrawsBothRows) {
  start();
  console.writeText(std::string(78, '.'));
  // a and b take columns 79 and 80, c and d the start of row 2. Deleting a pulls c up and shifts d
  // to column 1; the old d in column 2 has to be blanked, and End lands there.
  fake.keyboard.typeText("abcd");
  fake.keyboard.typeKey(0, scan::home);
  fake.keyboard.typeKey(0, scan::del);
  fake.keyboard.typeKey(0, scan::end);
  readUntilWaiting();
  EXPECT_EQ(row(1), std::string(78, '.') + "bc");
  EXPECT_EQ(row(2), "d");
  EXPECT_EQ(fake.display.cursorRow, 2);
  EXPECT_EQ(fake.display.cursorColumn, 2);
}

TEST_F(LineEditorTest, TypingOnTheBottomRowScrollsTheWindowAndHomeFollowsTheText) {
  startWithHead();
  placeCursor(25, 1);
  console.writeText(std::string(78, '.'));
  // Row 25 has room for just a and b, so c scrolls the window and the dots move up to row 24. The
  // remembered start of the reply has to move with them, or Home would miss row 24, column 79. The
  // title in row 1 does not scroll.
  fake.keyboard.typeText("abcd");
  fake.keyboard.typeKey(0, scan::home);
  readUntilWaiting();
  EXPECT_EQ(row(1), "TITLE");
  EXPECT_EQ(row(24), std::string(78, '.') + "ab");
  EXPECT_EQ(row(25), "cd");
  EXPECT_EQ(fake.display.cursorRow, 24);
  EXPECT_EQ(fake.display.cursorColumn, 79);
}

TEST_F(LineEditorTest, CtrlTSwitchesTheFunctionKeyLineWhichLastsAcrossReplies) {
  start();
  fake.keyboard.typeText(
      "a\x14"
      "b\r");
  EXPECT_EQ(read(), "ab");
  EXPECT_TRUE(console.state().functionKeyLine);
  // The labels sit in ten fields of eight columns: 1 at offset 0, 2 at offset 8 and 10 at offset
  // 72. rowText keeps the trailing blanks that the comparison needs.
  EXPECT_EQ(fake.display.rowText(25).substr(0, 10), "1       2 ");
  EXPECT_EQ(fake.display.rowText(25).substr(72), "10      ");
  EXPECT_EQ(row(1), "ab");

  fake.keyboard.typeText("\x14\r");
  EXPECT_EQ(read(), "");
  EXPECT_FALSE(console.state().functionKeyLine);
  EXPECT_EQ(row(25), "");
}

TEST_F(LineEditorTest, BreakFromTheKeyboardEndsTheProgram) {
  // A break can come as a keyboard event or as character 0x03 among the keys; either must drop the
  // cd and Enter typed behind it.
  for (bool asEvent : {false, true}) {
    start();
    fake.keyboard.typeText("ab");
    if (asEvent)
      fake.keyboard.queueEvent(platform::KeyboardEvent::breakKey);
    else
      fake.keyboard.typeKey(0x03);
    fake.keyboard.typeText("cd\r");
    EXPECT_THROW(read(), base::EndSignal) << (asEvent ? "event" : "Ctrl+C");
    EXPECT_TRUE(fake.keyboard.script.empty());  // typed-ahead keys discarded
  }
}

TEST_F(LineEditorTest, PrinterEchoKeyWhileTypingFlipsTheSwitch) {
  start();
  fake.keyboard.typeText("a");
  fake.keyboard.queueEvent(platform::KeyboardEvent::printerEchoToggle);
  fake.keyboard.typeText("b\r");
  RecordingPrinter printer;
  // The queued keys are handled during the read, so connecting the printer now is early enough.
  // The switch flips between a and b, yet both letters are printed, because the reply is echoed as
  // a whole at Enter.
  console.setEchoPrinter(&printer);
  EXPECT_EQ(read(), "ab");
  EXPECT_TRUE(console.state().printerEcho);
  EXPECT_EQ(printer.bytes, "ab");
}

// With character 0 or 0xE0 the scan code decides; the other characters here decide by themselves.
// So scan code 0x03 with character 0 is refused, although character 0x03 is a break. With scan
// code 0 the two prefixes differ: 0 gives a break, 0xE0 nothing.
TEST(TranslateKey, MapsKeysOntoEditingCodes) {
  using Kind = EditingCode::Kind;
  struct Case {
    platform::Key key;
    Kind kind;
    // Character, command or function key number, such as 10 for scan code 0x44. For refused and
    // ignored keys it is a filler that the loop does not compare.
    uint8_t value;
  };
  const Case cases[] = {
      {{'a', 0x1E}, Kind::character, 'a'},
      {{0x00, 0x00}, Kind::command, command::breakKey},
      {{0x7F, 0x0E}, Kind::character, 0x7F},
      {{0x00, 0x53}, Kind::command, command::deleteAt},
      {{0xE0, 0x53}, Kind::command, command::deleteAt},
      {{0xE0, 0x00}, Kind::nothing, 0},
      {{0x00, 0x44}, Kind::functionKey, 10},
      {{0x00, 0x86}, Kind::functionKey, 12},
      {{0x00, 0x0F}, Kind::refused, 0},
      {{0x00, 0x8C}, Kind::refused, 0},
      {{0x00, 0x54}, Kind::refused, 0},
      {{0x00, 0x78}, Kind::refused, 0},
      {{0x00, 0x03}, Kind::refused, 0},
      {{0x00, 0x01}, Kind::nothing, 0},
      {{0x1B, 0x01}, Kind::command, command::eraseLine},
      {{0x1C, 0x2B}, Kind::command, command::right},
      {{0x1D, 0x1A}, Kind::command, command::left},
      {{0x0A, 0x1C}, Kind::command, command::lineFeed},
  };
  for (const Case& c : cases) {
    EditingCode code = translateKey(c.key);
    EXPECT_EQ(code.kind, c.kind) << int{c.key.character} << "/" << int{c.key.scan};
    if (c.kind != Kind::refused && c.kind != Kind::nothing) {
      EXPECT_EQ(code.value, c.value);
    }
  }
}

}  // namespace
}  // namespace indenter::console

namespace indenter::console {
namespace {

// A given reply (a program argument) is taken as typed: shown on the screen or, with output
// redirected, in the transcript, even when standard input is redirected too; bytes past the
// reply's limit are refused with one bell.
TEST(GivenReply, ShowsWhereATypedReplyShowsAndKeepsToTheLimit) {
  // In the last case 255 of 300 characters are taken and one bell covers the 45 refused. The reply
  // runs over several rows, so row 1 shows just its first 80 characters.
  struct Case {
    const char* what;
    bool inputRedirected;
    bool outputRedirected;
    std::string given;
    std::string reply;
    std::string row;
    std::string written;
    int bells;
  } cases[] = {
      {"on the screen", false, false, "in.txt", "in.txt", "in.txt", "", 0},
      {"both redirected", true, true, "in.txt", "in.txt", "in.txt", "in.txt", 0},
      {"output redirected", false, true, "a b", "a b", "a b", "a b", 0},
      {"empty", true, true, "", "", "", "", 0},
      {"past the limit", false, false, std::string(300, 'x'), std::string(255, 'x'), std::string(80, 'x'), "", 1},
  };
  for (const Case& c : cases) {
    testing::ConsoleFixtureFor fixture;
    fixture.start(c.inputRedirected, c.outputRedirected);
    fixture.fake.handles.input = "typed\r";  // not read: the given reply answers
    std::span<const uint8_t> given(reinterpret_cast<const uint8_t*>(c.given.data()), c.given.size());
    std::vector<uint8_t> line = fixture.editor.readReplyLine(given);
    EXPECT_EQ(std::string(line.begin(), line.end()), c.reply) << c.what;
    EXPECT_EQ(fixture.row(1), c.row) << c.what;
    EXPECT_EQ(fixture.written(), c.written) << c.what;
    EXPECT_EQ(fixture.fake.display.bells, c.bells) << c.what;
    EXPECT_TRUE(fixture.editor.replyTyped()) << c.what;
  }
}

}  // namespace
}  // namespace indenter::console
