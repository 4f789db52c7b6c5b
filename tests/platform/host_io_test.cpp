// The host's standard handles, signals, terminal modes and lazy display, on pipes and
// pseudo-terminals of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host_display.h"
#include "platform/host/host_handles.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/host/wait_bell.h"
#include "support/vterm_model.h"

namespace indenter::platform::host {
namespace {

std::string translated(std::initializer_list<std::string> blocks) {
  LineEndTranslator translator;
  std::vector<uint8_t> out;
  for (const std::string& block : blocks)
    translator.translate(reinterpret_cast<const uint8_t*>(block.data()), block.size(), out);
  translator.finish(out);
  return {out.begin(), out.end()};
}

// A last line without its line end is ended at the end of the input, as a reply.
TEST(LineEndTranslator, BareLineFeedsBecomeCrLfAndALastLineIsEnded) {
  struct Case {
    std::initializer_list<std::string> blocks;
    std::string expected;
  } cases[] = {
      {{"a\nb\n"}, "a\r\nb\r\n"},   {{"a\r\nb\r\n"}, "a\r\nb\r\n"},
      {{"a\rb\r"}, "a\rb\r"},       {{"\n\n"}, "\r\n\r\n"},
      {{"\r\r\n\n"}, "\r\r\n\r\n"}, {{"a\r", "\nb"}, "a\r\nb\r"},  // a CR LF split between two blocks
      {{"a", "\nb"}, "a\r\nb\r"},   {{std::string("\x03\x1a\x00", 3)}, std::string("\x03\x1a\x00\r", 4)},
      {{"a\nb"}, "a\r\nb\r"},       {{"a\n", ""}, "a\r\n"},
      {{"a\r", "b", ""}, "a\rb\r"}, {{""}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(translated(c.blocks), c.expected);
}

struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void closeWrite() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  void put(const std::string& bytes) { ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  int fds[2] = {-1, -1};
};

TEST(HostHandles, ReadsRedirectedInputWithLinuxLineEnds) {
  Pipe in;
  in.put("ab\ncd\r\n\n");
  in.closeWrite();
  HostHandles handles(in.fds[0], STDOUT_FILENO);
  std::string got;
  for (InputByte byte; (byte = handles.readInputByte()).kind == InputByte::Kind::byte;)
    got += static_cast<char>(byte.byte);
  EXPECT_EQ(got, "ab\r\ncd\r\n\r\n");
  EXPECT_EQ(handles.readInputByte(), InputByte{InputByte::Kind::end});
  EXPECT_FALSE(handles.inputReady());
}

// The end of the input ends a last reply that has no line end; the end comes after it.
TEST(HostHandles, ALastReplyWithoutItsLineEndIsEnded) {
  Pipe in;
  in.put("ab\ncd");
  HostHandles handles(in.fds[0], STDOUT_FILENO);
  std::string got;
  for (int i = 0; i < 6; ++i) got += static_cast<char>(handles.readInputByte().byte);
  EXPECT_EQ(got, "ab\r\ncd");
  EXPECT_FALSE(handles.inputReady());  // the writer is still there: the reply may go on
  in.closeWrite();
  EXPECT_TRUE(handles.inputReady());
  EXPECT_EQ(handles.readInputByte(), (InputByte{InputByte::Kind::byte, '\r'}));
  EXPECT_EQ(handles.readInputByte(), InputByte{InputByte::Kind::end});
}

// The state a bell rings for, as the keyboard keeps it.
struct BellState {
  std::atomic<bool> event{false};
  std::atomic<bool> ended{false};
  WaitBell bell{[this] { return event.load(); }, [this] { return ended.load(); }};
  void post() {
    event = true;
    bell.ring();
  }
  void take() {
    event = false;
    bell.quiet();
  }
  void end() {
    ended = true;
    bell.ring();
  }
};

TEST(HostHandles, TerminationCutsAWaitingReadShort) {
  Pipe in;
  BellState state;
  HostHandles handles(in.fds[0], STDOUT_FILENO);
  handles.setBells(&state.bell, &state.bell);
  EXPECT_FALSE(handles.inputReady());
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.end();
  });
  EXPECT_EQ(handles.readInputByte(), InputByte{InputByte::Kind::terminated});
  signaller.join();
  EXPECT_EQ(handles.readInputByte(), InputByte{InputByte::Kind::terminated});  // and every later read that would wait
}

// An event posted before the wait is seen by the wait, whoever polled in between; only its
// taker lowers it. A ring with nothing pending never turns a poll into a blocking read.
TEST(HostHandles, AnEventJustBeforeAWaitIsNotLost) {
  Pipe in;
  BellState state;
  HostHandles handles(in.fds[0], STDOUT_FILENO);
  handles.setBells(&state.bell, nullptr);
  state.post();
  EXPECT_FALSE(handles.inputReady());  // a second caller, which must not clear it
  EXPECT_EQ(handles.readInputByte(), InputByte{InputByte::Kind::interrupted});
  EXPECT_EQ(handles.readInputByte(), InputByte{InputByte::Kind::interrupted});  // still pending: nobody took it
  state.take();

  // A stale ring: rung again after the event was taken.
  state.bell.ring();
  EXPECT_FALSE(handles.inputReady());
  in.put("x");
  EXPECT_TRUE(handles.inputReady());
  EXPECT_EQ(handles.readInputByte(), (InputByte{InputByte::Kind::byte, 'x'}));
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    in.put("y");
  });
  state.bell.ring();
  EXPECT_EQ(handles.readInputByte(), (InputByte{InputByte::Kind::byte, 'y'}));
  writer.join();
}

// A reader that has stopped cannot hold the program after a termination: the writer drops
// what does not fit and the flush returns.
TEST(HostHandles, TerminationFreesAWriterStuckOnAFullPipe) {
  Pipe out;
  BellState state;
  std::string block(HostHandles::blockSize, 'x');
  HostHandles handles(STDIN_FILENO, out.fds[1]);
  handles.setBells(nullptr, &state.bell);
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state.end();
  });
  // Far more than a pipe holds, and nobody reads.
  for (int i = 0; i < 16; ++i) handles.writeOutput(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  handles.flushOutput();
  signaller.join();
  EXPECT_TRUE(state.ended);
}

TEST(HostHandles, OutputWaitsForTheFlushAndSurvivesLargeWrites) {
  Pipe out;
  std::string big(300 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); i += 977) big[i] = '\n';
  std::string received;
  {
    HostHandles handles(STDIN_FILENO, out.fds[1]);
    handles.writeOutput(reinterpret_cast<const uint8_t*>("head"), 4);
    pollfd readable{out.fds[0], POLLIN, 0};
    EXPECT_EQ(poll(&readable, 1, 0), 0) << "written before the flush";
    handles.flushOutput();
    char head[4];
    ASSERT_EQ(read(out.fds[0], head, 4), 4);

    std::thread reader([&] {
      char buffer[4096];
      for (ssize_t n; (n = read(out.fds[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    });
    for (std::size_t i = 0; i < big.size(); i += 1000)
      handles.writeOutput(reinterpret_cast<const uint8_t*>(big.data() + i),
                          std::min<std::size_t>(1000, big.size() - i));
    handles.writeOutput(reinterpret_cast<const uint8_t*>(big.data()), big.size());
    handles.flushOutput();
    out.closeWrite();
    reader.join();
  }
  EXPECT_EQ(received, big + big);  // no translation on output
}

// Output composed in the block itself and output copied in keep their order across blocks.
TEST(HostHandles, OutputComposedInPlaceKeepsItsPlaceAmongCopiedOutput) {
  Pipe out;
  std::string expected;
  std::string received;
  {
    HostHandles handles(STDIN_FILENO, out.fds[1]);
    std::thread reader([&] {
      char buffer[4096];
      for (ssize_t n; (n = read(out.fds[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    });
    for (int round = 0; round < 40; ++round) {
      std::span<uint8_t> room = handles.outputRoom();
      ASSERT_GE(room.size(), HostHandles::minimumRoom);
      // Most of the room, so that some commits fill a block and some rooms start a new one.
      std::size_t n = room.size() - (round % 3 == 0 ? 0 : 100);
      std::memset(room.data(), 'a' + round % 26, n);
      handles.commitOutput(n);
      expected.append(n, static_cast<char>('a' + round % 26));
      std::string copied = "copied " + std::to_string(round) + "\n";
      handles.writeOutput(reinterpret_cast<const uint8_t*>(copied.data()), copied.size());
      expected += copied;
    }
    handles.flushOutput();
    out.closeWrite();
    reader.join();
  }
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

// A regular file is written in blocks that end on multiples of the block size in the file,
// from wherever it stood at the start and after a flush, and holds what was given in order.
TEST(HostHandles, AFileGrowsByBlocksThatEndOnTheBlockSize) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  const std::string start(1000, 's');
  ASSERT_EQ(write(fd, start.data(), start.size()), ssize_t(start.size()));
  std::string expected = start;
  auto size = [&] {
    struct stat st {};
    EXPECT_EQ(fstat(fd, &st), 0);
    return static_cast<std::size_t>(st.st_size);
  };
  // Until the first block after the start or a flush, the file's size is where that left it.
  std::size_t unaligned = start.size();
  {
    HostHandles handles(STDIN_FILENO, fd);
    for (int round = 0; round < 60; ++round) {
      std::span<uint8_t> room = handles.outputRoom();
      ASSERT_GE(room.size(), HostHandles::minimumRoom);
      // Rooms filled to their end less a line end, as the console fills them, and less.
      std::size_t n = round % 4 == 0 ? room.size() - 2 : room.size() / (2 + round % 3);
      std::memset(room.data(), 'a' + round % 26, n);
      handles.commitOutput(n);
      expected.append(n, static_cast<char>('a' + round % 26));
      std::string copied = "copied " + std::to_string(round) + "\n";
      handles.writeOutput(reinterpret_cast<const uint8_t*>(copied.data()), copied.size());
      expected += copied;
      if (round == 30) {
        handles.flushOutput();
        EXPECT_EQ(size(), expected.size());
        unaligned = size();
      }
      EXPECT_TRUE(size() == unaligned || size() % HostHandles::blockSize == 0) << "round " << round;
    }
  }
  EXPECT_EQ(size(), expected.size());
  std::string written(expected.size(), '\0');
  ASSERT_EQ(pread(fd, written.data(), written.size(), 0), ssize_t(written.size()));
  EXPECT_TRUE(written == expected);
  std::fclose(file);
}

struct Pty {
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Everything the terminal was sent, until it has been quiet for a while.
  std::string drain() {
    std::string bytes;
    pollfd readable{master, POLLIN, 0};
    char buffer[4096];
    while (poll(&readable, 1, 200) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
  int master = -1;
  int slave = -1;
};

TEST(HostHandles, DeviceInformationTellsConsolesDevicesAndFiles) {
  Pty pty;
  Pipe pipe;
  int null = open("/dev/null", O_RDWR);
  int zero = open("/dev/zero", O_RDONLY);
  FILE* file = std::tmpfile();
  struct Case {
    int fd;
    uint16_t asInput, asOutput;
  } cases[] = {
      {pty.slave, 0x81, 0x82}, {pipe.fds[0], 0, 0}, {fileno(file), 0, 0}, {null, 0x84, 0x84}, {zero, 0x80, 0x80},
  };
  for (const Case& c : cases) {
    HostHandles handles(c.fd, c.fd);
    EXPECT_EQ(handles.deviceInformation(0), c.asInput) << "fd " << c.fd;
    EXPECT_EQ(handles.deviceInformation(1), c.asOutput) << "fd " << c.fd;
  }
  close(null);
  close(zero);
  std::fclose(file);
}

TEST(Terminal, RawWhileRunningAndRestoredExactly) {
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  {
    Terminal terminal(dup(pty.slave));
    terminal.enterRawMode();
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    terminal.restore();
    terminal.restore();
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after.c_cc), NCCS),
            std::string(reinterpret_cast<char*>(before.c_cc), NCCS));
}

TEST(Terminal, ACrashRestoresTheTerminalAndStillDies) {
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Terminal terminal(dup(pty.slave));
    terminal.enterRawMode();
    terminal.write("\x1b[?25l");
    std::abort();
  }
  int status = 0;
  std::string sent = pty.drain();
  ASSERT_EQ(waitpid(child, &status, 0), child);
  sent += pty.drain();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_NE(sent.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[?7h"), std::string::npos);
}

// Once stopped, the watcher's handlers stay and drop what comes: no signal can end the process
// by its default action while its end is under way.
TEST(SignalWatcher, SignalsReachTheirActionsAndLaterOnesAreDropped) {
  std::promise<void> interrupted, resized, resumed;
  // Every signal whose default ends the process is a termination.
  const std::vector<int> ending = {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPROF, SIGVTALRM};
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<int> terminations;
  SignalWatcher watcher({
      .interrupt = [&] { interrupted.set_value(); },
      .termination =
          [&](int signal) {
            std::lock_guard lock(mutex);
            terminations.push_back(signal);
            arrived.notify_all();
          },
      .resize = [&] { resized.set_value(); },
      .suspend = [] {},
      .resume = [&] { resumed.set_value(); },
  });
  watcher.start();
  kill(getpid(), SIGINT);
  interrupted.get_future().get();
  kill(getpid(), SIGWINCH);
  resized.get_future().get();
  kill(getpid(), SIGCONT);
  resumed.get_future().get();
  for (int signal : ending) {
    kill(getpid(), signal);
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return terminations.size() > 0 && terminations.back() == signal; });
  }
  EXPECT_EQ(terminations, ending);
  // A file-size limit makes a write fail instead of ending the process.
  struct sigaction now {};
  sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  watcher.stop();
  for (int signal : ending) kill(getpid(), signal);
  kill(getpid(), SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(terminations, ending) << "nothing acts after the stop";
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  watcher.putBack();
  for (int signal : ending) {
    sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
  sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// Started with SIGHUP ignored (nohup), the program leaves it so; SIGWINCH, which only tells of
// the terminal, is watched whatever it was.
TEST(SignalWatcher, ASignalIgnoredAtStartStaysIgnored) {
  signal(SIGHUP, SIG_IGN);
  signal(SIGWINCH, SIG_IGN);
  std::promise<void> resized;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<int> terminations;
  SignalWatcher watcher({
      .interrupt = [] {},
      .termination =
          [&](int number) {
            std::lock_guard lock(mutex);
            terminations.push_back(number);
            arrived.notify_all();
          },
      .resize = [&] { resized.set_value(); },
      .suspend = [] {},
      .resume = [] {},
  });
  watcher.start();
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  kill(getpid(), SIGHUP);
  kill(getpid(), SIGWINCH);
  resized.get_future().get();
  kill(getpid(), SIGTERM);
  {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return !terminations.empty(); });
  }
  EXPECT_EQ(terminations, std::vector<int>{SIGTERM});
  watcher.stop();
  watcher.putBack();
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  signal(SIGHUP, SIG_DFL);
  signal(SIGWINCH, SIG_DFL);
}

TEST(HostDisplay, WithoutATerminalEverythingStaysInMemory) {
  HostDisplay display(nullptr);
  VideoState video = display.videoState();
  EXPECT_EQ(video.mode, 3);
  EXPECT_EQ(video.columns, 80);
  EXPECT_EQ(video.rows, 25);
  Cell cells[] = {{'A', 0x1E}, {'B', 7}};
  display.storeCells(25, 79, cells, 2);
  display.scrollUp(4, 25, 1, 0x17);
  EXPECT_EQ(display.cellAt(24, 79), (Cell{'A', 0x1E}));
  EXPECT_EQ(display.cellAt(25, 80), (Cell{' ', 0x17}));
  display.setCursorPosition(5, 9);
  int row = 0;
  int column = 0;
  display.cursorPosition(row, column);
  EXPECT_EQ(row * 100 + column, 509);
  display.setCursorShape(hiddenCursor);
  EXPECT_EQ(display.cursorShape(), hiddenCursor);
  display.bell();
  display.present();
  display.finish();
}

TEST(HostDisplay, PresentDrawsTheModelOnItsTerminal) {
  Pty pty;
  testing::VtermModel vt;
  Terminal terminal(dup(pty.slave));
  HostDisplay display(&terminal);
  display.setCursorShape(hiddenCursor);
  for (int i = 0; i < 1000; ++i) {
    std::string text = "line " + std::to_string(i);
    std::vector<Cell> cells;
    for (char ch : text) cells.push_back({static_cast<uint8_t>(ch), 7});
    display.scrollUp(4, 25, 1, 7);
    display.storeCells(25, 1, cells.data(), static_cast<int>(cells.size()));
  }
  display.setCursorPosition(25, 9);
  display.setCursorShape({7, 7});
  display.present();
  display.bell();
  std::string sent = pty.drain();
  vt.feed(sent);
  EXPECT_EQ(vt.row(25), "line 999");
  EXPECT_EQ(vt.row(4), "line 978");
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.cursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_EQ(sent.back(), '\a');

  display.setCursorShape({6, 7});
  display.finish();
  vt.feed(pty.drain());
  EXPECT_EQ(vt.cursorRow(), 25);  // the prompt comes on the row after "line 999"
  display.bell();
  EXPECT_EQ(pty.drain(), "") << "nothing after the end";
}

}  // namespace
}  // namespace indenter::platform::host
