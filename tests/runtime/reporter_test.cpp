// The report's forms, on the fake platform.

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "platform/fake/fake_platform.h"
#include "runtime/reporter.h"

namespace indenter::runtime {
namespace {

// The console and the reporter work on one fake, so a test sees where a report went by looking
// there: handles.written() for redirected output, the display's rows for a console.
class ReportTest : public ::testing::Test {
 protected:
  ReportTest() : store(4096), console(fake.display, fake.handles, store) {}

  void redirectOutput() {
    fake.handles.outputIsConsole = false;
    console.initConsole();
  }

  // Members are built in this order. The console takes the fake's parts and the store, and the
  // reporter takes the console, so neither may move above what it uses.
  platform::fake::FakePlatform fake;
  values::StringStore store;
  console::Console console;
  Reporter reporter{fake.handles, fake.keyboard, console};
};

TEST_F(ReportTest, FormsFollowTheCodesClass) {
  struct Case {
    base::RuntimeError code;
    std::string expected;
  } cases[] = {
      {53, "\r\nFile not found in line No line number in module INDENTER at address 1A2F:0012\r\n"},
      {200, "\r\nUnprintable error in line No line number in module INDENTER at address 1A2F:0012\r\n"},
      {0x9007, "\r\nOut of stack space in line No line number in module INDENTER at address 1A2F:0012\r\n"},
      {0x9400, "\r\nNo line number in module INDENTER at address 1A2F:0012\r\n"},
      {0x9800, "\r\nRequires DOS 2.10 or later\r\n"},
  };
  redirectOutput();
  for (const Case& c : cases) {
    // The fake gathers everything written, so without this each case would also see the reports
    // before it.
    fake.handles.output.clear();
    reporter.fatalReport(c.code, {0x1A2F, 0x0012});
    EXPECT_EQ(fake.handles.written(), c.expected) << c.code;
  }
}

TEST_F(ReportTest, AddressKeepsLeadingZerosInUpperCase) {
  redirectOutput();
  // Both halves are padded to four digits: 0xAB gives 00AB and 0xF00 gives 0F00.
  reporter.fatalReport(5, {0x00AB, 0xF00});
  EXPECT_NE(fake.handles.written().find("at address 00AB:0F00\r\n"), std::string::npos);
}

TEST_F(ReportTest, ReportFollowsWhatTheConsoleStillHeldForTheStream) {
  redirectOutput();
  console.writeText("prompt");
  reporter.writeReportMessage(base::message::breakText);
  EXPECT_EQ(fake.handles.written(), "prompt*Break*");
}

TEST_F(ReportTest, OnTheConsoleTheReportIsTeletypeFromTheCursor) {
  console.initConsole();
  console.clearScreen(-1);
  console.writeText("abc");
  // The report leaves row 1 by its opening line end. Its text up to and including 1A2F is exactly
  // 80 characters and fills row 2, so :0056 wraps to row 3 and the closing line end leaves the
  // cursor at row 4, column 1.
  reporter.fatalReport(62, {0x1A2F, 0x0056});
  EXPECT_EQ(fake.display.trimmedRow(1), "abc");
  EXPECT_EQ(fake.display.trimmedRow(2),
            "Input past end of file in line No line number in module INDENTER at address 1A2F");
  EXPECT_EQ(fake.display.trimmedRow(3), ":0056");
  EXPECT_EQ(console.state().cursorRow, 4);
  EXPECT_EQ(console.state().cursorColumn, 1);
  EXPECT_TRUE(fake.handles.written().empty());
  // The display's cursor went with the text, hidden, even from a reply's cursor on show.
  console.showReplyCursor(false);
  reporter.writeReportMessage(base::message::breakText);
  // Row and column in one number: the seven characters of *Break* start at row 4, column 1 and
  // leave the cursor at column 8, so 4 * 100 + 8.
  EXPECT_EQ(fake.display.cursorRow * 100 + fake.display.cursorColumn, 408);
  EXPECT_TRUE(fake.display.shape.hidden());
}

TEST_F(ReportTest, LowLevelFailureHasItsHeading) {
  redirectOutput();
  reporter.lowLevelFailureReport(2);
  EXPECT_EQ(fake.handles.written(), "\r\nrun-time error R6002\r\n- floating point not loaded\r\n");
}

TEST_F(ReportTest, PauseWaitsForOneKeyOnlyOnTheConsole) {
  console.initConsole();
  // The keys typed ahead must be thrown away and only the late key may end the pause; the script
  // is empty afterwards only if both happened.
  fake.keyboard.typeText("typed ahead");
  fake.keyboard.typeLateKey('x');
  reporter.hitAnyKeyPause();
  EXPECT_TRUE(fake.keyboard.script.empty());
  EXPECT_EQ(fake.display.trimmedRow(2), "Hit any key to return to system");

  platform::fake::FakePlatform other;
  // Only input is redirected here, which is enough to leave out both the text and the wait.
  other.handles.inputIsConsole = false;
  values::StringStore otherStore(4096);
  console::Console otherConsole(other.display, other.handles, otherStore);
  otherConsole.initConsole();
  Reporter quiet(other.handles, other.keyboard, otherConsole);
  quiet.hitAnyKeyPause();  // an empty script would throw if it waited
  EXPECT_EQ(other.display.trimmedRow(2), "");
}

}  // namespace
}  // namespace indenter::runtime
