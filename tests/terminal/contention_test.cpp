// What the program's threads, its signals and its terminal do to each other: real runs on
// pseudo-terminals, repeated where a window between two threads is to be caught.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "../program/run_program.h"
#include "vterm_session.h"

namespace indenter::testing {
namespace {

using namespace std::chrono_literals;

const std::string inPrompt = "IN FILENAME.EXT :";

class Contention : public ::testing::Test {
 protected:
  ScratchDirectory dir;
};

// However many signals come and wherever in the end they find the run, it ends by itself with
// the status of an ending signal, and the terminal as it was found. A break followed by a
// termination ends at the "Hit any key" pause the break brought. (Two signals that are both
// pending when the process next runs arrive lower number first, so either may be the first.)
TEST_F(Contention, SignalsDuringTheEndNeitherKillTheRunNorLeaveTheTerminalRaw) {
  const std::pair<int, int> pairs[] = {
      {SIGTERM, SIGTERM}, {SIGTERM, SIGHUP}, {SIGHUP, SIGTERM}, {SIGTERM, SIGINT}, {SIGINT, SIGTERM}};
  const std::chrono::microseconds gaps[] = {100us, 300us, 500us, 1000us, 2000us};
  for (int run = 0; run < 50; ++run) {
    const auto [first, second] = pairs[run % std::size(pairs)];
    const auto gap = gaps[run / std::size(pairs) % std::size(gaps)];
    SCOPED_TRACE("run " + std::to_string(run) + ": signals " + std::to_string(first) + " and " +
                 std::to_string(second) + ", " + std::to_string(gap.count()) + " us apart");
    TerminalSession term(dir.path());
    const std::string& found = term.settingsAtStart();
    ASSERT_TRUE(term.waitForText(4, inPrompt));
    term.settle(50ms);
    term.signal(first);
    std::this_thread::sleep_for(gap);
    term.signal(second);
    const int status = term.waitForExit();
    EXPECT_TRUE((first != SIGINT && status == 128 + first) || (second != SIGINT && status == 128 + second)) << status;
    EXPECT_FALSE(term.killedBySignal());
    EXPECT_EQ(term.settings(), found);
  }
}

// A signal at any moment of the start finds the terminal restored at the end, whether the
// program had put it into raw mode yet or not.
TEST_F(Contention, ASignalDuringTheStartLeavesTheTerminalAsFound) {
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TerminalSession term(dir.path());
    const std::string& found = term.settingsAtStart();
    std::this_thread::sleep_for(std::chrono::microseconds(250 * run));
    term.signal(SIGTERM);
    EXPECT_EQ(term.waitForExit(), 128 + SIGTERM);
    EXPECT_EQ(term.settings(), found);
  }
}

// A terminal that has stopped reading (a dead link, a paused terminal emulator) holds the
// program's output, not its end: SIGTERM still ends the run, and the terminal's modes come
// back. A resize meanwhile, whose repaint waits for the same terminal, holds nothing either.
TEST_F(Contention, TerminationEndsARunWhoseTerminalStoppedReading) {
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  TerminalSession term(dir.path(), 25, 80, TerminalSession::Errors::discarded, {"fifo", "out.txt", "0"});
  const std::string& found = term.settingsAtStart();
  ASSERT_TRUE(term.waitForText(6, "LEADING # SPACEs : 0"));
  term.stopReading();
  int fd = -1;
  // Opening for writing succeeds once the program holds the reading end.
  for (int i = 0; i < 1000 && fd < 0; ++i) {
    fd = open((dir.path() / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(fd, 0);
  // Input that keeps coming until the program has gone.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // A write after the program has gone fails with EPIPE, and its SIGPIPE waits here unseen.
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
    const std::string line = "a line of input that keeps coming\n";
    while (!done.load()) {
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, 50) <= 0) continue;
      if ((room.revents & POLLERR) != 0 || write(fd, line.data(), line.size()) < 0) {
        if (errno != EAGAIN) break;
      }
    }
  });
  // Until the terminal holds all it takes and the conversion stands still behind it.
  auto converted = [&] {
    std::error_code ignored;
    return std::filesystem::file_size(dir.path() / "out.txt", ignored);
  };
  std::uintmax_t size = 0;
  for (int still = 0; still < 5;) {
    std::this_thread::sleep_for(100ms);
    std::uintmax_t now = converted();
    still = now > 0 && now == size ? still + 1 : 0;
    size = now;
  }
  term.resize(24, 80);
  std::this_thread::sleep_for(100ms);
  term.signal(SIGTERM);
  EXPECT_EQ(term.waitForExit(), 128 + SIGTERM);
  EXPECT_FALSE(term.killedBySignal());
  EXPECT_EQ(term.settings(), found);
  done = true;
  writer.join();
  close(fd);
}

// CON as the input file reads the keyboard: every key typed reaches it once and in order,
// and the break key is the break there as at a prompt.
TEST_F(Contention, ConAsTheInputTakesEveryKeyInOrderAndTheBreakKeyEndsIt) {
  TerminalSession term(dir.path(), 25, 80, TerminalSession::Errors::discarded, {"CON", "out.txt", "2"});
  ASSERT_TRUE(term.waitForText(6, "LEADING # SPACEs : 2"));
  term.settle();
  std::string typed;
  std::string written;
  for (int i = 0; i < 10; ++i) {
    typed += "line" + std::to_string(i) + "\r";
    // The last line is read when the break comes, which acts before the line is written.
    if (i < 9) written += "  line" + std::to_string(i) + "\r\n";
  }
  term.send(typed);
  // The last line waits for the key after its CR, which may be an LF that belongs to it.
  ASSERT_TRUE(term.waitFor([&] { return term.findRow("  line8") != 0; }));
  term.settle();
  term.send("\x03");
  ASSERT_TRUE(term.waitFor([&] { return term.findRow("Hit any key to return to system") != 0; }));
  term.settle();
  term.send(" ");
  EXPECT_EQ(term.waitForExit(), 130);
  EXPECT_EQ(dir.read("out.txt"), written);
}

}  // namespace
}  // namespace indenter::testing
