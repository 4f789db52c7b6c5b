// Opening and closing channels, and the DOS error map of the open.

#include <gtest/gtest.h>

#include "files_fixture.h"

namespace indenter::files {
namespace {

using testing::FilesTest;
using testing::raisedBy;

constexpr uint16_t input = mode::input;
constexpr uint16_t output = mode::output;
constexpr uint16_t append = mode::append;
constexpr uint16_t random = mode::random;
constexpr uint16_t binary = mode::binary;

class OpenChannel : public FilesTest {
 protected:
  // The names used in the tests are relative and resolve to these files in the root. The set of
  // held files is keyed by the full path, drive included.
  OpenChannel() {
    platform.files.addFile("\\IN.TXT", "text\r\n");
    platform.files.addFile("\\RO.TXT", "locked", platform::attribute::readOnly);
    platform.files.addFile("\\HELD.TXT", "theirs");
    platform.files.heldByOtherProgram.insert("C:\\HELD.TXT");
  }
};

// recordLength is -1 where the case is not about the length; 0 and -2 are themselves refused with
// 5.
struct OpenErrorCase {
  const char* name;
  int16_t number;
  uint16_t modeWord;
  int16_t recordLength;
  base::RuntimeError error;
};

// Where a case breaks two rules, its number shows which check comes first. A device that exists
// but cannot work in the mode gives 54, while LPT4: and COM3: are taken as file names and are
// simply not found. A missing file gives 53, but a missing directory on its path gives 76.
const OpenErrorCase openErrorCases[] = {
    {"", 1, output, -1, 52},
    {"a.txt", 0, output, -1, 52},
    {"a.txt", 256, output, -1, 52},
    {"a\x01b.txt", 0, output, -1, 64},  // the name's error comes before the number's
    {"*.txt", 1, output, -1, 64},
    {"a?.txt", 1, input, -1, 64},
    {"con:", 1, input, -1, 53},  // no device's name: a file of that name
    {"KYBD:", 1, output, -1, 54},
    {"kybd:", 1, random, -1, 54},
    {"SCRN:", 1, input, -1, 54},
    {"CONS:", 1, random, -1, 54},
    {"LPT1:", 1, input, -1, 54},
    {"LPT1:X", 1, input, -1, 54},  // the mode is refused before the options are read
    {"LPT1:X", 1, output, -1, 64},
    {"LPT4:", 1, input, -1, 53},
    {"COM3:", 1, input, -1, 53},
    {"COM1:9600,E,8", 1, input, -1, 64},
    {"COM1:2000", 1, input, -1, 64},
    {"COM1:9600,N,8,1,ASC,BIN", 1, input, -1, 64},
    {"COM1:", 1, binary, -1, 54},
    {"PIPE:", 1, output, -1, 68},
    {"pipe:rm -rf x", 1, input, -1, 68},
    {"a.txt", 1, output, 0, 5},
    {"a.txt", 1, output, -2, 5},
    {"missing.txt", 1, input, -1, 53},
    {"\\nodir\\a.txt", 1, input, -1, 76},
    {"\\nodir\\a.txt", 1, output, -1, 76},
    {"ro.txt", 1, output, -1, 75},
    {"ro.txt", 1, append, -1, 75},
    {"held.txt", 1, output, -1, 70},
    {"held.txt", 1, input, -1, 70},
    {"in.txt", 1, append | 0x0200, -1, 75},  // append with write access alone
    {"d:x.txt", 1, output, -1, 68},
};

class OpenErrors : public OpenChannel, public ::testing::WithParamInterface<OpenErrorCase> {};

TEST_P(OpenErrors, RaiseTheirErrorAndOpenNothing) {
  const OpenErrorCase& c = GetParam();
  EXPECT_EQ(openError(c.name, c.number, c.modeWord, c.recordLength), c.error);
  EXPECT_EQ(channels.findChannel(1), nullptr);
  // Covers the cases whose number is not 1, for which the lookup above proves little: a handle
  // left open by the refused call would be counted here.
  EXPECT_EQ(platform.files.openHandleCount(), 0u);
  EXPECT_EQ(platform.files.contents("\\RO.TXT"), "locked");
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenErrors, ::testing::ValuesIn(openErrorCases));

TEST_F(OpenChannel, OpenNumbersAndHeldFilesAreRefused) {
  open("in.txt", 1, input);
  // The number is in use, so the name does not matter.
  EXPECT_EQ(openError("other.txt", 1, output), 55);
  EXPECT_EQ(openError("in.txt", 2, output), 55);
  // The same file under another spelling: the comparison works on the resolved path, not on the
  // text given.
  EXPECT_EQ(openError("\\IN.TXT", 2, append), 55);
  open("in.txt", 2, input);  // one file may be read on several numbers
  // Each number keeps its own position, so both read the first line.
  EXPECT_EQ(readLine(2), "text");
  EXPECT_EQ(readLine(1), "text");
}

TEST_F(OpenChannel, OutputEmptiesAnExistingFileAndCreatesAMissingOne) {
  open("in.txt", 1, output);
  open("new.txt", 2, output);
  // The missing file is there as soon as it is opened, while the existing one keeps its text until
  // something is flushed.
  EXPECT_TRUE(platform.files.exists("\\NEW.TXT"));
  EXPECT_EQ(platform.files.contents("\\IN.TXT"), "text\r\n");  // emptied at the first flush
  close({1, 2});
  EXPECT_EQ(platform.files.contents("\\IN.TXT"), "");
  EXPECT_EQ(platform.files.contents("\\NEW.TXT"), "");
  EXPECT_EQ(channels.findChannel(1), nullptr);
  EXPECT_EQ(platform.files.openHandleCount(), 0u);
}

TEST_F(OpenChannel, AKeepingCloseLeavesAnUnwrittenFileAsItWasAndTellsWhatTheOpenMade) {
  open("in.txt", 1, output);
  open("new.txt", 2, output);
  // Asked while the channels are open. Only number 2 created its file; number 3 is not open at all
  // and answers false instead of raising.
  EXPECT_FALSE(channels.madeByItsOpen(1));
  EXPECT_TRUE(channels.madeByItsOpen(2));
  EXPECT_FALSE(channels.madeByItsOpen(3));
  const int16_t both[] = {1, 2};
  channels.closeChannels(both, Unwritten::kept);
  // The plain close of the same two channels would have emptied this file.
  EXPECT_EQ(platform.files.contents("\\IN.TXT"), "text\r\n");
  EXPECT_TRUE(platform.files.exists("\\NEW.TXT"));
  // What was printed is written, cut to the new text, whatever the close.
  open("in.txt", 1, output);
  // The new text is 5 bytes and the old one 6, so without the cut one old byte would remain at the
  // end.
  print(1, "new");
  channels.closeAllChannels(Unwritten::kept);
  EXPECT_EQ(platform.files.contents("\\IN.TXT"), "new\r\n");
}

// At an end by an error, a break or a signal, a file that the open made and that nothing reached
// goes; one that was there, or one that was written, stays.
TEST_F(OpenChannel, AnUndoingCloseRemovesOnlyAnUnwrittenFileItsOpenMade) {
  open("in.txt", 1, output);
  open("new.txt", 2, output);
  open("kept.txt", 3, output);
  print(3, "kept");
  // Three channels, three results: number 1 found its file there, number 2 made one and wrote
  // nothing, and number 3 made one and printed to it.
  channels.closeAllChannels(Unwritten::removedIfMade);
  EXPECT_EQ(platform.files.contents("\\IN.TXT"), "text\r\n");
  EXPECT_FALSE(platform.files.exists("\\NEW.TXT"));
  EXPECT_EQ(platform.files.contents("\\KEPT.TXT"), "kept\r\n");
  EXPECT_EQ(platform.files.openHandleCount(), 0u);
}

TEST_F(OpenChannel, TooManyHandlesGive67ForOutputAnd53ForInput) {
  // The first open uses up the only handle, so the later opens have none to take.
  platform.files.handleLimit = 1;
  open("in.txt", 1, input);
  EXPECT_EQ(openError("new.txt", 2, output), 67);
  // Still 55: the clash with the file open on number 1 is found before a handle is asked for.
  EXPECT_EQ(openError("in.txt", 2, output), 55);
  // Reading the same file twice is allowed, so this open gets as far as the missing handle and
  // reports the file as not found.
  EXPECT_EQ(openError("in.txt", 3, input), 53);
}

TEST_F(OpenChannel, AdvancedModeBitsNeedDos3) {
  // A second table over the same files, told a version below 3. It refuses either bit with 73 but
  // opens the same file once the bit is left out.
  ChannelTable old(platform.files, console, store, {2, 10});
  EXPECT_EQ(raisedBy([&] { old.openChannel(name("in.txt"), 1, -1, input | 0x0100); }), 73);
  EXPECT_EQ(raisedBy([&] { old.openChannel(name("in.txt"), 1, -1, input | 0x1000); }), 73);
  old.openChannel(name("in.txt"), 1, -1, input);
  // Gives the handle back before the fixture's own table opens the file with the bit that was
  // refused here.
  old.closeAllChannels();
  open("in.txt", 1, input | 0x0100);
  EXPECT_EQ(readLine(1), "text");
}

TEST_F(OpenChannel, AWriteProtectedDiskGives70AndResetsTheDisk) {
  platform.files.writeProtected = true;
  EXPECT_EQ(openError("new.txt", 1, output), 70);
  EXPECT_EQ(platform.files.diskResets, 1);
}

TEST_F(OpenChannel, ClosingUnknownNumbersDoesNothingAndNoNumbersClosesAll) {
  open("a.txt", 3, output);
  open("b.txt", 200, output);
  print(3, "three");
  print(200, "two hundred");
  // A list holding only unknown numbers must not be treated as an empty one, since an empty list
  // closes every channel.
  close({7, 8});
  ASSERT_NE(channels.findChannel(3), nullptr);
  channels.closeChannels({});
  EXPECT_EQ(channels.findChannel(3), nullptr);
  EXPECT_EQ(channels.findChannel(200), nullptr);
  // The text is looked at after the close, which writes out whatever is still buffered.
  EXPECT_EQ(platform.files.contents("\\A.TXT"), "three\r\n");
  EXPECT_EQ(platform.files.contents("\\B.TXT"), "two hundred\r\n");
}

TEST_F(OpenChannel, ChannelRecordsComeFromTheMemoryPool) {
  class SmallPool : public FilesTest {
   public:
    // A pool of this size has room for one file's channel but not for a second, which raises 7.
    SmallPool() : FilesTest(700) {}
    // TestBody is pure virtual in the test library, so a fixture used as a plain object has to
    // define it.
    void TestBody() override {}
  } small;
  small.open("a.txt", 1, output);
  EXPECT_EQ(small.openError("b.txt", 2, output), 7);
  EXPECT_EQ(small.platform.files.openHandleCount(), 1u);  // the refused open gave its handle back
  small.close({1});
  small.open("b.txt", 2, output);
  small.close({2});
  // A device's buffer shrinks to one byte after the take; the close gives back what was taken.
  for (int round = 0; round < 20; ++round) {
    // Had each close given back only the shrunken size, twenty rounds would eat into the pool and
    // the open after the loop would fail.
    small.open("nul", 3, output);
    small.close({3});
  }
  small.open("a.txt", 1, output);
}

TEST_F(OpenChannel, TheConsoleDeviceIsReadRawOneByteAtATime) {
  // The first line ends at a bare return, the second at a return and line feed, and the third at
  // the end of the input. The line feed must not show up as an empty line of its own.
  platform.files.devices["CON"].input = "ab\rcd\r\nx";
  open("con", 1, input);
  const Channel* channel = channels.findChannel(1);
  // Stops the test here on a null channel, because the next lines read through the pointer.
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->recordLength, 1);
  EXPECT_NE(channel->flags & channelFlag::characterDevice, 0);
  EXPECT_NE(channel->flags & channelFlag::consoleInput, 0);
  EXPECT_EQ(readLine(1), "ab");
  EXPECT_EQ(readLine(1), "cd");
  EXPECT_EQ(readLine(1), "x");
  EXPECT_EQ(channels.endOfFile(1), FileEnd::reached);
}

TEST_F(OpenChannel, NulIsAtItsEndAtOnceAndSwallowsOutput) {
  open("nul", 1, input);
  EXPECT_EQ(channels.endOfFile(1), FileEnd::reached);
  open("Nul.", 2, output);  // an empty extension is none
  print(2, "gone");
  // Number 2 has to be free again before it is opened for nul.txt below.
  close({1, 2});
  EXPECT_FALSE(platform.files.exists("\\NUL"));
  // With an extension it is a file.
  open("nul.txt", 2, output);
  print(2, "kept");
  close({2});
  EXPECT_EQ(platform.files.contents("\\NUL.TXT"), "kept\r\n");
}

}  // namespace
}  // namespace indenter::files
