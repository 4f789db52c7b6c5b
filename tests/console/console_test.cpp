/*
 * Drives the console over a fake display and fake handles, then compares cells, cursor, bell count
 * and written bytes with the expected ones. Apart from two tests that build their own consoles,
 * the tests share a fixture. Redirection has to be set before initConsole, which reads it; from
 * then on text goes either to screen cells inside a scrolling window or to a byte stream with its
 * own column. Tables of cases cover the edges of single rules, while the longer tests send the
 * same text by two routes, whole and byte by byte, and require equal results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "console_fixture.h"

namespace indenter::console {
namespace {

using testing::ConsoleFixture;
using testing::raisedBy;
namespace error = base::error;

class Screen : public ConsoleFixture {};

TEST_F(Screen, StartBlanksEveryRowAndHomesTheCursorEvenFromTheLastRow) {
  for (auto& cell : fake.display.cells) cell.character = 'x';
  fake.display.cursorRow = 25;
  fake.display.cursorColumn = 40;
  start();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
  EXPECT_EQ(cursorRow(), 1);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_TRUE(fake.display.shape.hidden());
}

TEST_F(Screen, OutputContinuesWhereTheDosCursorStoodAndTheLastRowScrollsOnce) {
  fake.display.storeCells(25, 1, std::array{platform::Cell{'P'}}.data(), 1);
  fake.display.cursorRow = 25;
  fake.display.cursorColumn = 3;
  // initConsole takes over the display's cursor, row 25 column 3. That row is below the window, so
  // the first character scrolls the window and goes to row 24 in the same column, hence the two
  // blanks before it.
  console.initConsole();
  console.writeChar('a');
  // The window (rows 1 to 24) scrolled once; row 25 is outside it.
  EXPECT_EQ(cursorRow(), 24);
  EXPECT_EQ(row(24), "  a");
  EXPECT_EQ(row(25), "P");
}

// Column 81 is the state of a full row whose wrap has not happened yet. After 80 characters the
// cursor is still on row 1; a line end then moves to row 2 column 1, while another printable would
// go to the start of the next row.
TEST_F(Screen, WrapIsDeferredUntilTheNextPrintable) {
  start();
  console.writeText(std::string(80, 'a'));
  EXPECT_EQ(cursorRow(), 1);
  EXPECT_EQ(cursorColumn(), 81);
  console.lineEnd();  // no blank row after a full one
  EXPECT_EQ(cursorRow(), 2);
  EXPECT_EQ(cursorColumn(), 1);

  console.writeText(std::string(81, 'b'));
  EXPECT_EQ(row(2), std::string(80, 'b'));
  EXPECT_EQ(row(3), "b");
  EXPECT_EQ(cursorColumn(), 2);

  // The wrap of a single printable after a full row.
  placeCursor(5, 80);
  console.writeChar('y');
  EXPECT_EQ(cursorColumn(), 81);
  console.writeChar('z');
  EXPECT_EQ(fake.display.cellAt(5, 80).character, 'y');
  EXPECT_EQ(row(6), "z");
}

struct FitsCase {
  int column;
  std::size_t length;
  int firstRow;  // where the item starts
  int firstColumn;
  int endColumn;  // cursor after it
};

class FitsRule : public ConsoleFixture, public ::testing::WithParamInterface<FitsCase> {};

TEST_P(FitsRule, AnItemThatDoesNotFitStartsOnANewRowUnlessAtColumnOne) {
  const FitsCase& c = GetParam();
  start();
  placeCursor(10, c.column);
  console.printText(literal(std::string(c.length, 'q')));
  // An empty item stores no cell, so its cursor alone is checked. The cell left of a later start
  // must be blank, which proves that the item begins there and not earlier.
  if (c.length > 0) {
    EXPECT_EQ(fake.display.cellAt(c.firstRow, c.firstColumn).character, 'q');
    if (c.firstColumn > 1) {
      EXPECT_EQ(fake.display.cellAt(c.firstRow, c.firstColumn - 1).character, ' ');
    }
  }
  EXPECT_EQ(cursorColumn(), c.endColumn);
}

// An item fits if its start column plus its length is at most 81: 71 + 10 fits, 75 + 10 does not.
// The 300-character items fill three rows of 80 and leave 60 characters on the fourth, so the
// cursor ends at column 61.
INSTANTIATE_TEST_SUITE_P(Cases, FitsRule,
                         ::testing::Values(FitsCase{75, 10, 11, 1, 11},   // ends the line first
                                           FitsCase{71, 10, 10, 71, 81},  // fits exactly
                                           FitsCase{81, 0, 10, 1, 81},    // empty: never a line end
                                           FitsCase{81, 1, 11, 1, 2},     // a full row: next row
                                           FitsCase{1, 300, 10, 1, 61},   // too long, at column 1: wraps
                                           FitsCase{2, 300, 11, 1, 61}));

TEST_F(Screen, PrintLineEndsTheLineAndReleasesATemporary) {
  start();
  // printLine has to give the temporary back to the store; a forgotten release would show in
  // liveTemporaries, since nothing else here makes a temporary.
  console.printLine(store.temporaryFrom(testing::bytesOf("hello")));
  console.printText(literal("x"));
  EXPECT_EQ(row(1), "hello");
  EXPECT_EQ(row(2), "x");
  EXPECT_EQ(store.liveTemporaries(), 0);
}

struct TabCase {
  int column;
  int endRow;
  int endColumn;
};

class Tabs : public ConsoleFixture, public ::testing::WithParamInterface<TabCase> {};

// The row is filled with x first, so a blank at the start column shows that the tab writes over
// cells instead of just moving the cursor.
TEST_P(Tabs, MoveToOneMoreThanAMultipleOfEightWithRealBlanks) {
  const TabCase& c = GetParam();
  start();
  placeCursor(10, 1);
  console.writeText(std::string(80, 'x'));
  placeCursor(10, c.column);
  console.writeChar('\t');
  EXPECT_EQ(cursorRow(), c.endRow);
  EXPECT_EQ(cursorColumn(), c.endColumn);
  if (c.column <= 80) {
    EXPECT_EQ(fake.display.cellAt(10, c.column).character, ' ');
  }
}

// From column 80 the tab stops at 81, itself one more than ten times eight, and does not wrap.
// From 81 the pending wrap comes first, and the tab then runs from column 1 of row 11 to column 9.
INSTANTIATE_TEST_SUITE_P(Cases, Tabs,
                         ::testing::Values(TabCase{1, 10, 9}, TabCase{8, 10, 9}, TabCase{9, 10, 17},
                                           TabCase{80, 10, 81}, TabCase{81, 11, 9}));

struct ControlCase {
  uint8_t byte;
  int row, column;  // start, inside the window of rows 4 to 25
  int endRow, endColumn;
  bool stored;  // written as a cell
};

class ControlCodes : public ConsoleFixture, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlCodes, MoveTheCursorOrPrintAGlyph) {
  const ControlCase& c = GetParam();
  startWithHead();
  placeCursor(c.row, c.column);
  int bells = fake.display.bells;
  console.writeChar(c.byte);
  EXPECT_EQ(cursorRow(), c.endRow);
  EXPECT_EQ(cursorColumn(), c.endColumn);
  // A control code must leave the start cell as it was, while a glyph replaces it. Comparing the
  // equality with the flag tests both, NUL included, which is stored as character 0.
  EXPECT_EQ(fake.display.cellAt(c.row, c.column).character == c.byte, c.stored);
  EXPECT_EQ(fake.display.bells - bells, c.byte == 0x07 ? 1 : 0);
  EXPECT_EQ(row(1), "TITLE");
}

// The edges need care. Moving right from 10,80 goes on at 11,1, but from 25,80, or from 2,80 above
// the window, it stays. Moving left from 10,1 goes to 9,80, but at 4,1, the window's first cell,
// it stays. A line end at 2,5 goes to row 3 without scrolling, and 0x0B goes to the window's top.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlCodes,
    ::testing::Values(ControlCase{0x07, 10, 5, 10, 5, false}, ControlCase{0x0A, 10, 5, 11, 1, false},
                      ControlCase{0x0D, 10, 5, 11, 1, false}, ControlCase{0x0D, 2, 5, 3, 1, false},
                      ControlCase{0x0B, 10, 5, 4, 1, false}, ControlCase{0x1C, 10, 5, 10, 6, false},
                      ControlCase{0x1C, 10, 80, 11, 1, false}, ControlCase{0x1C, 25, 80, 25, 80, false},
                      ControlCase{0x1C, 2, 80, 2, 80, false}, ControlCase{0x1D, 10, 5, 10, 4, false},
                      ControlCase{0x1D, 10, 1, 9, 80, false}, ControlCase{0x1D, 4, 1, 4, 1, false},
                      ControlCase{0x1E, 10, 5, 9, 5, false}, ControlCase{0x1E, 4, 5, 4, 5, false},
                      ControlCase{0x1E, 2, 5, 2, 5, false}, ControlCase{0x1F, 10, 5, 11, 5, false},
                      ControlCase{0x1F, 25, 5, 25, 5, false}, ControlCase{0x08, 10, 5, 10, 6, true},
                      ControlCase{0x1B, 10, 5, 10, 6, true}, ControlCase{0x1A, 10, 5, 10, 6, true},
                      ControlCase{0x7F, 10, 5, 10, 6, true}, ControlCase{0x00, 10, 5, 10, 6, true},
                      ControlCase{0xFF, 10, 5, 10, 6, true}));

TEST_F(Screen, FormFeedBlanksTheWindowAndContinuesAtItsTop) {
  startWithHead();
  console.writeText("one");
  console.lineEnd();
  // The hex escape ends at the t, which is no hex digit, so the string holds 0x0C and then the
  // word. The text before it stands on row 5 and has to be gone afterwards.
  console.writeText("two\x0cthree");
  EXPECT_EQ(row(1), "TITLE");
  EXPECT_EQ(row(2), "VERSION");
  EXPECT_EQ(row(4), "three");
  EXPECT_EQ(row(5), "");
  EXPECT_EQ(cursorRow(), 4);
  EXPECT_EQ(cursorColumn(), 6);
}

TEST_F(Screen, ALineEndOnTheBottomRowScrollsOnlyTheWindow) {
  startWithHead();
  EXPECT_EQ(cursorRow(), 4);
  for (int i = 4; i <= 25; ++i) {
    console.writeText("line " + std::to_string(i));
    // The last line end is held back so that the full window, 22 lines on rows 4 to 25, can be
    // checked before it scrolls.
    if (i < 25) console.lineEnd();
  }
  EXPECT_EQ(row(25), "line 25");
  console.lineEnd();
  EXPECT_EQ(row(1), "TITLE");
  EXPECT_EQ(row(2), "VERSION");
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(4), "line 5");
  EXPECT_EQ(row(24), "line 25");
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(cursorRow(), 25);
  EXPECT_EQ(cursorColumn(), 1);
}

// A line end on row 25 cannot go further down, so the cursor enters the window at its last row and
// the window scrolls by one, which pushes out the text on row 1.
TEST_F(Screen, ALineEndOnTheLastRowBelowTheWindowScrollsTheWindow) {
  start();
  console.writeText("top");
  placeCursor(25, 1);
  console.writeText("last");
  console.lineEnd();
  EXPECT_EQ(cursorRow(), 24);
  EXPECT_EQ(row(25), "last");  // outside the window of rows 1 to 24
  EXPECT_EQ(row(1), "");
}

// With top and bottom both at row 10 there is no row to move up, so the line end clears the row
// and the cursor stays on it.
TEST_F(Screen, AOneRowWindowIsBlankedInsteadOfScrolled) {
  start();
  console.setTextWindow(10, 10);
  console.writeText("gone");
  console.lineEnd();
  EXPECT_EQ(row(10), "");
  EXPECT_EQ(cursorRow(), 10);
}

TEST_F(Screen, SetTextWindowChecksItsRowsAndChangesNothingOnError) {
  start();
  console.writeText("abc");
  for (auto [top, bottom] : {std::pair{4, 26}, {0, 10}, {5, 4}, {-1, 3}}) {
    EXPECT_EQ(raisedBy([&, top = top, bottom = bottom] {
                console.setTextWindow(static_cast<int16_t>(top), static_cast<int16_t>(bottom));
              }),
              error::illegalFunctionCall)
        << top << "," << bottom;
    // A rejected call must leave the window at rows 1 to 24 and the cursor after abc, at column 4;
    // an accepted one homes the cursor to the window's first row.
    EXPECT_EQ(console.state().windowTop, 1);
    EXPECT_EQ(console.state().windowBottom, 24);
    EXPECT_EQ(cursorColumn(), 4);
  }
  console.setTextWindow(4, 25);
  EXPECT_EQ(console.state().windowTop, 4);
  EXPECT_EQ(console.state().windowBottom, 25);
  EXPECT_EQ(cursorRow(), 4);
  EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(Screen, ClearScreenTakesFormsMinusOneToTwoOnly) {
  startWithHead();
  console.writeText("body");
  for (int16_t form : {-2, 3, 255}) EXPECT_EQ(raisedBy([&] { console.clearScreen(form); }), error::illegalFunctionCall);
  EXPECT_EQ(row(4), "body");
  for (int16_t form : {-1, 1, 2}) {
    console.writeText("body");
    console.clearScreen(form);
    EXPECT_EQ(row(1), "TITLE");  // outside the window
    EXPECT_EQ(row(4), "");
    EXPECT_EQ(cursorRow(), 4);
    EXPECT_EQ(cursorColumn(), 1);
  }
}

TEST_F(Screen, RedirectedOutputIsABytestreamWithItsOwnColumn) {
  fake.display.storeCells(3, 1, std::array{platform::Cell{'D'}}.data(), 1);
  start(false, true);
  EXPECT_EQ(row(3), "");  // clearing still acts on the display
  int screenRow = cursorRow();
  console.setTextWindow(0, 99);  // nothing happens, not even the check
  EXPECT_EQ(console.state().windowTop, 1);

  // The length 9 is needed because the text contains a NUL. The NUL is dropped, and both CR and LF
  // become CR LF. After the last of these, c and d bring the column to 3, the tab to 9 and e to
  // 10; outputColumn counts from 0 and so gives 9.
  console.writeText(std::string("a\rb\nc\0d\te", 9));
  EXPECT_EQ(written(), "a\r\nb\r\ncd\te");
  EXPECT_EQ(console.state().streamColumn, 10);
  EXPECT_EQ(console.outputColumn(), 9);
  console.writeChar(0x0B);
  EXPECT_EQ(console.outputColumn(), 0);
  console.writeChar(0x07);  // a byte like any other here
  EXPECT_EQ(fake.display.bells, 0);

  // The fits rule counts the stream's columns.
  console.printText(literal(std::string(74, 'x')));
  console.printText(literal("0123456789"));
  EXPECT_EQ(written().substr(written().size() - 12), "\r\n0123456789");
  // And those of a printed line, which has its own route at the start of a line.
  console.printLine(literal(std::string(71, 'y')));
  // The digits leave column 11, and 71 more characters would end at 81, one too many. The 85 bytes
  // are 10 + 2 + 71 + 2.
  EXPECT_EQ(written().substr(written().size() - 85), "0123456789\r\n" + std::string(71, 'y') + "\r\n");
  console.printText(literal("ab"));
  console.printLine(literal(std::string(78, 'z')));
  // Here 2 + 78 characters end exactly at column 80, so no line end separates them.
  EXPECT_EQ(written().substr(written().size() - 82), "ab" + std::string(78, 'z') + "\r\n");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(cursorRow(), screenRow);
}

TEST_F(Screen, RedirectedTabStopsAndTheColumnModulo256) {
  start(false, true);
  for (auto [from, to] : {std::pair{1, 9}, {8, 9}, {9, 17}, {17, 25}}) {
    console.lineEnd();
    console.writeText(std::string(static_cast<std::size_t>(from - 1), 'x'));
    console.writeChar('\t');
    EXPECT_EQ(console.state().streamColumn, to) << "from " << from;
  }
  console.lineEnd();
  // The column starts at 1, and 256 characters would make it 257, which wraps to 1.
  console.writeText(std::string(256, 'x'));
  EXPECT_EQ(console.state().streamColumn, 1);
}

// Redirected text is scanned for stream controls in words: a control at every place in
// lines of every length the line's own tests tell apart gives what writing it byte by byte
// gives.
TEST_F(Screen, RedirectedTextAndLinesMatchByteByByteOutputWhereverAControlStands) {
  start(false, true);
  std::string expected;
  for (std::size_t length = 1; length <= 136; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (char control : {'\t', '\0', '\x01', '\x0d', '\x1f'}) {
        std::string line(length, 'x');
        if (at < length) line[at] = control;
        // Half the lines as a print statement, which appends the line end with the text.
        if ((length + at) % 2 == 0) {
          console.printLine(values::StringValue::literal(line));
        } else {
          console.writeText(line);
          console.lineEnd();
        }
        // Of the five controls the stream changes two: CR becomes CR LF and NUL vanishes, while
        // tab, 0x01 and 0x1F pass through. Lines start at column 1, so the fits rule adds no line
        // end of its own.
        for (char c : line)
          if (c == '\r')
            expected += "\r\n";
          else if (c != '\0')
            expected += c;
        expected += "\r\n";
      }
    }
  }
  EXPECT_EQ(written(), expected);
}

TEST_F(Screen, APlainRowIsStoredWholeAndAControlByteAnywhereActs) {
  start();
  int bells = 0;
  for (std::size_t length = 1; length <= 80; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      // The row is blanked each time, so the characters counted come from this line and not from
      // the round before. The blanks leave the cursor at column 81, so it has to be placed again.
      placeCursor(5, 1);
      console.writeText(std::string(80, ' '));
      placeCursor(5, 1);
      std::string line(length, 'y');
      line[at] = '\x07';  // the bell: no cell, the cursor stays
      console.writeText(line);
      ASSERT_EQ(row(5), std::string(length - 1, 'y')) << length << " at " << at;
      ASSERT_EQ(fake.display.bells, ++bells) << length << " at " << at;
    }
  }
}

// A text written whole lands on the screen as it does written a byte at a time: runs
// that wrap, tabs, the cursor controls and glyphs below 0x20, from several columns and
// on the window's last row.
TEST(ScreenText, WrittenWholeShowsWhatItShowsByteByByte) {
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += static_cast<char>('a' + i % 26);
  for (std::size_t at : {3, 70, 79, 80, 81, 150, 161, 240}) mixed[at] = '\t';
  mixed[100] = '\x01';
  mixed[101] = '\x1a';
  mixed[102] = '\x1b';
  mixed[120] = '\x1c';
  mixed[130] = '\x1d';
  mixed[131] = '\x1e';
  mixed[133] = '\x1f';  // one printable between two controls
  mixed[200] = '\x1f';
  mixed[210] = '\x07';
  mixed[260] = '\r';
  mixed[270] = '\n';
  // Home and form feed go into copies of their own because they disturb what is already on the
  // screen: after the form feed at 285, just the last 14 of the 300 characters are left to
  // compare.
  std::string withHome = mixed;
  withHome[280] = '\x0b';
  std::string withFormFeed = mixed;
  withFormFeed[285] = '\x0c';
  for (const std::string& text : {mixed, withHome, withFormFeed, std::string(79, 'q') + "\t\t", std::string("\t", 1)}) {
    // The starts are the window's first cell, a middle one, one near the end of the last row,
    // where the text soon scrolls, and column 81 there, with a wrap pending from the outset.
    for (auto [row, column] : {std::pair{4, 1}, {10, 40}, {25, 75}, {25, 81}}) {
      platform::fake::FakePlatform whole, bytewise;
      values::StringStore store(1024);
      Console a(whole.display, whole.handles, store);
      Console b(bytewise.display, bytewise.handles, store);
      for (Console* c : {&a, &b}) {
        c->initConsole();
        c->clearScreen(-1);
        c->setTextWindow(4, 25);
        c->placeCursor(row, column);
      }
      a.writeText(text);
      for (char c : text) b.writeChar(static_cast<uint8_t>(c));
      EXPECT_EQ(whole.display.cells, bytewise.display.cells) << row << "," << column;
      EXPECT_EQ(a.state().cursorRow, b.state().cursorRow);
      EXPECT_EQ(a.state().cursorColumn, b.state().cursorColumn);
      EXPECT_EQ(whole.display.bells, bytewise.display.bells);
    }
  }
}

// The lines the echo meets with each byte value at their end, at their start, and as the
// whole line, short and long enough for the wide scans.
std::vector<std::string> linesWithByte(uint8_t value) {
  const std::string b(1, static_cast<char>(value));
  return {b,
          "x" + b,
          b + "x",
          std::string(3, b[0]),
          std::string(40, 'y') + b,
          b + std::string(40, 'y'),
          std::string(11, 'y') + b,
          std::string(100, 'y') + b,
          std::string(60, 'y') + b + std::string(60, 'y'),
          std::string(80, b[0])};
}

// The echo's print statement, with every fast route in it, against the plain route of one
// writeChar a byte and one of CR (or, in the middle of a line, the fits rule and the text),
// on the screen and on redirected output.
TEST(ScreenText, EchoedLinesShowWhatTheyShowByteByByteForEveryByteValue) {
  for (bool redirected : {false, true}) {
    for (int value = 0; value < 256; ++value) {
      platform::fake::FakePlatform fast, plain;
      values::StringStore store(4096);
      Console echo(fast.display, fast.handles, store);
      Console byteByByte(plain.display, plain.handles, store);
      for (auto [console, platform] : {std::pair{&echo, &fast}, {&byteByByte, &plain}}) {
        platform->handles.outputIsConsole = !redirected;
        console->initConsole();
        console->clearScreen(-1);
        console->setTextWindow(4, 25);
      }
      for (const std::string& line : linesWithByte(static_cast<uint8_t>(value))) {
        echo.printLine(values::StringValue::literal(line));
        // At column 1 the fits rule never moves an item, so plain bytes and a CR are the whole of
        // what the print statement has to show.
        for (char c : line) byteByByte.writeChar(static_cast<uint8_t>(c));
        byteByByte.writeChar(0x0D);
        // Also from the middle of a line, where the fits rule may end it first.
        for (Console* console : {&echo, &byteByByte}) console->writeText("ab\t");
        // The tab leaves the column at 9, where 72 characters still fit: plain text of 41
        // characters stays, while 80, 101 or 121 start on a new row. The other side therefore uses
        // printText, which applies that rule, in place of writeChar.
        echo.printLine(values::StringValue::literal(line));
        byteByByte.printText(values::StringValue::literal(line));
        byteByByte.lineEnd();
      }
      echo.flush();
      byteByByte.flush();
      SCOPED_TRACE(::testing::Message() << "byte " << value << (redirected ? ", redirected" : ""));
      for (int r = 1; r <= 25; ++r) ASSERT_EQ(fast.display.trimmedRow(r), plain.display.trimmedRow(r)) << "row " << r;
      ASSERT_TRUE(fast.display.cells == plain.display.cells);
      ASSERT_EQ(echo.state().cursorRow, byteByByte.state().cursorRow);
      ASSERT_EQ(echo.state().cursorColumn, byteByByte.state().cursorColumn);
      ASSERT_EQ(fast.display.bells, plain.display.bells);
      ASSERT_EQ(fast.handles.written(), plain.handles.written());
    }
  }
}

struct IntegerCase {
  int32_t value;
  std::string text;
};

class PrintInteger : public ConsoleFixture, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(PrintInteger, SignOrBlankDigitsAndOneBlank) {
  // Redirected output shows the blank after the number as a byte; a trimmed screen row would lose
  // it.
  start(false, true);
  console.printInteger(GetParam().value);
  EXPECT_EQ(written(), GetParam().text);
}

// The smallest value is the edge: its magnitude 2147483648 does not fit in int32_t, so it cannot
// be negated in that type.
INSTANTIATE_TEST_SUITE_P(Cases, PrintInteger,
                         ::testing::Values(IntegerCase{512, " 512 "}, IntegerCase{-5, "-5 "}, IntegerCase{0, " 0 "},
                                           IntegerCase{std::numeric_limits<int32_t>::min(), "-2147483648 "},
                                           IntegerCase{std::numeric_limits<int32_t>::max(), " 2147483647 "}));

TEST_F(Screen, WriteMessageWritesTheCatalogueTextOrNothing) {
  start();
  console.writeMessage(base::message::redoFromStart);
  console.lineEnd();
  console.writeMessage(error::overflow);
  console.lineEnd();
  // An id with no text in the catalogue writes nothing, so the cursor stays where the second line
  // end put it.
  console.writeMessage(0x7777);
  EXPECT_EQ(row(1), "Redo from start");
  EXPECT_EQ(row(2), "Overflow");
  EXPECT_EQ(cursorRow(), 3);
  EXPECT_EQ(cursorColumn(), 1);
}

struct RecordingPrinter final : EchoPrinter {
  std::string bytes;
  void echoByte(uint8_t byte) override { bytes += static_cast<char>(byte); }
  void flushEcho() override {}
};

TEST_F(Screen, PrinterEchoCopiesScreenOutputButNotRedirectedOutput) {
  RecordingPrinter printer;
  start();
  console.setPrinterEcho(true);
  // With the echo on and no printer set, the call raises an error, but the character has reached
  // the screen by then: it is the first a of the aab below.
  EXPECT_EQ(raisedBy([&] { console.writeChar('a'); }), error::deviceUnavailable);

  console.setEchoPrinter(&printer);
  console.writeText("ab");
  console.lineEnd();
  EXPECT_EQ(printer.bytes, "ab\r");
  EXPECT_EQ(row(1), "aab");

  fake.handles.outputIsConsole = false;
  // The changed handle takes effect through this second initConsole; after it the printer's record
  // must not grow.
  console.initConsole();
  console.writeText("cd");
  EXPECT_EQ(printer.bytes, "ab\r");
}

TEST_F(Screen, FunctionKeyLineDrawsTheKeyNumbersAndPutsTheCursorBack) {
  start();
  console.writeText("abc");
  console.toggleFunctionKeyLine();
  // Ten fields of 8 columns fill the 80 of the row: the key's number, then blanks.
  std::string expected;
  for (int key = 1; key <= 10; ++key) {
    std::string field = std::to_string(key);
    field.resize(8, ' ');
    expected += field;
  }
  EXPECT_EQ(fake.display.rowText(25), expected);
  EXPECT_EQ(cursorRow(), 1);
  EXPECT_EQ(cursorColumn(), 4);

  console.restoreConsole();  // switches the line off and blanks its row
  EXPECT_FALSE(console.state().functionKeyLine);
  EXPECT_EQ(row(25), "");
  // Shape and position are read from the display itself, not from the console's state, to show
  // that the cursor was really handed back.
  EXPECT_EQ(fake.display.shape, (platform::CursorShape{6, 7}));
  EXPECT_EQ(fake.display.cursorRow, 1);
  EXPECT_EQ(fake.display.cursorColumn, 4);
}

}  // namespace
}  // namespace indenter::console
