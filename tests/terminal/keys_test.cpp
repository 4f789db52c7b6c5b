// The break, pause and termination during a long conversion, on a pseudo-terminal.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "../program/run_program.h"
#include "vterm_session.h"

namespace indenter::testing {
namespace {

// Joins rows 1 to 25 into one string, so that two moments of the screen compare with a single ==.
// It reads the model as last fed: output still waiting in the pty is not in it.
std::string screen(const TerminalSession& term) {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += term.row(row) + "\n";
  return text;
}

// The input has 1,500,000 lines so that the conversion is still under way when a key or signal
// arrives. The expected text is the result for the reply 2, two spaces before each line; tests
// that replace in.txt compare with their own text instead.
class LongConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string lines;
    for (int i = 0; i < 1500000; ++i) lines += "line " + std::to_string(i) + " of the file\r\n";
    dir.write("in.txt", lines);
    for (int i = 0; i < 1500000; ++i) expected += "  line " + std::to_string(i) + " of the file\r\n";
  }

  // The output must be whole lines of the full result, in order, and nothing else.
  void expectWholeLinePrefix(const std::string& output) {
    // Strictly smaller: an output of full length would mean that the run had finished before it
    // was interrupted, and the test would have shown nothing.
    ASSERT_LT(output.size(), expected.size());
    EXPECT_EQ(output, expected.substr(0, output.size()));
    // On empty output size() - 2 would wrap round and substr would throw.
    if (!output.empty()) {
      EXPECT_EQ(output.substr(output.size() - 2), "\r\n");
    }
  }

  std::uintmax_t outputSize() {
    std::error_code ignored;
    return std::filesystem::file_size(dir.path() / "out.txt", ignored);
  }

  ScratchDirectory dir;
  std::string expected;
};

TEST_F(LongConversion, PauseHoldsItALetterResumesAndBreakStopsAtAStatement) {
  TerminalSession term(dir.path());
  ASSERT_TRUE(term.waitForText(4, "IN FILENAME.EXT :"));
  // The three replies and Ctrl+S (\x13) go in one write, so the pause is typed ahead and takes
  // hold early in the conversion.
  term.send("in.txt\rout.txt\r2\r\x13");
  term.settle(std::chrono::milliseconds(300));
  std::string held = screen(term);
  std::uintmax_t heldSize = outputSize();
  // Nothing is read from the pty during the sleep. The settle after it feeds the model whatever
  // was written meanwhile, so a pause that let output through would show in the comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  term.settle();
  EXPECT_EQ(screen(term), held);
  EXPECT_EQ(outputSize(), heldSize);

  term.send("a");  // resumes, and is not taken as input
  ASSERT_TRUE(term.waitFor([&] { return screen(term) != held; }));
  term.send("\x03");
  ASSERT_TRUE(term.waitFor([&] { return term.findRow("Hit any key to return to system") != 0; }));
  int breakRow = term.findRow("*Break*");
  ASSERT_NE(breakRow, 0);
  // The whole row must match: the break stands on a row of its own, not behind a partly echoed
  // line.
  EXPECT_EQ(term.row(breakRow), "*Break*");
  term.settle();
  term.send("x");
  ASSERT_EQ(term.waitForExit(), 130);
  expectWholeLinePrefix(dir.read("out.txt"));
}

TEST_F(LongConversion, BreakWhilePausedResumesWithoutEnding) {
  // Two short lines replace the long input, so the run can reach its end by itself. Status 0 then
  // tells a resume from a break, which gives 130.
  dir.write("in.txt", "a\r\nb\r\n");
  TerminalSession term(dir.path());
  ASSERT_TRUE(term.waitForText(4, "IN FILENAME.EXT :"));
  term.send("in.txt\rout.txt\r0\r\x13");
  term.settle(std::chrono::milliseconds(300));
  term.send("\x03");
  EXPECT_EQ(term.waitForExit(), 0);
  EXPECT_EQ(term.findRow("*Break*"), 0);
  EXPECT_EQ(dir.read("out.txt"), "a\r\nb\r\n");
}

TEST_F(LongConversion, TerminationKeepsEveryLineWrittenAndRestoresTheTerminal) {
  TerminalSession term(dir.path());
  ASSERT_TRUE(term.waitForText(4, "IN FILENAME.EXT :"));
  term.send("in.txt\rout.txt\r2\r");
  ASSERT_TRUE(term.waitFor([&] { return outputSize() > 0; }));
  term.signal(SIGTERM);
  EXPECT_EQ(term.waitForExit(), 128 + SIGTERM);
  EXPECT_TRUE(term.cursorVisible());
  expectWholeLinePrefix(dir.read("out.txt"));
}

// A printer command that stops reading holds the printer echo, and the conversion with it,
// only until a termination.
TEST_F(LongConversion, TerminationEndsAWaitForAPrinterThatStoppedReading) {
  // The constructor forks, so the program inherits what is set here. Removing the variable right
  // afterwards keeps it from the sessions of later tests.
  setenv("INDENTER_LPT1", "|exec sleep 30", 1);
  TerminalSession term(dir.path());
  unsetenv("INDENTER_LPT1");
  ASSERT_TRUE(term.waitForText(4, "IN FILENAME.EXT :"));
  term.send("in.txt\rout.txt\r2\r\x10");
  ASSERT_TRUE(term.waitFor([&] { return outputSize() > 0; }));
  // The command's pipe is full long before this.
  term.settle(std::chrono::milliseconds(500));
  term.signal(SIGTERM);
  EXPECT_EQ(term.waitForExit(), 128 + SIGTERM);
  expectWholeLinePrefix(dir.read("out.txt"));
}

// Started with SIGHUP ignored (as nohup leaves it), the program still ends when its terminal
// goes away, as SIGHUP would end it: wherever it waits, with every line written whole.
TEST_F(LongConversion, ATerminalThatHangsUpEndsTheRunAsSigHupDoesEvenWithSigHupIgnored) {
  // Each case brings a fresh session to one place where the program waits or works, and says
  // whether lines may have been written by then. A failed ASSERT inside a lambda leaves only that
  // lambda, not the test.
  struct Case {
    const char* name;
    std::function<void(TerminalSession&)> reach;
    bool converting;
  } cases[] = {
      {"at a prompt", [](TerminalSession& term) { term.send("in.t"); }, false},
      {"during the conversion",
       [this](TerminalSession& term) {
         term.send("in.txt\rout.txt\r2\r");
         ASSERT_TRUE(term.waitFor([&] { return outputSize() > 0; }));
       },
       true},
      {"held by the pause key",
       [this](TerminalSession& term) {
         term.send("in.txt\rout.txt\r2\r");
         ASSERT_TRUE(term.waitFor([&] { return outputSize() > 0; }));
         term.send("\x13");
         term.settle(std::chrono::milliseconds(300));
       },
       true},
      {"at Hit any key",
       [](TerminalSession& term) {
         term.send("missing.txt\rout.txt\r1\r");
         ASSERT_TRUE(term.waitFor([&] { return term.findRow("Hit any key to return to system") != 0; }));
         term.settle();
       },
       false},
  };
  for (const Case& c : cases) {
    // The prefix check must read this case's output, not a file left by the case before.
    std::filesystem::remove(dir.path() / "out.txt");
    TerminalSession term(dir.path(), 25, 80, TerminalSession::Errors::discarded, {}, true);
    ASSERT_TRUE(term.waitForText(4, "IN FILENAME.EXT :")) << c.name;
    c.reach(term);
    term.hangUp();
    EXPECT_EQ(term.waitForExit(), 128 + SIGHUP) << c.name;
    // waitForExit gives 129 both for an exit with that status and for a death by SIGHUP; only this
    // check tells them apart.
    EXPECT_FALSE(term.killedBySignal()) << c.name;
    if (c.converting) expectWholeLinePrefix(dir.read("out.txt"));
  }
}

// An ignored SIGHUP stays ignored: the program goes on and ends as asked.
TEST_F(LongConversion, ASigHupIgnoredAtStartStaysIgnored) {
  dir.write("in.txt", "a\r\n");
  TerminalSession term(dir.path(), 25, 80, TerminalSession::Errors::discarded, {}, true);
  ASSERT_TRUE(term.waitForText(4, "IN FILENAME.EXT :"));
  // Only the signal is sent here and the terminal stays open, unlike hangUp, so the replies that
  // follow can still be typed.
  term.signal(SIGHUP);
  term.settle();
  term.send("in.txt\rout.txt\r1\r");
  EXPECT_EQ(term.waitForExit(), 0);
  EXPECT_EQ(dir.read("out.txt"), " a\r\n");
}

}  // namespace
}  // namespace indenter::testing
