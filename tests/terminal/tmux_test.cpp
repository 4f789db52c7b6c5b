// End-to-end runs in tmux at 80 by 25 (and 24): real key encodings in, the pane's text and
// cursor out.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "../program/run_program.h"

namespace indenter::testing {
namespace {

// Runs a shell command and gives back what it wrote to standard output. The exit status is dropped
// and a pipe that cannot be opened gives an empty string, so callers can judge by the text alone.
std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Each object starts a tmux server and its destructor ends it. The socket carries the process id,
// so test processes running side by side do not meet, but two objects alive at once in one process
// would share a server.
class Tmux {
 public:
  // `environment`: assignments put before the program, such as INDENTER_LPT1=path.
  explicit Tmux(const ScratchDirectory& dir, const std::string& environment = "", int rows = 25)
      : socket_("indenter-test-" + std::to_string(getpid())), statusFile_(dir.path().string() + ".status") {
    // Two shells read this string. The one popen starts would expand a bare $? too early, so the
    // backslash keeps it for the pane's shell, which then records the program's own status. The
    // sleep keeps the pane open after the program ends, so its last screen can still be read.
    std::string inner = "cd '" + dir.path().string() + "' && " + environment + " " + INDENTER_BINARY +
                        "; echo \\$? > '" + statusFile_ + "'; sleep 600";
    run("new-session -d -x 80 -y " + std::to_string(rows) + " -s t \"" + inner + "\"");
  }
  ~Tmux() {
    run("kill-server");
    std::remove(statusFile_.c_str());
  }

  std::string run(const std::string& arguments) const {
    // The empty configuration keeps a user's own tmux settings out of the run. With errors
    // discarded, a failed call looks like empty output.
    return capture("tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null");
  }
  // The shell splits the words, and tmux takes each as a key if it knows the name, else as text to
  // type. Blanks meant as input therefore need quotes of their own.
  void keys(const std::string& keys) const { run("send-keys -t t " + keys); }
  std::string pane() const { return run("capture-pane -p -t t"); }
  // Rows count from 1: row 4 starts after the third newline. A row past the captured text gives an
  // empty string.
  std::string line(int row) const {
    std::string text = pane();
    std::size_t at = 0;
    for (int i = 1; i < row && at != std::string::npos; ++i) {
      at = text.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return "";
    std::string result = text.substr(at, text.find('\n', at) - at);
    // On a blank row the search finds nothing, and npos + 1 wraps to 0, so the whole row is
    // erased.
    result.erase(result.find_last_not_of(' ') + 1);
    return result;
  }
  // Column and row as tmux counts them, from 0, unlike line(): "18,3" is the 19th column of row 4.
  std::string cursor() const {
    std::string c = run("display -p -t t '#{cursor_x},#{cursor_y}'");
    if (!c.empty() && c.back() == '\n') c.pop_back();
    return c;
  }
  // Asks up to 500 times, 20 ms apart, so it gives up after ten seconds at the earliest.
  bool waitFor(int row, const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      if (line(row).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  int status() const {
    for (int i = 0; i < 500; ++i) {
      std::string s = capture("cat '" + statusFile_ + "' 2>/dev/null");
      // The redirection creates the file before echo fills it, so an empty file means that the
      // status is still to come.
      if (!s.empty()) return std::atoi(s.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  std::string socket_;
  std::string statusFile_;
};

bool haveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TEST(Tmux, ScreenHeadPromptAndEditingKeys) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDirectory dir;
  dir.write("notes.txt", "alpha\r\nbeta\r\n");
  Tmux tmux(dir);
  ASSERT_TRUE(tmux.waitFor(4, "IN FILENAME.EXT :"));
  EXPECT_EQ(tmux.line(1), "■ INDENTER ■ Leading-space tool ■ Copyright (C) 2026 INDENTER authors.");
  EXPECT_EQ(tmux.line(2), "Version 1.0.0 Release 1");
  EXPECT_EQ(tmux.cursor(), "18,3");

  // The keys repair a mistyped name: BSpace and t turn "ntes.txy" into "ntes.txt", Home and Right
  // go behind the n, and IC makes the o push the rest along, which gives "notes.txt". Enter takes
  // the whole line although the cursor stands inside it.
  tmux.keys("ntes.txy BSpace t Home Right IC o Enter");
  ASSERT_TRUE(tmux.waitFor(5, "OUT FILENAME.EXT :"));
  EXPECT_EQ(tmux.line(4), "IN FILENAME.EXT : notes.txt");
  tmux.keys("out.txt Enter 4 Enter");
  // The prompts take rows 4 to 6 and the two lines rows 7 and 8; after a blank row the message
  // stands in row 10.
  ASSERT_TRUE(tmux.waitFor(10, "notes.txt converted to out.txt"));
  EXPECT_EQ(tmux.line(7), "    alpha");
  EXPECT_EQ(tmux.line(8), "    beta");
  EXPECT_EQ(tmux.status(), 0);
  EXPECT_EQ(dir.read("out.txt"), "    alpha\r\n    beta\r\n");
}

// Typed names as a Linux user has them: a host name in any case, with spaces, and one
// longer than 8.3 with a non-ASCII letter made beside the file DOS would cut it to.
TEST(Tmux, TypedHostNamesReachTheirOwnFiles) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDirectory dir;
  dir.write("My Notes.txt", "alpha\r\n");
  dir.write("paper.tex", "the paper\n");
  Tmux tmux(dir);
  ASSERT_TRUE(tmux.waitFor(4, "IN FILENAME.EXT :"));
  // The inner quotes make the name one shell word, so its blank is typed too.
  tmux.keys("'my notes.TXT' Enter");
  ASSERT_TRUE(tmux.waitFor(5, "OUT FILENAME.EXT :"));
  tmux.keys("'caf\xc3\xa9 paper.text' Enter 2 Enter");
  // With one line converted instead of two, the message stands a row higher, in row 9.
  ASSERT_TRUE(tmux.waitFor(9, "my notes.TXT converted to caf\xc3\xa9 paper.text")) << tmux.pane();
  EXPECT_EQ(tmux.line(5), "OUT FILENAME.EXT : caf\xc3\xa9 paper.text");
  EXPECT_EQ(tmux.status(), 0);
  EXPECT_EQ(dir.read("caf\xc3\xa9 paper.text"), "  alpha\r\n");
  EXPECT_EQ(dir.read("paper.tex"), "the paper\n");
}

TEST(Tmux, CtrlCWhileTypingBreaksAndAKeyEnds) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDirectory dir;
  Tmux tmux(dir);
  ASSERT_TRUE(tmux.waitFor(4, "IN FILENAME.EXT :"));
  tmux.keys("half C-c");
  ASSERT_TRUE(tmux.waitFor(4, "IN FILENAME.EXT : half*Break*"));
  ASSERT_TRUE(tmux.waitFor(5, "Hit any key to return to system"));
  // Seeing the text does not show that the program already waits for a key, so it gets a moment
  // before the cursor is read and the key sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(tmux.cursor(), "31,4");  // just after the text of the pause
  tmux.keys("q");
  // This is the shell's usual number for an end by SIGINT, 128 + 2. The status file alone cannot
  // tell such an end from a plain exit with 130.
  EXPECT_EQ(tmux.status(), 130);
}

// Without the blank row everything stands one row higher than at 25 rows: the first prompt in row
// 3, the lines in rows 6 and 7, the message in row 9.
TEST(Tmux, TwentyFourRowsConvertAnLfFileWithTheHeadsBlankRowLeftOut) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDirectory dir;
  dir.write("notes.txt", "alpha\nbeta\n");
  Tmux tmux(dir, "", 24);
  ASSERT_TRUE(tmux.waitFor(3, "IN FILENAME.EXT :"));
  EXPECT_EQ(tmux.line(2), "Version 1.0.0 Release 1");
  EXPECT_EQ(tmux.cursor(), "18,2");
  tmux.keys("notes.txt");
  ASSERT_TRUE(tmux.waitFor(3, "IN FILENAME.EXT : notes.txt"));
  tmux.keys("Enter out.txt Enter 0 Enter");
  ASSERT_TRUE(tmux.waitFor(9, "notes.txt converted to out.txt"));
  EXPECT_EQ(tmux.line(6), "alpha");
  EXPECT_EQ(tmux.line(7), "beta");
  EXPECT_EQ(tmux.status(), 0);
  // The line ends stay LF, and a count of 0 leaves the text as it was.
  EXPECT_EQ(dir.read("out.txt"), "alpha\nbeta\n");
}

// Below 24 rows the note names the least size that shows the screen, and 24 rows show it.
TEST(Tmux, ATooSmallTerminalAsksForTheLeastSizeThatShowsTheScreen) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDirectory dir;
  Tmux tmux(dir, "", 23);
  ASSERT_TRUE(tmux.waitFor(1, "Please enlarge the terminal to 80 x 24.")) << tmux.pane();
  tmux.run("resize-window -t t -x 80 -y 24");
  ASSERT_TRUE(tmux.waitFor(3, "IN FILENAME.EXT :")) << tmux.pane();
  EXPECT_EQ(tmux.line(2), "Version 1.0.0 Release 1");
  // An empty file name ends the program with status 0.
  tmux.keys("Enter");
  EXPECT_EQ(tmux.status(), 0);
}

TEST(Tmux, CtrlPEchoesTheConsoleToThePrinterFromTheKeyOn) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDirectory dir;
  dir.write("notes.txt", "alpha\r\nbeta\r\n");
  dir.write("printer.txt", "old\n");
  Tmux tmux(dir, "INDENTER_LPT1='" + (dir.path() / "printer.txt").string() + "'");
  ASSERT_TRUE(tmux.waitFor(4, "IN FILENAME.EXT :"));
  // The echo switches at the editor's next look at the events, once the typed keys are taken.
  tmux.keys("C-p");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux.keys("notes.txt Enter out.txt Enter 4 Enter");
  ASSERT_TRUE(tmux.waitFor(10, "notes.txt converted to out.txt"));
  EXPECT_EQ(tmux.status(), 0);
  // The old text stays in front, so the printer's file is appended to. The first prompt is absent
  // because it was on the screen before the key; the name typed after it is there.
  EXPECT_EQ(dir.read("printer.txt"),
            "old\n"
            "notes.txt\r\n"
            "OUT FILENAME.EXT : out.txt\r\n"
            "LEADING # SPACEs : 4\r\n"
            "    alpha\r\n"
            "    beta\r\n"
            "\r\n"
            "notes.txt converted to out.txt\r\n");
}

TEST(Tmux, CtrlPWithoutAPrinterEndsWith68AndThePause) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDirectory dir;
  // The directory "missing" is not created, so the printer's file cannot be opened.
  Tmux tmux(dir, "INDENTER_LPT1='" + (dir.path() / "missing" / "printer.txt").string() + "'");
  ASSERT_TRUE(tmux.waitFor(4, "IN FILENAME.EXT :"));
  tmux.keys("C-p");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The error is looked for only after this further input, since the key alone need not bring it
  // up.
  tmux.keys("x Enter");
  ASSERT_TRUE(tmux.waitFor(5, "Device unavailable")) << tmux.pane();
  ASSERT_TRUE(tmux.waitFor(8, "Hit any key to return to system")) << tmux.pane();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux.keys("q");
  EXPECT_EQ(tmux.status(), 68);
}

}  // namespace
}  // namespace indenter::testing
