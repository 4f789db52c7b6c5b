// The named devices as the three questions reach them, in whole runs with standard input
// and output redirected, byte for byte.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "run_program.h"

namespace indenter::testing {
namespace {

const std::string questions = "IN FILENAME.EXT : \r\nOUT FILENAME.EXT : \r\nLEADING # SPACEs : \r\n";

std::string report(const std::string& text, const std::string& address) {
  return head + questions + "\r\n" + text + " in line No line number in module INDENTER at address 1A2F:" + address +
         "\r\n";
}

// The call sites of the main flow: the trial open for output, the deletion, the open for
// input and the first end test.
const std::string trialOpen = "0104";
const std::string deletion = "011C";
const std::string inputOpen = "012E";
const std::string firstEndTest = "014E";

class DeviceRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("INDENTER_LPT1");
    unsetenv("INDENTER_COM1");
    dir.write("in.txt", "text\r\n");
  }
  void TearDown() override {
    unsetenv("INDENTER_LPT1");
    unsetenv("INDENTER_COM1");
  }
  ScratchDirectory dir;
};

TEST_F(DeviceRuns, TheQuestionsReachTheDevices) {
  struct Case {
    std::string in;
    std::string out;
    int status;
    std::string text;
    std::string address;
  };
  const Case cases[] = {
      {"KYBD:", "out.txt", 5, "Illegal function call", firstEndTest},
      {"in.txt", "KYBD:", 54, "Bad file mode", trialOpen},
      {"SCRN:", "out.txt", 54, "Bad file mode", inputOpen},
      {"CONS:", "out.txt", 54, "Bad file mode", inputOpen},
      {"in.txt", "LPT1:X", 64, "Bad file name", trialOpen},
      {"LPT1:X", "out.txt", 54, "Bad file mode", inputOpen},
      {"in.txt", "PIPE:", 68, "Device unavailable", trialOpen},
      {"PIPE:touch made", "out.txt", 68, "Device unavailable", inputOpen},
      {"in.txt", "\"COM1:9600,E,8\"", 64, "Bad file name", trialOpen},
      {"in.txt", "COM1:2000", 64, "Bad file name", trialOpen},
      {"in.txt", "\"COM1:9600,N,8,1,ASC,BIN\"", 64, "Bad file name", trialOpen},
      {"LPT4:", "out.txt", 53, "File not found", inputOpen},  // no device: a file of that name
  };
  for (const Case& c : cases) {
    ProgramRun r = runProgram(dir.path(), c.in + "\n" + c.out + "\n3\n");
    EXPECT_EQ(r.status, c.status) << c.in << " / " << c.out;
    EXPECT_EQ(r.output, report(c.text, c.address)) << c.in << " / " << c.out;
  }
  EXPECT_FALSE(dir.exists("made"));  // the pipe's option text is never run
}

// The trial delete makes no device test: it finds no file of the device's name, which is gone
// as far as it can tell, and passes; the device is then the output.
TEST_F(DeviceRuns, ANamedDeviceAsTheOutputNameReceivesTheLines) {
  for (const std::string device : {"SCRN:", "cons:"}) {
    ProgramRun r = runProgram(dir.path(), "in.txt\n" + device + "\n3\n");
    EXPECT_EQ(r.status, 0) << device;
    EXPECT_EQ(r.output, head + questions + "   text\r\n   text\r\n\r\nin.txt converted to " + device + "\r\n");
    EXPECT_FALSE(dir.exists(device));
  }
}

TEST_F(DeviceRuns, APrinterAsTheOutputNameReceivesTheLines) {
  dir.write("printer.txt", "old bytes");
  setenv("INDENTER_LPT1", (dir.path() / "printer.txt").c_str(), 1);
  ProgramRun r = runProgram(dir.path(), "in.txt\nLPT1:\n3\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("printer.txt"), "old bytes   text\r\n");  // appended to, never cut

  // A printer that cannot be had: a path in no directory, a named pipe with no reader.
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  for (const char* unavailable : {"nodir/printer.txt", "fifo"}) {
    setenv("INDENTER_LPT1", (dir.path() / unavailable).c_str(), 1);
    r = runProgram(dir.path(), "in.txt\nLPT1:\n3\n");
    EXPECT_EQ(r.status, 68) << unavailable;
    EXPECT_EQ(r.output, report("Device unavailable", trialOpen)) << unavailable;
  }
}

TEST_F(DeviceRuns, ACommandPrinterRunsOneJobPerOpenAndNoneForARefusedOption) {
  setenv(
      "INDENTER_LPT1",
      ("|cat >> " + (dir.path() / "jobs.txt").string() + "; echo job >> " + (dir.path() / "jobs.txt").string()).c_str(),
      1);
  ProgramRun r = runProgram(dir.path(), "in.txt\nLPT1:X\n3\n");
  EXPECT_EQ(r.status, 64);
  EXPECT_FALSE(dir.exists("jobs.txt"));
  r = runProgram(dir.path(), "in.txt\nLPT1:\n3\n");
  EXPECT_EQ(r.status, 0);
  // The trial's empty job, then the lines; each waited for at its close.
  EXPECT_EQ(dir.read("jobs.txt"), "job\n   text\r\njob\n");
}

// The far side of a pseudo-terminal pair stands for what is attached to the port.
class SerialRuns : public DeviceRuns {
 protected:
  void SetUp() override {
    DeviceRuns::SetUp();
    ASSERT_EQ(openpty(&far_, &near_, name_, nullptr, nullptr), 0);
    setenv("INDENTER_COM1", name_, 1);
  }
  void TearDown() override {
    close(far_);
    close(near_);
    DeviceRuns::TearDown();
  }
  // Waits until the program has set the line to `speed`, then sends `bytes`; the settings
  // seen at that moment are kept.
  std::thread sendWhenSetUp(speed_t speed, std::string bytes) {
    return std::thread([this, speed, bytes] {
      for (int i = 0; i < 500; ++i) {
        termios t;
        if (tcgetattr(far_, &t) == 0 && cfgetospeed(&t) == speed) {
          seen_ = t;
          setUp_ = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (setUp_ && write(far_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) setUp_ = false;
    });
  }

  int far_ = -1;
  int near_ = -1;
  char name_[128] = {};
  termios seen_{};
  bool setUp_ = false;
};

TEST_F(SerialRuns, LinesFromThePortAreConverted) {
  struct Case {
    std::string options;
    speed_t speed;
    tcflag_t flags;
  };
  const Case cases[] = {
      {"\"COM1:9600,N,8,1,ASC\"", B9600, 0},
      {"\"COM1:1200,M,7,2,ASC\"", B1200, CSTOPB | PARODD | CMSPAR},
  };
  for (const Case& c : cases) {
    setUp_ = false;
    std::thread far = sendWhenSetUp(c.speed, "one\r\ntwo\r\n\x1a");
    ProgramRun r = runProgram(dir.path(), c.options + "\nout.txt\n3\n");
    far.join();
    ASSERT_TRUE(setUp_) << c.options;
    EXPECT_EQ(seen_.c_cflag & (CSTOPB | PARODD | CMSPAR), c.flags) << c.options;
    EXPECT_EQ(r.status, 0) << c.options;
    // The CR alone ends a line from a device: each LF begins the next one.
    EXPECT_EQ(dir.read("out.txt"), "   one\r\n   \ntwo\r\n   \n\r\n") << c.options;
  }
}

TEST_F(SerialRuns, BreakAndTerminationActWhileThePortIsAwaited) {
  struct Case {
    int signal;
    int status;
    std::string last;
  };
  const Case cases[] = {{SIGINT, 130, "*Break*"}, {SIGTERM, 143, "   one\r\n"}};
  for (const Case& c : cases) {
    setUp_ = false;
    std::thread far = sendWhenSetUp(B300, "one\r");
    ProgramRun r = runProgramUntil(dir.path(), "\"COM1:,,,,ASC\"\nout.txt\n3\n", "   one\r\n", c.signal);
    far.join();
    EXPECT_EQ(r.status, c.status) << c.signal;
    EXPECT_NE(r.output.find(c.last), std::string::npos) << r.output;
    EXPECT_EQ(dir.read("out.txt"), "   one\r\n") << c.signal;
  }
}

}  // namespace
}  // namespace indenter::testing
