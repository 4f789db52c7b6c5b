/*
 * Checks how a prompted question is printed, answered, refused and asked again, and how accepted
 * items reach their variables. An asking runs from the fake input or keyboard through
 * beginPromptedInput, which returns once a reply fits the request and raises at the end of input.
 * The store calls then take the items in request order, and endPromptedInput finishes the asking.
 * Screen rows are the main evidence, so the fixture tests call start first, which settles
 * redirection and clears the screen. The count of live temporaries shows afterwards whether a
 * string was left behind.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "console/reply_items.h"
#include "console_fixture.h"

namespace indenter::console {
namespace {

using testing::ConsoleFixture;
using testing::raisedBy;
namespace error = base::error;

// Neither request adds a question mark, so a row reads as the prompt followed directly by the
// reply.
const InputRequest stringRequest = InputRequest::oneString();
const InputRequest numberRequest = InputRequest::oneNumber();
// Ends in a blank, which an empty reply leaves at the end of the row; ask therefore compares with
// trimmed text.
const std::string countPrompt = "LEADING # SPACEs : ";

// All three refusals end in "Redo from start"; overflow and typeMismatch put a message of their
// own on the row before it.
enum class Outcome { accepted, redo, overflow, typeMismatch };

class PromptedInputTest : public ConsoleFixture {
 protected:
  // Asks once with `reply` typed into redirected input and a good reply behind it; tells
  // what the screen showed about the first reply.
  Outcome ask(InputRequest request, const std::string& reply, const std::string& fallback) {
    start(true, false);
    fake.handles.input = reply + "\r" + fallback + "\r";
    input.beginPromptedInput(literal(countPrompt), request);
    EXPECT_EQ(row(1), trimmed(countPrompt + reply));
    // Holds for both results: an accepted reply leaves the cursor at the start of row 2, and a
    // refused one skips that row before its message.
    EXPECT_EQ(row(2), "");
    Outcome outcome = Outcome::accepted;
    int promptRow = 0;
    // A plain refusal takes one message row, so the prompt returns on row 4; with a message of its
    // own before it, the prompt returns on row 5.
    if (row(3) == "Redo from start") {
      outcome = Outcome::redo;
      promptRow = 4;
    } else if (row(4) == "Redo from start") {
      // With no known message on row 3 this gives redo, which the next check reports: a plain
      // refusal would have been found on row 3 already.
      outcome = row(3) == "Overflow"        ? Outcome::overflow
                : row(3) == "Type mismatch" ? Outcome::typeMismatch
                                            : Outcome::redo;
      EXPECT_NE(outcome, Outcome::redo) << "unexpected message " << row(3);
      promptRow = 5;
    }
    if (promptRow != 0) {
      EXPECT_EQ(row(promptRow), trimmed(countPrompt + fallback));
      // The accepted fallback ends its line once, as an accepted first reply does.
      EXPECT_EQ(cursorRow(), promptRow + 1);
    } else {
      EXPECT_EQ(cursorRow(), 2);
    }
    EXPECT_EQ(cursorColumn(), 1);
    return outcome;
  }

  static std::string trimmed(std::string text) {
    // In text of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  float takeNumber() {
    // A value that no case expects, so a store that leaves the variable alone shows up in the
    // comparison.
    float value = -12345;
    input.storeInputNumber(value);
    input.endPromptedInput();
    return value;
  }

  std::string takeString() {
    values::VariableId target = store.newVariable();
    input.storeInputString(target);
    input.endPromptedInput();
    // Counted after the asking has ended and the variable has its string: by then no temporary may
    // be left.
    EXPECT_EQ(store.liveTemporaries(), 0);
    return testing::textOf(store.bytes(store.variable(target)));
  }
};

struct NumberCase {
  std::string reply;
  Outcome outcome;
  // Read for accepted replies only; a refused case is expected to deliver the fallback.
  float value = 0;
};

class NumberReplies : public PromptedInputTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberReplies, AreConvertedOrAskedAgain) {
  const NumberCase& c = GetParam();
  // No case expects 999 as its own value, so getting it proves that the second reply was the one
  // converted.
  Outcome outcome = ask(numberRequest, c.reply, "999");
  EXPECT_EQ(outcome, c.outcome);
  float value = takeNumber();
  EXPECT_EQ(value, c.outcome == Outcome::accepted ? c.value : 999.0f);
  EXPECT_EQ(store.liveTemporaries(), 0);
}

// "3.4028235e38" lies slightly above this value but rounds down to it and is accepted;
// "3.4028236e38" is past the halfway point to the next step and overflows.
constexpr float floatMax = std::numeric_limits<float>::max();
using enum Outcome;

// Blanks are skipped even inside a number, so "1 . 5 e 1" is 15. Missing digits count as zero: "+"
// and "e5" give 0, and "1e" gives 1. A value too small becomes 0 without a message, while one too
// large is refused as overflow.
INSTANTIATE_TEST_SUITE_P(
    Decimal, NumberReplies,
    ::testing::Values(NumberCase{"", accepted, 0}, NumberCase{"   ", accepted, 0}, NumberCase{"  3 ", accepted, 3},
                      NumberCase{"3.5", accepted, 3.5f}, NumberCase{"-2", accepted, -2}, NumberCase{"+7", accepted, 7},
                      NumberCase{"1e2", accepted, 100}, NumberCase{"1E+2", accepted, 100},
                      NumberCase{"2.5D1", accepted, 25}, NumberCase{"1d-2", accepted, 0.01f},
                      NumberCase{"1e", accepted, 1}, NumberCase{".5", accepted, 0.5f}, NumberCase{"5.", accepted, 5},
                      NumberCase{"1 000", accepted, 1000}, NumberCase{"- 2", accepted, -2},
                      NumberCase{"1 . 5 e 1", accepted, 15}, NumberCase{"+", accepted, 0}, NumberCase{"-", accepted, 0},
                      NumberCase{"e5", accepted, 0}, NumberCase{"1e-50", accepted, 0},
                      NumberCase{"1234567890123456789012345", accepted, 1.2345679e24f},
                      NumberCase{"0.0000000000000000000000000012345", accepted, 1.2345e-27f},
                      NumberCase{"3.4028235e38", accepted, floatMax}, NumberCase{"3,4", redo}, NumberCase{"abc", redo},
                      NumberCase{"12abc", redo}, NumberCase{"1.2.3", redo}, NumberCase{"..5", redo},
                      NumberCase{"..e5", redo}, NumberCase{"1e39", overflow}, NumberCase{"-1e39", overflow},
                      NumberCase{"1e400", overflow}, NumberCase{"3.4028236e38", overflow},
                      NumberCase{"1" + std::string(39, '0'), overflow}));

// Up to four hex digits are read as a signed 16-bit value, so &HFFFF is -1, while &H10000 needs 32
// bits and stays 65536. The & suffix forces the wider reading, which makes &HFFFF& 65535. Eleven
// octal sevens are 33 bits and overflow. Unlike in decimal numbers, a blank inside or before a
// suffix is refused.
INSTANTIATE_TEST_SUITE_P(Radix, NumberReplies,
                         ::testing::Values(NumberCase{"&H10", accepted, 16}, NumberCase{"&h1f", accepted, 31},
                                           NumberCase{"&o17", accepted, 15}, NumberCase{"&17", accepted, 15},
                                           NumberCase{"&HFFFF", accepted, -1}, NumberCase{"&H8000", accepted, -32768},
                                           NumberCase{"&H7FFF", accepted, 32767},
                                           NumberCase{"&H10000", accepted, 65536},
                                           NumberCase{"&HFFFF&", accepted, 65535},
                                           NumberCase{"&HFFFFFFFF", accepted, -1}, NumberCase{"&H-1", accepted, -1},
                                           NumberCase{"&H", accepted, 0}, NumberCase{"&", accepted, 0},
                                           NumberCase{" &H10 ", accepted, 16}, NumberCase{"&H 10", redo},
                                           NumberCase{"&18", redo}, NumberCase{"&H10 %", redo},
                                           NumberCase{"&H100000000", overflow}, NumberCase{"&O77777777777", overflow}));

// % demands a whole number from -32768 to 32767 and & one of the 32-bit range. The form counts as
// well as the value: "1e2%" is a mismatch although 100 would fit. Overflow is found before the
// suffix is judged, so "1e400%" reports overflow. "&H%" and "%" are mismatches, though "&H" and an
// empty reply give 0.
INSTANTIATE_TEST_SUITE_P(Suffix, NumberReplies,
                         ::testing::Values(NumberCase{"5%", accepted, 5}, NumberCase{"5 %", accepted, 5},
                                           NumberCase{"-32768%", accepted, -32768}, NumberCase{"&HFFFF%", accepted, -1},
                                           NumberCase{"5!", accepted, 5}, NumberCase{"2.5#", accepted, 2.5f},
                                           NumberCase{"5&", accepted, 5},
                                           NumberCase{"-2147483648&", accepted, -2147483648.0f},
                                           NumberCase{"5%%", redo}, NumberCase{"5.5%", typeMismatch},
                                           NumberCase{"32768%", typeMismatch}, NumberCase{"-32769%", typeMismatch},
                                           NumberCase{"1e2%", typeMismatch}, NumberCase{"&H10000%", typeMismatch},
                                           NumberCase{"&H%", typeMismatch}, NumberCase{"%", typeMismatch},
                                           NumberCase{"2147483648&", typeMismatch}, NumberCase{"1.5&", typeMismatch},
                                           NumberCase{"1e400%", overflow}));

struct StringCase {
  std::string reply;
  Outcome outcome;
  std::string value = {};
};

class StringReplies : public PromptedInputTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(StringReplies, AreTakenOrAskedAgain) {
  const StringCase& c = GetParam();
  EXPECT_EQ(ask(stringRequest, c.reply, "fallback"), c.outcome);
  // The fallback differs from every listed value, so a refused first reply cannot pass for an
  // accepted one.
  EXPECT_EQ(takeString(), c.outcome == Outcome::accepted ? c.value : "fallback");
}

// Quotes protect commas and outer blanks, and the closing quote may be absent. Outside quotes a
// comma starts another item, so even "abc," is refused by a request for one string.
INSTANTIATE_TEST_SUITE_P(Cases, StringReplies,
                         ::testing::Values(StringCase{"", accepted, ""}, StringCase{"    ", accepted, ""},
                                           StringCase{"  abc  ", accepted, "abc"}, StringCase{"a b  ", accepted, "a b"},
                                           StringCase{"MiXeD.Txt", accepted, "MiXeD.Txt"},
                                           StringCase{"\"a,b\"", accepted, "a,b"},
                                           StringCase{"\"  x  \"  ", accepted, "  x  "},
                                           StringCase{"\"abc", accepted, "abc"}, StringCase{"\"\"", accepted, ""},
                                           StringCase{"a,b", redo}, StringCase{"abc,", redo},
                                           StringCase{"\"abc\" x", redo}));

TEST(ReplyItems, TabAndLineFeedAreBlanksButOnlySpacesAreTrimmed) {
  const std::string reply = "\t\n abc\t ,x";
  StringItem item = scanStringItem(testing::bytesOf(reply), 0);
  EXPECT_EQ(testing::textOf(item.bytes), "abc\t");
  EXPECT_EQ(item.terminator, ',');
  // Position 8 is the comma itself: the scan stops at the terminator and does not step over it.
  EXPECT_EQ(item.next, 8u);

  const std::string number = "\t1\t2\n x";
  NumberItem n = convertNumberItem(testing::bytesOf(number), 0);
  // The tab between the digits is skipped as a blank is, which joins 1 and 2 into 12.
  EXPECT_EQ(n.value, 12);
  EXPECT_EQ(n.terminator, 'X');  // upper-cased
}

TEST_F(PromptedInputTest, AllItemsOrNone) {
  constexpr std::array<uint8_t, 5> request{3, 0, 1, itemType::string, itemType::single};
  start(true, false);
  // Four refusals precede the good reply. The first three take three rows each, prompt, empty row
  // and message, so their messages stand on rows 3, 6 and 9. The overflow adds a row, which puts
  // the last prompt on row 14.
  fake.handles.input = "name\rname,5,6\rx, abc\rx, 1e39\r Joe , 5\r";
  input.beginPromptedInput(literal("? "), InputRequest{request});
  // Takes the string and ends the asking with the number still untaken; the count at the end shows
  // that this leaves no temporary.
  EXPECT_EQ(takeString(), "Joe");
  EXPECT_EQ(row(3), "Redo from start");  // too few items
  EXPECT_EQ(row(6), "Redo from start");  // too many
  EXPECT_EQ(row(9), "Redo from start");  // the second item is no number
  EXPECT_EQ(row(12), "Overflow");
  EXPECT_EQ(row(13), "Redo from start");
  EXPECT_EQ(row(14), "?  Joe , 5");
  EXPECT_EQ(store.liveTemporaries(), 0);
}

TEST_F(PromptedInputTest, TwoItemsReachTheirVariablesInOrder) {
  constexpr std::array<uint8_t, 5> request{3, 0, 1, itemType::string, itemType::single};
  start(true, false);
  // The quoted comma belongs to the name, and the blank between the closing quote and the
  // separating comma is passed over.
  fake.handles.input = "\"a, b\" , 2.5\r";
  input.beginPromptedInput(literal(""), InputRequest{request});
  values::VariableId name = store.newVariable();
  float count = 0;
  input.storeInputString(name);
  input.storeInputNumber(count);
  input.endPromptedInput();
  EXPECT_EQ(testing::textOf(store.bytes(store.variable(name))), "a, b");
  EXPECT_EQ(count, 2.5f);
  EXPECT_EQ(store.liveTemporaries(), 0);
}

TEST_F(PromptedInputTest, TheQuestionMarkComesBackWithEveryAttempt) {
  // With 0 as the third byte "? " follows the prompt; the requests with 1 there print the prompt
  // alone.
  constexpr std::array<uint8_t, 4> request{2, 0, 0, itemType::string};
  start(true, false);
  fake.handles.input = "a,b\rok\r";
  input.beginPromptedInput(literal("Name"), InputRequest{request});
  EXPECT_EQ(takeString(), "ok");
  EXPECT_EQ(row(1), "Name? a,b");
  EXPECT_EQ(row(3), "Redo from start");
  EXPECT_EQ(row(4), "Name? ok");
}

TEST_F(PromptedInputTest, FlagBitOneLeavesOutTheLineEndAfterTheReplyOnly) {
  // The third byte is 3, so bit 0 still leaves out the question mark while bit 1 drops the line
  // end after the reply. The refusal keeps its own line end, which brings the message to row 2
  // instead of row 3.
  constexpr std::array<uint8_t, 4> request{2, 0, 3, itemType::string};
  start(true, false);
  fake.handles.input = "a,b\rok\r";
  input.beginPromptedInput(literal("N: "), InputRequest{request});
  EXPECT_EQ(takeString(), "ok");
  EXPECT_EQ(row(1), "N: a,b");
  EXPECT_EQ(row(2), "Redo from start");
  EXPECT_EQ(row(3), "N: ok");
  EXPECT_EQ(cursorRow(), 3);
}

TEST_F(PromptedInputTest, TypedReplyReachesRedirectedOutputOnceAndTheScreenLeavesIt) {
  start(false, true);
  fake.keyboard.typeText("12\r");
  input.beginPromptedInput(literal(countPrompt), numberRequest);
  EXPECT_EQ(takeNumber(), 12);
  EXPECT_EQ(written(), countPrompt + "12\r\n");
  // The prompt went to the redirected output, so the typed echo stands alone from the first
  // column.
  EXPECT_EQ(row(1), "12");
  EXPECT_EQ(cursorRow(), 2);
  EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(PromptedInputTest, NoReplyReachesOutputWhenBothAreRedirected) {
  start(true, true);
  fake.handles.input = "x\r12\r";
  input.beginPromptedInput(literal(countPrompt), numberRequest);
  EXPECT_EQ(takeNumber(), 12);
  // The reply is missing from both attempts, yet its line ends are written: two after the refused
  // reply, one after the accepted one.
  EXPECT_EQ(written(), countPrompt + "\r\n\r\nRedo from start\r\n" + countPrompt + "\r\n");
}

TEST_F(PromptedInputTest, AReplyThatFillsItsRowLeavesTheNextRowEmpty) {
  start();
  fake.keyboard.typeText("12345\r");
  // 75 dots and 5 digits fill the 80 columns. The cursor has then already moved to row 2, and the
  // line end takes it to row 3.
  input.beginPromptedInput(literal(std::string(75, '.')), numberRequest);
  EXPECT_EQ(takeNumber(), 12345);
  EXPECT_EQ(row(1), std::string(75, '.') + "12345");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(cursorRow(), 3);
}

TEST_F(PromptedInputTest, TheEndOfInputIsNotCaught) {
  start(true, false);
  // "42" has no return behind it, so it is shown on the screen but never becomes a reply.
  fake.handles.input = "abc\r42";
  EXPECT_EQ(raisedBy([&] { input.beginPromptedInput(literal(countPrompt), numberRequest); }),
            error::inputPastEndOfFile);
  EXPECT_EQ(row(3), "Redo from start");
  EXPECT_EQ(row(4), countPrompt + "42");
}

// The end of the replies met by a question asked again tells what refused the reply before
// it; the refusal lasts for that one asking.
TEST_F(PromptedInputTest, TheEndOfInputAfterARefusalTellsTheRefusal) {
  const std::string outIsIn = "OUT = IN";
  // Whatever refused the reply, the text told is its last line: "1e99" gives "Redo from start",
  // not "Overflow".
  struct Case {
    std::string input;
    bool refusedByTheCaller;
    std::string told;
  } cases[] = {
      {"abc\r", false, "Redo from start"},
      {"1e99\r", false, "Redo from start"},
      {"", true, outIsIn},
      {"", false, ""},
      {"5\r", true, ""},
  };
  for (const Case& c : cases) {
    start(true, false);
    fake.handles.input = c.input;
    // The cases share one fake, so reading has to begin again at the front of the new input.
    fake.handles.inputPosition = 0;
    if (c.refusedByTheCaller)
      input.askingAgainAfter(std::span(reinterpret_cast<const uint8_t*>(outIsIn.data()), outIsIn.size()));
    std::string told = "(nothing raised)";
    try {
      input.beginPromptedInput(literal(countPrompt), numberRequest);
      input.endPromptedInput();
      // Reached in the last case only: "5" answers the first asking, and the second meets the end
      // with the caller's refusal already spent.
      input.beginPromptedInput(literal(countPrompt), numberRequest);
    } catch (const base::ErrorSignal& signal) {
      EXPECT_EQ(signal.code, error::inputPastEndOfFile) << c.input;
      // The signal's file member carries the text of the refusal, and is empty when there was
      // none.
      told = signal.file;
    }
    EXPECT_EQ(told, c.told) << c.input;
  }
}

}  // namespace
}  // namespace indenter::console
