// Reading lines from a DOS driver channel and printing to one.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "support/reading_model.h"

namespace indenter::files {
namespace {

using testing::bytesOf;
using testing::FilesTest;
using testing::raisedBy;

struct LinesCase {
  const char* label;
  std::string contents;
  std::vector<std::string> lines;
};

std::string repeat(std::size_t n, char c = 'x') { return std::string(n, c); }

std::string times(std::size_t n, const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += text;
  return out;
}

std::vector<std::string> plus(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

const LinesCase linesCases[] = {
    {"crLf", "A\r\nB\r\n", {"A", "B"}},
    {"noLastLineEnd", "A\r\nB", {"A", "B"}},
    {"lfInsideADosLine", "A\nB\r\nC\r\n", {"A\nB", "C"}},
    {"crOnly", "A\rB\r", {"A", "B"}},
    {"crCrLf", "A\r\r\nB", {"A", "", "B"}},
    {"crAfterLfIsData", "A\n\rB\r\nC\r\n", {"A\n\rB", "C"}},
    {"ctrlZEndsTheData",
     "A\r\nB\x1a"
     "C\r\nD",
     {"A", "B"}},
    {"ctrlZFirst",
     "\x1a"
     "A",
     {}},
    {"empty", "", {}},
    {"nulBytesDisappear", std::string("A\0B\0\r\n\0", 7), {"AB", ""}},
    {"highBytesPass", "\x80\xfe\xff\x01\t\r\n", {"\x80\xfe\xff\x01\t"}},
    {"crEndsFirstBlockLfStartsSecond", repeat(511) + "\r\nB", {repeat(511), "B"}},
    {"crEndsFirstBlockDataStartsSecond", repeat(511) + "\rB\r\n", {repeat(511), "B"}},
    // A line that starts late in the first block and ends in the second, in each way the
    // second can go on.
    {"lateLineEndsInTheNextBlock", repeat(398) + "\r\n" + repeat(200) + "\r\nB", {repeat(398), repeat(200), "B"}},
    {"lateLineThenCtrlZ", repeat(398) + "\r\n" + repeat(112) + "\x1a" + "C", {repeat(398), repeat(112)}},
    {"lateLineThenLf", repeat(398) + "\r\n" + repeat(112) + "\nD\r\n", {repeat(398), repeat(112) + "\nD"}},
    {"lateLineThenNul",
     repeat(398) + "\r\n" + repeat(112) + std::string("\0D\r\n", 4),
     {repeat(398), repeat(112) + "D"}},
    {"lateLineEndsTheFile", repeat(398) + "\r\n" + repeat(112), {repeat(398), repeat(112)}},
    {"lateLineOfAWholePiece", repeat(255) + "\r\n" + repeat(255) + "x\r\n", {repeat(255), repeat(255) + "x"}},
    {"crEndsTheFile", "A\r", {"A"}},
    {"ctrlZAfterCr", "A\r\x1a\r\n", {"A"}},
    {"line254", repeat(254) + "\r\n", {repeat(254)}},
    {"line255", repeat(255) + "\r\n" + repeat(3), {repeat(255), repeat(3)}},
    {"line256", repeat(256) + "\r\n", {repeat(256)}},
    {"line510", repeat(510) + "\r\n", {repeat(510)}},
    {"line32766", repeat(32766) + "\r\nok", {repeat(32766), "ok"}},
    // Files of the host: a bare LF, and at least as many bare LFs as CR LF pairs in the first
    // 64 KiB, make LF a line end too.
    {"hostText", std::string("one\n\ntwo\0x\nthree", 17), {"one", "", "twox", "three"}},
    {"hostTextEndsWithItsLf", "a\nb\n", {"a", "b"}},
    {"hostTextCtrlZEndsTheData",
     "a\nb\x1a"
     "\nc",
     {"a", "b"}},
    {"hostTextLongLinesAcrossBlocks", times(3, repeat(700) + "\n"), {repeat(700), repeat(700), repeat(700)}},
    {"hostTextLateCrLfIsOneLineEnd", times(40000, "a\n") + "b\r\nc\rd",
     plus(std::vector<std::string>(40000, "a"), {"b", "c", "d"})},
    {"hostTextCrStillEndsALine", "A\rB\nC\r\nD\n", {"A", "B", "C", "D"}},
    {"oneCrLfAmongLfs", "line1\nline2\r\nline3\nline4\n", {"line1", "line2", "line3", "line4"}},
    {"asManyBareLfsAsCrLfs", "a\r\nb\n", {"a", "b"}},
    {"moreCrLfsThanBareLfsKeepTheDosRules", "a\r\nb\nc\r\n", {"a", "b\nc"}},
    // Counted as the bytes stand, past a Ctrl-Z too.
    {"countedPastACtrlZ", "a\nb\r\nc\r\n\x1a\n\n", {"a", "b", "c"}},
    // The LF that evens the count stands in the span's last byte, or just past it.
    {"lfInTheLastByteOfTheSpan", "\r\n" + std::string(65533, '\0') + "\nz", {"", "", "z"}},
    {"lfJustPastTheSpan", "\r\n" + std::string(65534, '\0') + "\nz", {"", "\nz"}},
};

class ReadLines : public FilesTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(ReadLines, GiveTheLinesAndThenTheEnd) {
  const LinesCase& c = GetParam();
  platform.files.addFile("\\IN.TXT", c.contents);
  open("in.txt", 1, mode::input);
  std::vector<std::string> lines;
  // A byte that waits is the end test's answer, which a second test leaves standing.
  auto more = [&] {
    const bool waits = channels.nextByteWaits(1);
    const FileEnd end = channels.endOfFile(1);
    EXPECT_TRUE(!waits || end == FileEnd::notReached) << lines.size();
    EXPECT_EQ(channels.endOfFile(1), end) << lines.size();
    return end == FileEnd::notReached;
  };
  while (more() && lines.size() <= c.lines.size()) lines.push_back(readLine(1));
  EXPECT_EQ(lines, c.lines);
  EXPECT_FALSE(channels.nextByteWaits(1));
  EXPECT_EQ(channels.endOfFile(1), FileEnd::reached);
  EXPECT_EQ(raisedBy([&] { readLine(1); }), 62);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadLines, ::testing::ValuesIn(linesCases),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(FilesTest, ALineOf32767BytesRaises5) {
  platform.files.addFile("\\IN.TXT", repeat(32767) + "\r\n");
  open("in.txt", 1, mode::input);
  EXPECT_EQ(raisedBy([&] { readLine(1); }), 5);
}

TEST_F(FilesTest, AHostTextFileOfManyBlocksReadsLineByLine) {
  std::string contents;
  std::vector<std::string> expected;
  for (int i = 0; contents.size() < 150000; ++i) {
    expected.push_back("line " + std::to_string(i) + repeat(static_cast<std::size_t>(i % 97), '-'));
    contents += expected.back() + "\n";
  }
  platform.files.addFile("\\IN.TXT", contents);
  open("in.txt", 1, mode::input);
  std::vector<std::string> lines;
  while (channels.endOfFile(1) == FileEnd::notReached) lines.push_back(readLine(1));
  EXPECT_EQ(lines, expected);
}

TEST_F(FilesTest, EachOpenDecidesTheTextKindAndADeviceNeverIsAHostTextFile) {
  platform.files.addFile("\\IN.TXT", "a\nb\n");
  open("in.txt", 1, mode::input);
  EXPECT_EQ(readLine(1), "a");
  close({1});
  platform.files.addFile("\\IN.TXT", "a\nb\r\nc\r\n");
  open("in.txt", 1, mode::input);
  EXPECT_EQ(readLine(1), "a\nb");
  close({1});
  platform.files.devices["CON"].input = "a\nb\r";
  open("con", 1, mode::input);
  EXPECT_EQ(readLine(1), "a\nb");
}

TEST_F(FilesTest, AFirstReadThatFailsIsReportedByTheTestThatMadeIt) {
  platform.files.addFile("\\IN.TXT", "a\nb\n");
  open("in.txt", 1, mode::input);
  platform.files.notReady = true;
  EXPECT_EQ(raisedBy([&] { channels.endOfFile(1); }), 71);
  platform.files.notReady = false;
  EXPECT_NE(channels.findChannel(1), nullptr);
  EXPECT_EQ(readLine(1), "a");
}

TEST_F(FilesTest, EndOfFileNeverUsesUpAByte) {
  platform.files.addFile("\\IN.TXT", "A");
  open("in.txt", 1, mode::input);
  EXPECT_EQ(channels.endOfFile(1), FileEnd::notReached);
  EXPECT_EQ(channels.endOfFile(1), FileEnd::notReached);
  EXPECT_EQ(readLine(1), "A");
  EXPECT_EQ(channels.endOfFile(1), FileEnd::reached);
}

TEST_F(FilesTest, SelectingAndTestingChannelsChecksNumberAndMode) {
  platform.files.addFile("\\IN.TXT", "A\r\n");
  open("in.txt", 1, mode::input);
  open("out.txt", 2, mode::output);
  open("ap.txt", 3, mode::append);
  EXPECT_EQ(raisedBy([&] { channels.endOfFile(9); }), 52);
  EXPECT_EQ(raisedBy([&] { channels.endOfFile(0); }), 52);
  EXPECT_EQ(raisedBy([&] { channels.endOfFile(2); }), 54);
  EXPECT_EQ(raisedBy([&] { channels.endOfFile(3); }), 54);
  EXPECT_EQ(raisedBy([&] { channels.selectInputChannel(256); }), 52);
  EXPECT_EQ(raisedBy([&] { channels.selectInputChannel(2); }), 62);
  EXPECT_EQ(raisedBy([&] { channels.selectInputChannel(3); }), 62);
  EXPECT_EQ(raisedBy([&] { channels.selectOutputChannel(1); }), 54);
  EXPECT_EQ(raisedBy([&] { channels.selectOutputChannel(-1); }), 52);
  EXPECT_EQ(console.printTarget(), nullptr);
  channels.selectOutputChannel(2);
  EXPECT_EQ(raisedBy([&] { channels.readLine(line); }), 62);
  EXPECT_EQ(console.printTarget(), nullptr);
  EXPECT_EQ(raisedBy([&] { channels.readLine(line); }), 52);  // nothing selected
}

// Text of random lines: mostly short, one in nine up to 1,200 bytes, with NULs, LFs and tabs
// inside and any of the line ends (LF alone for a host's file); every tenth ends with text
// after a Ctrl-Z.
std::string randomLines(int file, std::size_t size, uint32_t& seed) {
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  const char* const lineEnds[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", "\r\r\n", "\n\r"};
  // Every third file ends its lines with LF alone, as the host writes them.
  const bool hostLines = file % 3 == 2;
  std::string contents;
  while (contents.size() < size) {
    const uint32_t r = next();
    const std::size_t length = r % 9 == 0 ? r / 16 % 1200 : r / 16 % 90;
    for (std::size_t i = 0; i < length; ++i) {
      const uint32_t b = next() % 97;
      contents += b == 0 ? '\0' : b == 1 ? '\n' : b == 2 ? '\t' : static_cast<char>('a' + b % 26);
    }
    contents += hostLines ? "\n" : lineEnds[next() % std::size(lineEnds)];
  }
  if (file % 10 == 9)
    contents +=
        "last\x1a"
        "after";
  return contents;
}

// Every route of the reading (a line whole in the buffer, one whose start runs to the
// buffer's end, one gathered over blocks, one past a piece, the end test answered from the
// buffer) gives the lines that the reading rules, applied a byte at a time, give.
TEST_F(FilesTest, EveryRouteOfTheReadingGivesTheLinesOfThePlainRules) {
  uint32_t seed = 1;
  for (int file = 0; file < 60; ++file) {
    const std::string contents = randomLines(file, 6000, seed);
    const indenter::testing::ModelResult expected =
        indenter::testing::readByTheRules(contents, indenter::testing::isHostTextFile(contents));
    platform.files.addFile("\\IN.TXT", contents);
    open("in.txt", 1, mode::input);
    std::vector<std::string> lines;
    while (channels.endOfFile(1) == FileEnd::notReached && lines.size() <= expected.lines.size())
      lines.push_back(readLine(1));
    EXPECT_EQ(lines, expected.lines) << "file " << file;
    // Past the end, or a Ctrl-Z that waits unread: nothing more to read.
    EXPECT_EQ(raisedBy([&] { readLine(1); }), 62) << "file " << file;
    close({1});
  }
}

// Past the bytes read to decide the text kind, blocks lent by DOS (a line read where it lies,
// joined over two lent blocks, or gathered from one) give the lines that blocks read into the
// buffer give, and those of the plain rules.
TEST_F(FilesTest, LentBlocksGiveTheLinesOfReadBlocks) {
  uint32_t seed = 7;
  for (int file = 0; file < 12; ++file) {
    const std::string contents = randomLines(file, 80000, seed);
    const indenter::testing::ModelResult expected =
        indenter::testing::readByTheRules(contents, indenter::testing::isHostTextFile(contents));
    for (const bool lends : {true, false}) {
      platform.files.lendsReads = lends;
      platform.files.addFile("\\IN.TXT", contents);
      open("in.txt", 1, mode::input);
      std::vector<std::string> lines;
      while (channels.endOfFile(1) == FileEnd::notReached && lines.size() <= expected.lines.size())
        lines.push_back(readLine(1));
      EXPECT_EQ(lines, expected.lines) << "file " << file << (lends ? ", lent" : ", read");
      EXPECT_EQ(raisedBy([&] { readLine(1); }), 62) << "file " << file << (lends ? ", lent" : ", read");
      close({1});
    }
  }
}

class Printing : public FilesTest {
 protected:
  std::string file() { return platform.files.contents("\\OUT.TXT"); }

  // Prints 400 lines of lengths around every place a line meets the block's end to channel 2
  // by the usual print and to channel 3 by `route`, after a host text file is read and not,
  // and expects the two files equal.
  void expectTheSameFileAsThePrint(uint32_t seed, const std::function<void(const std::string&)>& route) {
    for (bool lfLineEnds : {false, true}) {
      if (lfLineEnds) {
        platform.files.addFile("\\IN.TXT", "a\nb\n");
        open("in.txt", 1, mode::input);
        readLine(1);
      }
      platform.files.addFile("\\ONE.TXT", "");
      platform.files.addFile("\\TWO.TXT", "");
      open("one.txt", 2, mode::output);
      open("two.txt", 3, mode::output);
      for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::string text =
            repeat((seed >> 8) % 9 == 0 ? (seed >> 12) % 1100 : (seed >> 12) % 120, static_cast<char>('a' + i % 26));
        print(2, text);
        route(text);
      }
      close({2, 3});
      const std::string one = platform.files.contents("\\ONE.TXT");
      EXPECT_EQ(one, platform.files.contents("\\TWO.TXT")) << (lfLineEnds ? "LF" : "CR LF");
      EXPECT_GT(one.size(), 20000u);
      if (lfLineEnds) close({1});
    }
  }
};

TEST_F(Printing, LinesGoToTheFileWithCrLfAndTheNextPrintToTheScreen) {
  platform.files.addFile("\\OUT.TXT", repeat(2000));
  open("out.txt", 2, mode::output);
  print(2, "  one");
  EXPECT_EQ(console.printTarget(), nullptr);
  console.printLine(name("screen"));
  print(2,
        "\x1a"
        "two");
  close({2});
  EXPECT_EQ(file(), "  one\r\n\x1atwo\r\n");  // the old, longer contents are gone
  EXPECT_EQ(platform.display.trimmedRow(1), "screen");
}

// A second line that ends the first block in each way: its CR LF in the next block, its LF
// alone there, the buffer full before it, a line longer than a block.
TEST_F(Printing, ALineAcrossTheBlockEndIsSplitWhereTheBlockEnds) {
  const std::pair<std::size_t, std::size_t> cases[] = {{300, 210}, {300, 209}, {300, 100},
                                                       {510, 40},  {10, 600},  {0, 511}};
  for (auto [first, second] : cases) {
    platform.files.addFile("\\OUT.TXT", "");
    open("out.txt", 2, mode::output);
    const std::string all = repeat(first) + "\r\n" + repeat(second, 'y') + "\r\n" + "z\r\n";
    print(2, repeat(first));
    print(2, repeat(second, 'y'));
    // A full block waits in the buffer until a byte needs its room.
    const std::size_t written = first + 2 + second + 2;
    EXPECT_EQ(file(), all.substr(0, (written - 1) / 512 * 512)) << first << " then " << second;
    print(2, "z");
    close({2});
    EXPECT_EQ(file(), all) << first << " then " << second;
  }
}

// A printed line goes into the buffer with its line end in one step where both fit, or is
// split at the block's end, both past the row's table as the conversion prints: the file
// holds what printing the item, then the line end, gives in every place a line meets the
// block's end, with CR LF and with LF.
TEST_F(Printing, ALineInOneStepWritesWhatTheItemThenTheLineEndWrite) {
  expectTheSameFileAsThePrint(3, [&](const std::string& text) {
    channels.selectOutputChannel(3);
    console::PrintTarget& target = *console.printTarget();
    target.printItem(bytesOf(text));
    target.printLineEnd();
    target.endStatement();
  });
}

// The print of one line to a channel in one call writes what the channel's selection and
// the console's print of the line write, with CR LF and with LF, wherever a line meets the
// block's end, and refuses the numbers and modes the selection refuses, leaving the console
// without a target either way.
TEST_F(Printing, ALineToAChannelInOneCallIsTheSelectionAndTheConsolesPrint) {
  expectTheSameFileAsThePrint(5, [&](const std::string& text) {
    channels.printLine(3, name(text));
    ASSERT_EQ(console.printTarget(), nullptr);
  });
  platform.files.addFile("\\IN.TXT", "a\r\n");
  open("in.txt", 1, mode::input);
  for (int16_t number : {int16_t{1}, int16_t{0}, int16_t{9}, int16_t{256}}) {
    EXPECT_EQ(raisedBy([&] { channels.printLine(number, name("x")); }), raisedBy([&] { print(number, "x"); }))
        << number;
    EXPECT_EQ(console.printTarget(), nullptr) << number;
  }
  EXPECT_EQ(readLine(1), "a");
}

// The open marks the channels whose printed line goes into the buffer past the row: a DOS
// file in every mode but binary. A DOS device, a binary file and the named devices go through
// their row, so a device gets each line at once and a binary channel refuses it.
TEST_F(Printing, TheOpenMarksTheChannelsWhoseLinesGoIntoTheBufferDirectly) {
  struct Case {
    const char* name;
    uint16_t modeWord;
    bool marked;
  } cases[] = {
      {"out.txt", mode::output, true},  {"out.txt", mode::append, true}, {"out.txt", mode::random, true},
      {"out.txt", mode::binary, false}, {"con", mode::output, false},    {"nul", mode::output, false},
      {"scrn:", mode::output, false},   {"cons:", mode::output, false},
  };
  for (const Case& c : cases) {
    open(c.name, 2, c.modeWord);
    EXPECT_EQ(channels.findChannel(2)->linesIntoBuffer, c.marked) << c.name << " in mode " << c.modeWord;
    close({2});
  }
  open("con", 2, mode::output);
  channels.printLine(2, name("at once"));
  EXPECT_EQ(platform.files.devices["CON"].output, "at once\r\n");
  open("bin.dat", 3, mode::binary);
  EXPECT_EQ(raisedBy([&] { channels.printLine(3, name("x")); }), base::error::badFileMode);
  channels.closeAllChannels();
}

// Once a host text file has been read, a line printed to a file ends with LF alone, on a
// channel open then or opened later, output or append; a device keeps CR LF.
TEST_F(Printing, AfterAHostTextFileIsReadFileLinesEndWithLf) {
  platform.files.addFile("\\IN.TXT", "a\nb\n");
  platform.files.addFile("\\AP.TXT", "old\n");
  platform.files.addFile("\\DOS.TXT", "x\r\n");
  open("dos.txt", 5, mode::input);
  open("out.txt", 2, mode::output);
  open("con", 4, mode::output);
  EXPECT_EQ(readLine(5), "x");
  print(2, "before");
  open("in.txt", 1, mode::input);
  print(2, "still before");
  EXPECT_EQ(readLine(1), "a");
  print(2, "one");
  print(4, "device");
  open("ap.txt", 3, mode::append);
  print(3, "new");
  close({2, 3, 4});
  EXPECT_EQ(file(), "before\r\nstill before\r\none\n");
  EXPECT_EQ(platform.files.contents("\\AP.TXT"), "old\nnew\n");
  EXPECT_EQ(platform.files.devices["CON"].output, "device\r\n");
}

// The ways a line meets the block end, with an LF for its end: one byte of room left for
// the LF, none, the line split, a line longer than a block.
TEST_F(Printing, AnLfLineEndAcrossTheBlockEnd) {
  platform.files.addFile("\\IN.TXT", "a\n");
  open("in.txt", 1, mode::input);
  readLine(1);
  const std::pair<std::size_t, std::size_t> cases[] = {{509, 1}, {510, 0}, {510, 1}, {300, 250}, {10, 600}};
  for (auto [first, second] : cases) {
    platform.files.addFile("\\OUT.TXT", "");
    open("out.txt", 2, mode::output);
    print(2, repeat(first));
    print(2, repeat(second, 'y'));
    print(2, "z");
    close({2});
    EXPECT_EQ(file(), repeat(first) + "\n" + repeat(second, 'y') + "\nz\n") << first << " then " << second;
  }
}

TEST_F(Printing, BytesReachTheFileInBlocksOf512) {
  open("out.txt", 2, mode::output);
  print(2, repeat(300));
  EXPECT_EQ(file(), "");
  print(2, repeat(300, 'y'));
  EXPECT_EQ(file(), repeat(300) + "\r\n" + repeat(210, 'y'));
  close({2});
  EXPECT_EQ(file(), repeat(300) + "\r\n" + repeat(300, 'y') + "\r\n");
}

TEST_F(Printing, AFileChannelTakesEveryItemWithoutALineBreakAndCountsColumns) {
  open("out.txt", 2, mode::output);
  channels.selectOutputChannel(2);
  console.printText(name(repeat(200)));
  console.printText(name(repeat(200, 'y')));
  EXPECT_EQ(channels.findChannel(2)->column, 144);  // 400 printable bytes, counted in 8 bits
  console.printLine(name("a\rbc"));
  EXPECT_EQ(channels.findChannel(2)->column, 0);
  close({2});
  EXPECT_EQ(file(), repeat(200) + repeat(200, 'y') + "a\rbc\r\n");
}

TEST_F(Printing, AFullDiskGives61AndReleasesTheChannel) {
  platform.files.room = 100;
  open("out.txt", 2, mode::output);
  EXPECT_EQ(raisedBy([&] { print(2, repeat(600)); }), 61);
  EXPECT_EQ(channels.findChannel(2), nullptr);
  EXPECT_EQ(platform.files.openHandleCount(), 0u);
  EXPECT_EQ(console.printTarget(), nullptr);
}

// Lines put in the room DOS keeps for a file's next write give the file, and the full disk
// at the same line with the same prefix on the disk, that lines put in the channel's buffer
// give: short lines, lines across the block's end and lines longer than a block, written
// and then appended to.
TEST_F(Printing, LinesPutInTheWriteRoomGiveWhatTheBufferGives) {
  struct Run {
    std::string contents;
    base::RuntimeError error = 0;
    int printed = 0;
    bool operator==(const Run&) const = default;
  };
  auto run = [&](bool rooms, const std::string& name, std::optional<std::size_t> room) {
    platform.files.keepsRooms = rooms;
    platform.files.room = room;
    Run r;
    uint32_t seed = 3;
    for (const uint16_t modeWord : {mode::output, mode::append}) {
      open(name, 2, modeWord);
      for (int n = 0; n < 300 && r.error == 0; ++n, ++r.printed) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = (seed >> 8) % 9 == 0 ? (seed >> 12) % 1400 : (seed >> 12) % 90;
        r.error = raisedBy([&] { print(2, repeat(length, static_cast<char>('a' + n % 26))); });
      }
      if (r.error != 0) break;
      close({2});
    }
    r.contents = platform.files.contents("\\" + name);
    return r;
  };
  int file = 0;
  for (const std::optional<std::size_t> room :
       {std::optional<std::size_t>{}, std::optional<std::size_t>{20000}, std::optional<std::size_t>{60001}}) {
    ++file;
    const Run inRooms = run(true, "ROOMS" + std::to_string(file) + ".TXT", room);
    const Run inBuffer = run(false, "BUFFER" + std::to_string(file) + ".TXT", room);
    EXPECT_TRUE(inRooms == inBuffer) << "room " << (room ? *room : 0) << ": " << inRooms.printed << " lines, error "
                                     << inRooms.error << " against " << inBuffer.printed << ", " << inBuffer.error;
    EXPECT_EQ(inRooms.error, room ? 61 : 0);
  }
}

TEST_F(Printing, ADeviceGetsEachStatementAtOnceWithoutCtrlZ) {
  open("con", 2, mode::output);
  print(2,
        "a\x1a"
        "b");
  EXPECT_EQ(platform.files.devices["CON"].output, "ab\r\n");
  close({2});
}

TEST_F(Printing, AppendWritesAfterTheTextUpToItsCtrlZ) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"", "new\r\n"},
      {"old\r\n", "old\r\nnew\r\n"},
      {"old\r\n\x1a", "old\r\nnew\r\n"},
      {"old\x1a tail", "oldnew\r\n"},
      {"\x1a" + repeat(200), "\x1a" + repeat(200) + "new\r\n"},  // only the last 128 bytes are searched
  };
  for (const Case& c : cases) {
    platform.files.addFile("\\OUT.TXT", c.before);
    open("out.txt", 2, mode::append);
    print(2, "new");
    close({2});
    EXPECT_EQ(file(), c.after) << c.before;
  }
}

// A DOS position ends at 4 GiB - 1. Append finds its writing position from the file's
// length, so a longer file refuses it with "Bad record number" and nothing stays open; the
// close's move to the end uses no position, so a file past 4 GiB closes as any other, also
// when it is kept unwritten.
TEST_F(Printing, PositionsPast4GiBFailOnlyWhereARuleUsesThem) {
  constexpr uint64_t gib4 = uint64_t{1} << 32;
  struct Case {
    uint64_t zeros;
    std::string before, after;
    base::RuntimeError error;
  } cases[] = {
      {3 * (gib4 / 4), "old\x1a tail", "oldnew\r\n", 0},  // searched beyond 2 GiB
      {gib4 - 6, "old\r\n", "old\r\nnew\r\n", 0},         // 4 GiB - 1 long: appended past it
      {gib4 - 5, "old\r\n", "old\r\n", base::error::badRecordNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zeros);
    platform.files.addSparseFile("\\OUT.TXT", c.zeros, c.before);
    base::RuntimeError error = raisedBy([&] {
      open("out.txt", 2, mode::append);
      print(2, "new");
      close({2});
    });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(platform.files.contents("\\OUT.TXT"), c.after);
    EXPECT_EQ(platform.files.sizeOf("\\OUT.TXT"), c.zeros + c.after.size());
    EXPECT_EQ(channels.findChannel(2), nullptr);
    EXPECT_EQ(platform.files.openHandleCount(), 0u);
  }

  platform.files.addSparseFile("\\BIG.OUT", 5 * gib4, "last\r\n");
  open("big.out", 1, mode::output);
  EXPECT_EQ(raisedBy([&] { channels.closeChannels(std::array<int16_t, 1>{1}, Unwritten::kept); }), 0);
  EXPECT_EQ(platform.files.sizeOf("\\BIG.OUT"), 5 * gib4 + 6);
  EXPECT_EQ(platform.files.openHandleCount(), 0u);
}

}  // namespace
}  // namespace indenter::files
