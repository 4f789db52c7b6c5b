// The named devices on the fake platform: keyboard, screen, console, printers, serial ports,
// the pipe and the echo printer.

#include <string>

#include "base/events.h"
#include "files_fixture.h"

namespace indenter::files {
namespace {

using testing::FilesTest;
using testing::raisedBy;
namespace line = platform::lineCondition;

constexpr uint16_t input = mode::input;
constexpr uint16_t output = mode::output;
constexpr uint16_t random = mode::random;

class Devices : public FilesTest {
 public:
  Devices() {
    channels.attachDevices(platform.keyboard, platform.serialPorts, [this] {
      ++checks;
      base::keyboardEventCheck(events, platform.keyboard, console);
    });
    events.pollHookInstalled = true;
  }
  // Standard output as a file, as initConsole finds it.
  void redirectOutput() {
    platform.handles.outputIsConsole = false;
    console.initConsole();
  }
  std::string printer(const char* name = "LPT1") { return platform.files.devices[name].output; }
  platform::fake::FakeSerialPorts::Port& port(int n = 0) { return platform.serialPorts.ports.at(n); }

  base::EventState events;
  int checks = 0;
};

TEST_F(Devices, KeyboardReadsKeysWithoutEchoAndRefusesTheEndTest) {
  open("KYBD:", 1, input);
  platform.keyboard.typeText("ab");
  platform.keyboard.typeKey(0, 0x48);  // an extended key: 0, then its scan code
  platform.keyboard.typeText("c\r");
  EXPECT_EQ(readLine(1), "abHc");                 // the 0 is left out of the line, as every NUL is
  EXPECT_EQ(platform.display.trimmedRow(1), "");  // nothing echoed
  EXPECT_EQ(raisedBy([&] { channels.endOfFile(1); }), 5);
  close({1});
  EXPECT_EQ(channels.findChannel(1), nullptr);
}

TEST_F(Devices, KeyboardWaitRunsTheEventCheck) {
  open("KYBD:", 1, input);
  platform.keyboard.queueEvent(platform::KeyboardEvent::breakKey);
  platform.keyboard.typeText("x\r");
  try {
    readLine(1);
    FAIL() << "the break did not end the wait";
  } catch (const base::EndSignal& signal) {
    EXPECT_EQ(signal.kind, base::EndKind::breakKey);
  }
  EXPECT_GT(checks, 0);
}

TEST_F(Devices, ScreenPrintsThroughTheConsoleWithItsColumnAndWidth) {
  open("scrn:", 2, random);  // a random open becomes output
  EXPECT_EQ(channels.findChannel(2)->mode, mode::output);
  console.placeCursor(5, 1);
  channels.selectOutputChannel(2);
  console.printText(name("abc"));
  console.printLine(name(std::string(78, 'x')));  // does not fit after column 3: a CR first
  EXPECT_EQ(platform.display.trimmedRow(5), "abc");
  EXPECT_EQ(platform.display.trimmedRow(6), std::string(78, 'x'));
  EXPECT_EQ(console.state().cursorRow, 7);
  EXPECT_EQ(raisedBy([&] { channels.endOfFile(2); }), 54);
  close({2});
}

TEST_F(Devices, ScreenFollowsRedirectedOutputAndItsColumn) {
  redirectOutput();
  open("SCRN:", 2, output);
  print(2, "one");
  console.flush();
  EXPECT_EQ(platform.handles.output, "one\r\n");  // the CR alone of SCRN becomes CR LF there
}

TEST_F(Devices, ConsoleWritesEachByteDirectlyAndDropsFF) {
  redirectOutput();
  open("CONS:", 2, output);
  print(2, "a\xff\x01\tb");
  console.flush();
  EXPECT_EQ(platform.handles.output, std::string("a\x01\tb\r\n"));
  EXPECT_EQ(console.state().streamColumn, 1);  // direct output leaves the stream column alone
}

TEST_F(Devices, ConsoleTeletypesOnTheScreen) {
  console.placeCursor(3, 1);
  open("CONS:", 2, output);
  print(2, "hi");
  EXPECT_EQ(platform.display.trimmedRow(3), "hi");
  EXPECT_EQ(console.state().cursorRow, 4);
}

TEST_F(Devices, PrinterAppliesThePrinterRules) {
  struct Case {
    std::string printed;
    std::string expected;
  };
  const Case cases[] = {
      {"ab", "ab\r\n"},
      {"a\rb", "a\r\nb\r\n"},                                     // a CR in the text gets its LF
      {"a\r\nb", "a\r\nb\r\n"},                                   // an LF straight after a CR is not doubled
      {"a\n", "a\n\r\n"},                                         // a lone LF passes
      {std::string(80, 'x'), std::string(80, 'x') + "\r\n\r\n"},  // exactly 80: an extra line end
      {std::string(81, 'y'), std::string(80, 'y') + "\r\ny\r\n"},
  };
  for (const Case& c : cases) {
    platform.files.devices["LPT1"].output.clear();
    open("LPT1:", 2, output);
    print(2, c.printed);
    close({2});
    EXPECT_EQ(printer(), c.expected) << c.printed;
  }
}

TEST_F(Devices, PrintersShareTheirColumnAndBinaryPassesBytes) {
  open("LPT2:", 2, output);
  open("lpt2: bin", 3, output);
  channels.selectOutputChannel(2);
  console.printText(name(std::string(70, 'a')));
  console.endPrintStatement();
  channels.selectOutputChannel(3);
  console.printText(name(std::string(5, 'b')));  // 70 + 5 fits the shared 80
  console.endPrintStatement();
  channels.selectOutputChannel(2);
  console.printText(name(std::string(6, 'c')));  // 75 + 6 does not: a line end first
  console.endPrintStatement();
  close({2, 3});
  EXPECT_EQ(printer("LPT2"), std::string(70, 'a') + "bbbbb" + "\r\n" + "cccccc");
}

TEST_F(Devices, PrinterWithoutAPortIsUnavailableAndReleased) {
  platform.files.devices["LPT1"].available = false;
  EXPECT_EQ(openError("LPT1:", 1, output), 68);
  EXPECT_EQ(channels.findChannel(1), nullptr);
  EXPECT_EQ(platform.files.openHandleCount(), 0u);
  EXPECT_EQ(openError("LPT1:X", 1, output), 64);  // options come before the printer
}

TEST_F(Devices, PipeIsNeverAvailable) {
  EXPECT_EQ(openError("PIPE:", 1, input), 68);
  EXPECT_EQ(openError("PIPE:|echo x", 1, output), 68);
}

TEST_F(Devices, EchoPrinterGetsEveryScreenByteByThePrinterRules) {
  console.setPrinterEcho(true);
  console.writeText("one");
  console.lineEnd();
  console.writeText(std::string(80, 'z'));
  channels.closeAllChannels();
  EXPECT_EQ(printer(), "one\r\n" + std::string(80, 'z') + "\r\n");
  // Closed with the rest: the next echo opens it again.
  console.writeChar('!');
  console.flush();
  EXPECT_EQ(printer().back(), '!');
}

TEST_F(Devices, EchoWithoutAPrinterRaises68AtTheFirstByte) {
  platform.files.devices["LPT1"].available = false;
  console.setPrinterEcho(true);
  EXPECT_EQ(raisedBy([&] { console.writeChar('a'); }), 68);
  EXPECT_EQ(platform.files.openHandleCount(), 0u);
}

// Serial ports.

TEST_F(Devices, SerialReadsAsciiLinesUntilCtrlZ) {
  platform.serialPorts.arrive(0,
                              "one\r\ntwo\r\n\x1a"
                              "after",
                              200);
  open("COM1:9600,N,8,1,ASC", 1, input);
  EXPECT_EQ(port().settings.speed, 9600u);
  EXPECT_EQ(channels.endOfFile(1), FileEnd::notReached);  // waits for the first byte
  EXPECT_GE(platform.serialPorts.clockMs, 200u);
  EXPECT_EQ(readLine(1), "one");
  EXPECT_EQ(readLine(1), "\ntwo");  // no look-ahead after the CR on a device
  EXPECT_EQ(channels.endOfFile(1), FileEnd::notReached);
  EXPECT_EQ(readLine(1), "\n");
  EXPECT_EQ(channels.endOfFile(1), FileEnd::reached);
  close({1});
  EXPECT_FALSE(port().open);
}

TEST_F(Devices, SerialWithoutAscEndsWhenTheQueueIsEmpty) {
  open("COM1:", 1, input);
  EXPECT_EQ(channels.endOfFile(1), FileEnd::reached);
  platform.serialPorts.arrive(0, "x\x1a\r");
  EXPECT_EQ(channels.endOfFile(1), FileEnd::notReached);
  EXPECT_EQ(readLine(1), "x\x1a");  // Ctrl-Z is data in binary
  close({1});
}

TEST_F(Devices, SerialRefusesASecondOpenOfThePort) {
  open("COM2:", 1, input);
  EXPECT_EQ(openError("COM2:1200", 2, output), 55);
  EXPECT_EQ(openError("COM2:1200", 2, output), 55);
  close({1});
  open("COM2:1200", 2, output);
  close({2});
}

TEST_F(Devices, SerialWaitsForDsrUpToTheOpenTimeout) {
  port().lines.dsr = false;
  EXPECT_EQ(openError("COM1:", 1, input), 24);
  EXPECT_EQ(platform.serialPorts.clockMs, 10000u);  // ten times the DS timeout
  EXPECT_FALSE(port().open);                        // given back before the error
  EXPECT_EQ(channels.findChannel(1), nullptr);
  EXPECT_GE(checks, 10000 / 55);  // the keys are looked at between slices of a tick

  platform.serialPorts.clockMs = 0;
  EXPECT_EQ(openError("COM1:,,,,OP300", 1, input), 24);
  EXPECT_EQ(platform.serialPorts.clockMs, 300u);
  open("COM1:,,,,DS0", 1, input);  // DSR not waited for
  close({1});
}

TEST_F(Devices, SerialWaitsForCdOnlyWhenAsked) {
  port().lines.cd = false;
  open("COM1:", 1, input);
  close({1});
  EXPECT_EQ(openError("COM1:,,,,CD100", 1, input), 24);
}

TEST_F(Devices, SerialConditionsRaiseAtTheNextRead) {
  struct Case {
    const char* name;
    uint8_t conditions;
    base::RuntimeError error;
  };
  const Case cases[] = {
      {"COM1:", line::overflow, 69},    {"COM1:", line::overrun, 57},      {"COM1:", line::framing, 57},
      {"COM1:", line::breakSignal, 57}, {"COM1:,,,,PE", line::parity, 57},
  };
  for (const Case& c : cases) {
    open(c.name, 1, input);
    platform.serialPorts.arrive(0, "ab", 0, c.conditions);
    EXPECT_EQ(raisedBy([&] { readLine(1); }), c.error) << c.name;
    close({1});
  }
  // Parity errors count only with PE, and never with no parity.
  for (const char* ignored : {"COM1:", "COM1:1200,N,8,,PE"}) {
    open(ignored, 1, input);
    platform.serialPorts.arrive(0, "ab\r", 0, line::parity);
    EXPECT_EQ(readLine(1), "ab") << ignored;
    close({1});
  }
}

TEST_F(Devices, SerialHangUpDeliversWhatIsQueuedThenFails) {
  open("COM1:,,,,ASC", 1, input);
  platform.serialPorts.arrive(0, "last", 0, line::hangUp);
  EXPECT_EQ(raisedBy([&] { readLine(1); }), 57);
  close({1});
  EXPECT_FALSE(port().open);
}

TEST_F(Devices, SerialWritesByTheAsciiRules) {
  struct Case {
    const char* name;
    std::string printed;
    std::string sent;
  };
  const Case cases[] = {
      {"COM1:,,,,ASC", "a\tb", "a       b\r\x1a"}, {"COM1:,,,,ASC,LF", "ab", "ab\r\n\x1a"},
      {"COM1:,,,,ASC", "a\r\nb", "a\rb\r\x1a"},  // the LF after a CR is dropped
      {"COM1:", "a\r\n\tb", "a\r\n\tb\r"},       // neither: LF and tab go out, binary transfer: no Ctrl-Z
      {"COM1:,,,,BIN", "a\r\n", "a\r\n\r"},      // BIN: unchanged, and no Ctrl-Z at the close
  };
  for (const Case& c : cases) {
    port().sent.clear();
    open(c.name, 2, output);
    print(2, c.printed);
    close({2});
    EXPECT_EQ(port().sent, c.sent) << c.name;
  }
}

TEST_F(Devices, SerialSendingWaitsForTheHandshakeWithinItsTimeout) {
  open("COM1:,,,,BIN", 2, output);
  port().lines.cts = false;
  EXPECT_EQ(raisedBy([&] { print(2, "x"); }), 24);
  EXPECT_EQ(platform.serialPorts.clockMs, 1000u);
  port().lines.cts = true;
  close({2});

  platform.serialPorts.clockMs = 0;
  open("COM1:,,,,BIN,RS", 2, output);  // RS without CS: CTS is not waited for
  port().lines.cts = false;
  print(2, "y");
  EXPECT_EQ(port().sent.back(), '\r');
  close({2});
}

TEST_F(Devices, SerialCloseDrainIsBoundedAndReleasesThePort) {
  open("COM1:,,,,BIN", 2, output);
  port().drains = false;
  EXPECT_EQ(raisedBy([&] { close({2}); }), 24);
  EXPECT_FALSE(port().open);
  EXPECT_EQ(channels.findChannel(2), nullptr);
  open("COM1:", 2, input);  // the port is free again
  port().drains = true;
  close({2});
}

}  // namespace
}  // namespace indenter::files
