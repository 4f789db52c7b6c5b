// What a person sees: the program on a pseudo-terminal, read through a terminal emulator.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "../program/run_program.h"
#include "vterm_session.h"

namespace indenter::testing {
namespace {

const std::string titleRow = "■ INDENTER ■ Leading-space tool ■ Copyright (C) 2026 INDENTER authors.";
const std::string inPrompt = "IN FILENAME.EXT :";

class ScreenTest : public ::testing::Test {
 protected:
  ScratchDirectory dir;
};

TEST_F(ScreenTest, HeadStaysWhileTheWindowBelowScrolls) {
  std::string lines;
  for (int i = 1; i <= 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
  dir.write("in.txt", lines);
  TerminalSession term(dir.path());
  ASSERT_TRUE(term.waitForText(4, inPrompt));
  EXPECT_EQ(term.row(1), titleRow);
  EXPECT_EQ(term.row(2), "Version 1.0.0 Release 1");
  EXPECT_EQ(term.row(3), "");
  term.settle();
  EXPECT_EQ(term.cursorRow(), 4);
  EXPECT_EQ(term.cursorColumn(), 19);
  EXPECT_TRUE(term.cursorVisible());

  term.send("in.txt\rout.txt\r2\r");
  ASSERT_EQ(term.waitForExit(), 0);
  EXPECT_EQ(term.row(1), titleRow);
  EXPECT_EQ(term.row(2), "Version 1.0.0 Release 1");
  EXPECT_EQ(term.row(3), "");
  EXPECT_EQ(term.row(21), "  line 39");
  EXPECT_EQ(term.row(22), "  line 40");
  EXPECT_EQ(term.row(23), "");
  EXPECT_EQ(term.row(24), "in.txt converted to out.txt");
  // The shell's prompt follows on the row after the program's last output.
  EXPECT_EQ(term.cursorRow(), 25);
  EXPECT_EQ(term.cursorColumn(), 1);
  EXPECT_TRUE(term.cursorVisible());
}

// The usual size of a terminal emulator: the head's blank row is left out and the window's
// rows 4 to 25 take the terminal's rows 3 to 24.
TEST_F(ScreenTest, TwentyFourRowsShowTheScreenWithoutTheHeadsBlankRow) {
  std::string lines;
  for (int i = 1; i <= 40; ++i) lines += "line " + std::to_string(i) + "\n";
  dir.write("in.txt", lines);
  TerminalSession term(dir.path(), 24, 80);
  ASSERT_TRUE(term.waitForText(3, inPrompt));
  EXPECT_EQ(term.row(1), titleRow);
  EXPECT_EQ(term.row(2), "Version 1.0.0 Release 1");
  term.send("in.txt");
  ASSERT_TRUE(term.waitForText(3, "IN FILENAME.EXT : in.txt"));
  term.settle();
  EXPECT_EQ(term.cursorRow(), 3);
  EXPECT_EQ(term.cursorColumn(), 25);
  EXPECT_TRUE(term.cursorVisible());

  term.send("\rout.txt\r2\r");
  ASSERT_EQ(term.waitForExit(), 0);
  EXPECT_EQ(term.row(1), titleRow);
  EXPECT_EQ(term.row(2), "Version 1.0.0 Release 1");
  EXPECT_EQ(term.row(20), "  line 39");
  EXPECT_EQ(term.row(21), "  line 40");
  EXPECT_EQ(term.row(22), "");
  EXPECT_EQ(term.row(23), "in.txt converted to out.txt");
  EXPECT_EQ(term.cursorRow(), 24);
  EXPECT_EQ(term.cursorColumn(), 1);
  EXPECT_EQ(dir.read("out.txt").substr(0, 18), "  line 1\n  line 2\n");
}

// Below 80 by 24 the note shows instead; keys typed meanwhile wait for the screen, and the
// run goes on with them once the terminal is large enough.
TEST_F(ScreenTest, ATerminalTooSmallShowsTheNoteAndHoldsTheKeysUntilItGrows) {
  dir.write("in.txt", "x\r\n");
  TerminalSession term(dir.path(), 23, 80);
  ASSERT_TRUE(term.waitForText(1, "Please enlarge the terminal to 80 x 24."));
  term.send("in.txt\rout.txt\r1\r");
  term.settle(std::chrono::milliseconds(500));
  EXPECT_TRUE(term.running()) << "the keys were taken as replies unseen";
  EXPECT_FALSE(dir.exists("out.txt"));
  term.resize(24, 80);
  ASSERT_EQ(term.waitForExit(), 0);
  EXPECT_EQ(term.row(3), "IN FILENAME.EXT : in.txt");
  EXPECT_EQ(term.row(5), "LEADING # SPACEs : 1");
  EXPECT_EQ(dir.read("out.txt"), " x\r\n");
}

// The break acts while the note shows: the run ends without the keys held.
TEST_F(ScreenTest, TheBreakActsWhileTheNoteShows) {
  TerminalSession term(dir.path(), 23, 80);
  ASSERT_TRUE(term.waitForText(1, "Please enlarge the terminal to 80 x 24."));
  term.send("in.txt\r");
  // The first break ends the reply, a later one the pause that follows it.
  for (int i = 0; i < 30 && term.running(); ++i) {
    term.send("\x03");
    term.settle(std::chrono::milliseconds(300));
  }
  EXPECT_EQ(term.waitForExit(), 130);
  EXPECT_NE(term.findRow("*Break*"), 0);
}

TEST_F(ScreenTest, EditedReplyIsWhatTheProgramTakes) {
  dir.write("in.txt", "x\r\n");
  TerminalSession term(dir.path());
  ASSERT_TRUE(term.waitForText(4, inPrompt));
  // Typed with a slip, mended with Backspace and the cursor keys.
  term.send("inn\x7f.txt\r");
  ASSERT_TRUE(term.waitForText(5, "OUT FILENAME.EXT :"));
  EXPECT_EQ(term.row(4), "IN FILENAME.EXT : in.txt");
  // Insert mode puts the missing letter in.
  term.send("ot.txt\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[2~u\r");
  ASSERT_TRUE(term.waitForText(6, "LEADING # SPACEs :"));
  term.send("0\r");
  ASSERT_EQ(term.waitForExit(), 0);
  std::ifstream out(dir.path() / "out.txt", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "x\r\n");
}

TEST_F(ScreenTest, BreakWhileTypingShowsBreakThenWaitsForAKey) {
  TerminalSession term(dir.path());
  ASSERT_TRUE(term.waitForText(4, inPrompt));
  term.send("abc");
  ASSERT_TRUE(term.waitForText(4, "abc"));
  term.send("\x03");
  ASSERT_TRUE(term.waitForText(4, "IN FILENAME.EXT : abc*Break*"));
  ASSERT_TRUE(term.waitForText(5, "Hit any key to return to system"));
  term.settle();
  // The pause shows where it waits, not where the reply's cursor stood.
  EXPECT_TRUE(term.cursorVisible());
  EXPECT_EQ(term.cursorRow(), 5);
  EXPECT_EQ(term.cursorColumn(), 32);
  term.send("x");
  EXPECT_EQ(term.waitForExit(), 130);
}

TEST_F(ScreenTest, ErrorReportIsShownAndWaitsForAKey) {
  TerminalSession term(dir.path());
  ASSERT_TRUE(term.waitForText(4, inPrompt));
  term.send("missing.txt\rout.txt\r1\r");
  ASSERT_TRUE(term.waitFor([&] { return term.findRow("Hit any key to return to system") != 0; }));
  int report = term.findRow("File not found in line No line number in module INDENTER at address ");
  EXPECT_EQ(report, 8);
  EXPECT_EQ(term.findRow("Hit any key to return to system"), report + 2);
  term.settle();
  EXPECT_TRUE(term.cursorVisible());
  EXPECT_EQ(term.cursorRow(), report + 2);
  EXPECT_EQ(term.cursorColumn(), 32);
  term.send(" ");
  EXPECT_EQ(term.waitForExit(), 53);
}

// Replies given as arguments show after their prompts as typed ones do; a question left over
// waits for the keyboard.
TEST_F(ScreenTest, ArgumentsShowAsTypedReplies) {
  dir.write("in.txt", "x\r\n");
  TerminalSession term(dir.path(), 25, 80, TerminalSession::Errors::discarded, {"in.txt", "out.txt"});
  ASSERT_TRUE(term.waitForText(6, "LEADING # SPACEs :"));
  EXPECT_EQ(term.row(4), "IN FILENAME.EXT : in.txt");
  EXPECT_EQ(term.row(5), "OUT FILENAME.EXT : out.txt");
  term.send("2\r");
  ASSERT_EQ(term.waitForExit(), 0);
  EXPECT_EQ(term.row(6), "LEADING # SPACEs : 2");
  EXPECT_EQ(term.row(7), "  x");
  EXPECT_EQ(dir.read("out.txt"), "  x\r\n");
}

// The line on how the run ended goes to a standard error elsewhere; on the terminal that shows
// the screen the report says it already. Ctrl+C ends the pause after a report like any key,
// and the status stays the error's.
TEST_F(ScreenTest, TheEndLineGoesOnlyToAStandardErrorOffTheScreen) {
  struct Case {
    TerminalSession::Errors errors;
    const char* key;
    std::string line;
  } cases[] = {
      {TerminalSession::Errors::onTheTerminal, " ", ""},
      {TerminalSession::Errors::toFile, "\x03", "indenter: missing.txt: File not found (error 53)\n"},
  };
  for (const Case& c : cases) {
    TerminalSession term(dir.path(), 25, 80, c.errors);
    ASSERT_TRUE(term.waitForText(4, inPrompt));
    term.send("missing.txt\rout.txt\r1\r");
    ASSERT_TRUE(term.waitFor([&] { return term.findRow("Hit any key to return to system") != 0; }));
    term.settle();
    term.send(c.key);
    EXPECT_EQ(term.waitForExit(), 53);
    term.settle();
    EXPECT_EQ(term.findRow("indenter:"), 0);
    if (c.errors == TerminalSession::Errors::toFile) {
      EXPECT_EQ(term.errors(), c.line);
    }
  }
}

// Every signal whose default ends the process ends the program by itself, with 128 + the
// signal, the terminal's modes exactly as found and the cursor back.
TEST_F(ScreenTest, EndingSignalsRestoreTheTerminal) {
  for (int number : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPROF, SIGVTALRM}) {
    TerminalSession term(dir.path());
    const std::string& found = term.settingsAtStart();
    ASSERT_TRUE(term.waitForText(4, inPrompt));
    term.settle();
    EXPECT_NE(term.settings(), found) << "raw mode while it runs";
    term.signal(number);
    EXPECT_EQ(term.waitForExit(), 128 + number) << number;
    EXPECT_FALSE(term.killedBySignal()) << number;
    EXPECT_EQ(term.settings(), found) << number;
    EXPECT_TRUE(term.cursorVisible()) << number;
  }
}

TEST_F(ScreenTest, TerminationEndsTheHitAnyKeyPause) {
  for (int number : {SIGTERM, SIGHUP}) {
    TerminalSession term(dir.path());
    const std::string& found = term.settingsAtStart();
    ASSERT_TRUE(term.waitForText(4, inPrompt));
    term.send("missing.txt\rout.txt\r1\r");
    ASSERT_TRUE(term.waitFor([&] { return term.findRow("Hit any key to return to system") != 0; }));
    term.settle();
    term.signal(number);
    EXPECT_EQ(term.waitForExit(), 128 + number) << number;
    EXPECT_EQ(term.settings(), found) << number;
  }
}

// The state letter of /proc/PID/stat: 'T' once the process is stopped.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// A stop from outside gives the shell its terminal back; the continue takes it again.
TEST_F(ScreenTest, StopAndContinueGiveTheTerminalBackAndTakeItAgain) {
  TerminalSession term(dir.path());
  const std::string& found = term.settingsAtStart();
  ASSERT_TRUE(term.waitForText(4, inPrompt));
  term.settle();
  std::string raw = term.settings();
  term.signal(SIGTSTP);
  ASSERT_TRUE(term.waitFor([&] { return term.settings() == found; }));
  // A continue sent before the stop has taken effect would be lost behind it.
  ASSERT_TRUE(term.waitFor([&] { return processState(term.pid()) == 'T'; }));
  term.signal(SIGCONT);
  ASSERT_TRUE(term.waitFor([&] { return term.settings() == raw; }));
  term.send("\r");
  EXPECT_EQ(term.waitForExit(), 0);
  EXPECT_EQ(term.settings(), found);
}

TEST_F(ScreenTest, LineFeedIsCtrlJAndCrLfIsOneEnter) {
  dir.write("in.txt", "x\r\n");
  TerminalSession term(dir.path());
  ASSERT_TRUE(term.waitForText(4, inPrompt));
  // Ctrl+J inside the reply does nothing; the Enter of a terminal in newline mode is CR LF.
  term.send("in\n.txt\r\n");
  ASSERT_TRUE(term.waitForText(5, "OUT FILENAME.EXT :"));
  term.send("out.txt\r\n");
  ASSERT_TRUE(term.waitForText(6, "LEADING # SPACEs :"));
  term.settle();
  EXPECT_EQ(term.row(4), "IN FILENAME.EXT : in.txt");
  EXPECT_EQ(term.row(6), "LEADING # SPACEs :");
  term.send("1\r\n");
  ASSERT_EQ(term.waitForExit(), 0);
  EXPECT_EQ(dir.read("out.txt"), " x\r\n");
}
// What was echoed shows while a slow named pipe keeps the program waiting for more, with
// either line end: a pipe of LF lines does not wait for 64 KiB to tell its kind.
TEST_F(ScreenTest, EchoedLinesShowWhileANamedPipeKeepsTheProgramWaiting) {
  for (std::string end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end.size());
    std::filesystem::remove(dir.path() / "fifo");
    ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    TerminalSession term(dir.path());
    ASSERT_TRUE(term.waitForText(4, inPrompt));
    term.send("fifo\rout.txt\r0\r");
    int fd = -1;
    // Opening for writing succeeds once the program holds the reading end.
    for (int i = 0; i < 1000 && fd < 0; ++i) {
      fd = open((dir.path() / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fd, 0);
    std::string first = "one" + end + "two" + end + "three" + end;
    ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    EXPECT_TRUE(term.waitForText(9, "three"));
    EXPECT_EQ(term.row(7), "one");
    EXPECT_EQ(term.row(8), "two");
    std::string last = "four" + end;
    ASSERT_EQ(write(fd, last.data(), last.size()), static_cast<ssize_t>(last.size()));
    close(fd);
    EXPECT_EQ(term.waitForExit(), 0);
    EXPECT_EQ(term.row(10), "four");
    EXPECT_EQ(dir.read("out.txt"), first + last);
  }
}

}  // namespace
}  // namespace indenter::testing
