/*
 * Checks the two parsers that turn the option text of a printer or serial port into a set of
 * values. Both hand back an optional, which is empty when the text is refused, so no error needs
 * catching here. The cases run from tables, and the serial ones build each expected value by
 * changing a default SerialOptions. They therefore lean on that type's defaults, which a separate
 * test compares with plain numbers through the parser.
 */
#include "files/device_options.h"

#include <gtest/gtest.h>

#include <string_view>

#include "support/bytes.h"

namespace indenter::files {
namespace {

using indenter::testing::bytesOf;

TEST(PrinterOptions, AcceptsBlanksAndBinInAnyCase) {
  struct Case {
    std::string_view text;
    bool accepted;
    bool binary;
  };
  // Spaces around the word are dropped, but a tab is not taken for a blank. The word must be whole
  // and alone: BI, BINX and a trailing comma are all refused.
  const Case cases[] = {
      {"", true, false},       {"   ", true, false}, {"BIN", true, true},    {" bin  ", true, true},
      {"bIn", true, true},     {"X", false, false},  {"BINX", false, false}, {"BIN,", false, false},
      {"\tBIN", false, false}, {"BI", false, false},
  };
  for (const Case& c : cases) {
    auto options = parsePrinterOptions(bytesOf(c.text));
    EXPECT_EQ(options.has_value(), c.accepted) << '"' << c.text << '"';
    // A failed EXPECT does not end the test, so a refused text must not be dereferenced.
    if (options) {
      EXPECT_EQ(options->binary, c.binary) << c.text;
    }
  }
}

TEST(SerialOptions, RefusesWhatThePortCannotTake) {
  // Some of these fail only in combination: 8 data bits are accepted with parity N but not with E,
  // and ASC may be followed neither by BIN nor by a second ASC. RS takes no number, and a number
  // may not be broken by a blank, as in "CD 1 0".
  for (std::string_view bad : {"9600,E,8", "2000", "9600,N,8,1,ASC,BIN", "9600,N,8,1,ASC,ASC", "96x0", "65536",
                               "9600,Q", "9600,N,9", "9600,N,4", "9600,N,8,3", "9600,N,8,1.6", "9600,N,8,1,XY", "96 00",
                               "9600,N,8,1,CD 1 0", "9600,N,8,1,RS5", "9600,NO", "0"}) {
    EXPECT_FALSE(parseSerialOptions(bytesOf(bad)).has_value()) << bad;
  }
}

TEST(SerialOptions, FillsTheDefaults) {
  auto o = parseSerialOptions(bytesOf(""));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->speed, 300);
  EXPECT_EQ(o->parity, 'E');
  EXPECT_EQ(o->dataBits, 7);
  EXPECT_EQ(o->stopBits, 1);
  EXPECT_EQ(o->cdTimeoutMs, 0);
  EXPECT_EQ(o->csTimeoutMs, 1000);
  EXPECT_EQ(o->dsTimeoutMs, 1000);
  // Ten times the DS timeout of 1000, CD being 0. In the table below, CD2000 with DS at 0 gives
  // 20000, and DS9000 would give 90000 but is held at 65535.
  EXPECT_EQ(o->openTimeoutMs, 10000);
  EXPECT_EQ(o->receiveQueueBytes, 512);
  EXPECT_EQ(o->transmitQueueBytes, 512);
  EXPECT_EQ(o->transfer, SerialTransfer::neither);
}

TEST(SerialOptions, ReadsFieldsAndOptions) {
  struct Case {
    std::string_view text;
    SerialOptions expected;
  };
  // Applies a change to a default SerialOptions, so a row names only the values that differ from
  // the defaults.
  auto with = [](auto change) {
    SerialOptions o;
    change(o);
    return o;
  };
  // A field left empty keeps its default. One and a half stop bits are stored as 15, but one and
  // two as 1 and 2; left out, they depend on the other fields: 110 gives 2, and 75 with 5 data
  // bits gives 15. RS also sets the CS timeout to 0 unless CS gives its own.
  const Case cases[] = {
      {"9600,N,8,1", with([](SerialOptions& o) { o.speed = 9600, o.parity = 'N', o.dataBits = 8; })},
      {"110", with([](SerialOptions& o) { o.speed = 110, o.stopBits = 2; })},
      {"75,,5", with([](SerialOptions& o) { o.speed = 75, o.dataBits = 5, o.stopBits = 15; })},
      {"1200,o,7,1.5", with([](SerialOptions& o) { o.speed = 1200, o.parity = 'O', o.stopBits = 15; })},
      {",,,,ASC", with([](SerialOptions& o) { o.transfer = SerialTransfer::ascii; })},
      {" 2400 , m , 7 , 2 , bin ", with([](SerialOptions& o) {
         o.speed = 2400, o.parity = 'M', o.stopBits = 2, o.transfer = SerialTransfer::binary;
       })},
      {",,,,RS", with([](SerialOptions& o) { o.noRts = true, o.csTimeoutMs = 0; })},
      {",,,,RS,CS300", with([](SerialOptions& o) { o.noRts = true, o.csTimeoutMs = 300; })},
      {",,,,CD2000,DS",
       with([](SerialOptions& o) { o.cdTimeoutMs = 2000, o.dsTimeoutMs = 0, o.openTimeoutMs = 20000; })},
      {",,,,DS9000", with([](SerialOptions& o) { o.dsTimeoutMs = 9000, o.openTimeoutMs = 65535; })},
      {",,,,OP", with([](SerialOptions& o) { o.openTimeoutMs = 10000; })},
      {",,,,OP 50,DS0", with([](SerialOptions& o) { o.openTimeoutMs = 50, o.dsTimeoutMs = 0; })},
      {",,,,RB,TB2048", with([](SerialOptions& o) { o.transmitQueueBytes = 2048; })},
      {",,,,LF,PE", with([](SerialOptions& o) { o.lineFeed = true, o.parityErrors = true; })},
      // An empty option field ends the text.
      {",,,,LF,,nonsense", with([](SerialOptions& o) { o.lineFeed = true; })},
  };
  for (const Case& c : cases) {
    auto o = parseSerialOptions(bytesOf(c.text));
    // Ends the whole test at the first refused row, since the comparisons below read through the
    // optional.
    ASSERT_TRUE(o) << c.text;
    const SerialOptions& e = c.expected;
    EXPECT_EQ(o->speed, e.speed) << c.text;
    EXPECT_EQ(o->parity, e.parity) << c.text;
    EXPECT_EQ(o->dataBits, e.dataBits) << c.text;
    EXPECT_EQ(o->stopBits, e.stopBits) << c.text;
    EXPECT_EQ(o->cdTimeoutMs, e.cdTimeoutMs) << c.text;
    EXPECT_EQ(o->csTimeoutMs, e.csTimeoutMs) << c.text;
    EXPECT_EQ(o->dsTimeoutMs, e.dsTimeoutMs) << c.text;
    EXPECT_EQ(o->openTimeoutMs, e.openTimeoutMs) << c.text;
    EXPECT_EQ(o->receiveQueueBytes, e.receiveQueueBytes) << c.text;
    EXPECT_EQ(o->transmitQueueBytes, e.transmitQueueBytes) << c.text;
    EXPECT_EQ(o->noRts, e.noRts) << c.text;
    EXPECT_EQ(o->lineFeed, e.lineFeed) << c.text;
    EXPECT_EQ(o->parityErrors, e.parityErrors) << c.text;
    EXPECT_EQ(o->transfer, e.transfer) << c.text;
  }
}

}  // namespace
}  // namespace indenter::files
