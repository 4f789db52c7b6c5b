#pragma once

// Numbered channels over DOS files and devices, sequential text reading and writing,
// deletion by pattern and the directory listing.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/platform.h"
#include "values/string_value.h"

namespace indenter::files {

namespace mode {
inline constexpr uint8_t input = 1;
inline constexpr uint8_t output = 2;
inline constexpr uint8_t random = 4;
inline constexpr uint8_t append = 8;
inline constexpr uint8_t binary = 32;
}  // namespace mode

// The end test as a program sees it: -1 true, 0 false.
enum class FileEnd : int16_t { notReached = 0, reached = -1 };

namespace channelFlag {
inline constexpr uint8_t consoleInput = 1;
inline constexpr uint8_t consoleOutput = 2;
inline constexpr uint8_t moreData = 4;
inline constexpr uint8_t binaryTransfer = 32;
inline constexpr uint8_t truncatePending = 64;
inline constexpr uint8_t characterDevice = 128;
}  // namespace channelFlag

struct Channel {
  uint8_t mode = 0;
  platform::Handle handle = 0;
  int8_t device = 0;
  uint8_t width = 255;
  uint8_t flags = 0;
  uint16_t recordLength = 0;
  uint32_t transferCount = 0;
  uint16_t fillCount = 0;
  uint16_t bufferIndex = 0;
  uint8_t column = 0;
  std::vector<uint8_t> buffer;
  std::string path;
  uint8_t owner = 0;
  // How an input file's lines end, decided at its first read: with `hostText` set an LF
  // ends a line as CR LF does. The bytes read to decide wait in `heldAhead` until the
  // reading reaches them.
  bool textKindDecided = false;
  bool hostText = false;
  std::vector<uint8_t> heldAhead;
  std::size_t heldIndex = 0;
  // What PRINT ends a line with: the first `lineEndLength` bytes. Both are always stored, so
  // that a line and its end go into the buffer without a test of which end it is.
  std::array<uint8_t, 2> lineEnd = {0x0D, 0x0A};
  uint8_t lineEndLength = 2;
  // The open made the file: there was none of its name.
  bool made = false;
};

// What a close does to a file its output channel has written nothing to: empties it, as DOS
// does with a file opened for output; or leaves it as it was.
enum class Unwritten : uint8_t { emptied, kept };

// Whether a delete removes the files it finds, or only checks them as it would before removing.
enum class Removal : uint8_t { removed, checked };

// The next byte lies in the buffer and is data: not the Ctrl-Z that ends a file's text.
inline bool byteWaits(const Channel& channel) {
  if ((channel.flags & channelFlag::moreData) == 0 || channel.bufferIndex >= channel.fillCount) return false;
  return channel.buffer[channel.bufferIndex] != 0x1A ||
         (channel.flags & (channelFlag::characterDevice | channelFlag::binaryTransfer)) != 0;
}

// The open channels by number, and the one chosen for the statement under way. The tests of
// every line look a channel up here without a call; the channel table keeps them with their pool.
struct OpenChannels {
  std::array<std::unique_ptr<Channel>, 256> byNumber;
  Channel* current = nullptr;

  Channel* find(int16_t number) const {
    return number < 1 || number > 255 ? nullptr : byNumber[static_cast<std::size_t>(number)].get();
  }
};

class ChannelTable;
struct Devices;
class EchoPrinterChannel;

class Files {
 public:
  // poolBytes: the run time's memory pool for channel records, buffers and paths; an
  // open that finds no room there raises 7.
  Files(platform::FileSystem& fileSystem, console::Console& console, values::StringStore& store,
        platform::Version dosVersion, uint32_t poolBytes = 65536);
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Standard input, for endOfFile of number 0; without it number 0 raises 52.
  void attachStandardHandles(platform::StandardHandles& handles);
  // What the keyboard and serial devices reach; `eventCheck` runs between the slices of
  // every device wait and may end the program.
  void attachDevices(platform::Keyboard& keyboard, platform::SerialPorts& serialPorts,
                     std::function<void()> eventCheck);

  // Raises 52, 55, 5, 64, 68, 54, 73, 7, the open errors of the DOS error map, and 24 when
  // a serial port's lines do not come. The errors of a channel's transfers, end tests and close
  // tell the name it was opened by, as do those of its open.
  void openChannel(const values::StringValue& name, int16_t number, int16_t recordLength, uint16_t modeWord);
  // The numbers in the order the caller writes them; none closes every channel. A close
  // that fails (a write error, 24 for a serial port that does not drain) frees the number first.
  void closeChannels(std::span<const int16_t> numbers, Unwritten unwritten = Unwritten::emptied);
  // Every channel, each through its own close, then the echo printer; the pending output
  // is written out.
  void closeAllChannels(Unwritten unwritten = Unwritten::emptied);
  Channel* findChannel(int16_t number);
  // Whether the open of this number made its file; false when no channel bears it.
  bool madeByItsOpen(int16_t number) const {
    const Channel* channel = open_.find(number);
    return channel != nullptr && channel->made;
  }
  // Raises 55 when a DOS channel holds exactly this path.
  void ensureNotOpen(const std::string& path);

  // Whether more data can be read. Raises 52, 54; 5 for the keyboard; 57 and 69 for a
  // serial port's line conditions.
  FileEnd endOfFile(int16_t number) {
    // The test of nearly every line: a file's next byte waits in its buffer.
    if (const Channel* channel = open_.find(number);
        channel != nullptr && channel->device == 0 && channel->mode == mode::input && byteWaits(*channel))
      return FileEnd::notReached;
    return endOfFileInFull(number);
  }
  // Raises 52, 62 (output or append), 54 (binary).
  void selectInputChannel(int16_t number) {
    if (Channel* channel = open_.find(number); channel != nullptr && channel->mode == mode::input) {
      open_.current = channel;
      return;
    }
    selectInputInFull(number);
  }
  // The next line of the selected channel into the variable. Raises 62, 5, 14, 16; 57 and
  // 69 for a serial port.
  void readLine(values::VariableId target);
  // Installs the channel as the console's print target for one statement. Raises 52, 54 (input).
  void selectOutputChannel(int16_t number) {
    if (Channel* channel = open_.find(number); channel != nullptr && channel->mode != mode::input) {
      open_.current = channel;
      console_.setPrintTarget(printTargetAsConsoleSees_);
      return;
    }
    selectOutputInFull(number);
  }

  // Raises 64, 68, 53, 55, 75, also when the files are only checked; the errors tell the name.
  void deleteFiles(const values::StringValue& name, Removal removal = Removal::removed);
  // Raises 64, 68, 53.
  void listDirectory(const values::StringValue& pattern);

 private:
  class PrintToChannel;

  void openNamedChannel(const values::StringValue& name, int16_t number, int16_t recordLength, uint16_t modeWord);
  void deleteNamedFiles(const values::StringValue& name, Removal removal);
  FileEnd endOfFileInFull(int16_t number);
  void selectInputInFull(int16_t number);
  void selectOutputInFull(int16_t number);
  // A line that is not whole in the buffer: from a plain start that runs to the buffer's
  // end, found already, or (none) through the channel's row.
  void gatherLine(Channel& channel, values::VariableId target, std::span<const uint8_t> plainStart);
  void closeChannel(Channel& channel, Unwritten unwritten);
  void clearCurrentChannel();
  Channel& channelFor(int16_t number);

  platform::FileSystem& fs_;
  console::Console& console_;
  values::StringStore& store_;
  platform::Version version_;
  platform::StandardHandles* handles_ = nullptr;
  OpenChannels open_;
  std::unique_ptr<ChannelTable> table_;
  std::unique_ptr<Devices> devices_;
  std::unique_ptr<EchoPrinterChannel> echoPrinter_;
  std::unique_ptr<PrintToChannel> printTarget_;
  // The same target as the console holds it, for the inline choice of an output channel.
  console::PrintTarget* printTargetAsConsoleSees_ = nullptr;
  platform::FindBuffer findBuffer_;
  // The name each number was last opened by, for the errors of its channel; it outlives a
  // channel that a failed write releases.
  std::array<std::string, 256> givenNames_;
};

}  // namespace indenter::files
