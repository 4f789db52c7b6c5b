// The break, pause and termination during a long conversion, on a pseudo-terminal.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "../program/run_program.h"
#include "vterm_session.h"

namespace indenter::testing {
namespace {

std::string screen(const TerminalSession& term) {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += term.row(row) + "\n";
  return text;
}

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
    ASSERT_LT(output.size(), expected.size());
    EXPECT_EQ(output, expected.substr(0, output.size()));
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
  term.send("in.txt\rout.txt\r2\r\x13");
  term.settle(std::chrono::milliseconds(300));
  std::string held = screen(term);
  std::uintmax_t heldSize = outputSize();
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
  EXPECT_EQ(term.row(breakRow), "*Break*");
  term.settle();
  term.send("x");
  ASSERT_EQ(term.waitForExit(), 130);
  expectWholeLinePrefix(dir.read("out.txt"));
}

TEST_F(LongConversion, BreakWhilePausedResumesWithoutEnding) {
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

}  // namespace
}  // namespace indenter::testing
