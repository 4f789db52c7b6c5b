// The echo through the host display and its renderer, read back by a terminal emulator: what
// a terminal shows of each echoed line is what the byte-at-a-time route puts in the screen model.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "platform/fake/fake_platform.h"
#include "platform/host/cp437.h"
#include "platform/host/host_display.h"
#include "platform/host/terminal.h"
#include "support/vterm_model.h"
#include "values/string_store.h"
#include "values/string_value.h"

namespace indenter::testing {
namespace {

// A pipe stands for the terminal: what a frame writes can be read back at once, whole.
class FramePipe {
 public:
  FramePipe() {
    EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
  }
  ~FramePipe() { close(fds_[0]); }
  FramePipe(const FramePipe&) = delete;
  FramePipe& operator=(const FramePipe&) = delete;

  // The write end, for the terminal to own.
  int takeWriteEnd() { return fds_[1]; }
  std::string take() {
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }

 private:
  int fds_[2] = {-1, -1};
};

// A row of the screen model as the terminal shows it: each byte's glyph.
std::string shownRow(platform::Display& display, int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column)
    text += platform::host::cp437Glyphs[display.cellAt(row, column).character];
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void startScreen(console::Console& console) {
  console.initConsole();
  console.clearScreen(-1);
  console.setTextWindow(4, 25);
}

TEST(EchoOnTheTerminal, EveryRowShowsWhatTheScreenModelHoldsForEveryByteValue) {
  FramePipe frames;
  platform::host::Terminal terminal(frames.takeWriteEnd());
  platform::host::HostDisplay display(&terminal);
  platform::fake::FakePlatform host, plain;  // the host display's handles; the plain route
  values::StringStore store(4096);
  console::Console echo(display, host.handles, store);
  console::Console byteByByte(plain.display, plain.handles, store);
  startScreen(echo);
  startScreen(byteByByte);
  VtermModel vt;
  for (int value = 0; value < 256; ++value) {
    const std::string b(1, static_cast<char>(value));
    for (const std::string& line : {b, "x" + b, b + "x", std::string(3, b[0]), std::string(40, 'y') + b,
                                    b + std::string(40, 'y'), std::string(80, b[0])}) {
      echo.printLine(values::StringValue::literal(line));
      for (char c : line) byteByByte.writeChar(static_cast<uint8_t>(c));
      byteByByte.lineEnd();
    }
    echo.flush();
    vt.feed(frames.take());
    for (int r = 1; r <= 25; ++r) ASSERT_EQ(vt.row(r), shownRow(plain.display, r)) << "byte " << value << ", row " << r;
  }
  display.finish();
}

}  // namespace
}  // namespace indenter::testing
