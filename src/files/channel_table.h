#pragma once

// The numbered channels over DOS files and devices, and the operations on them: open, close,
// the end test, line reading and the choice of a channel for one statement.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "console/console.h"
#include "files/channel.h"
#include "files/channel_records.h"
#include "files/device_services.h"
#include "files/device_table.h"
#include "files/echo_printer_channel.h"
#include "files/print_to_channel.h"
#include "platform/platform.h"
#include "values/string_store.h"
#include "values/string_value.h"

namespace indenter::files {

// What a close does to a file its output channel has written nothing to: empties it, as DOS
// does with a file opened for output; leaves it as it was; or, at an end by an error, a break or
// a signal, removes it when the channel's open made it (nothing is left behind) and leaves any
// other as it was.
enum class Unwritten : uint8_t { emptied, kept, removedIfMade };

class ChannelTable {
 public:
  // poolBytes: the run time's memory pool for channel records, buffers and paths; an open that
  // finds no room there raises "Out of memory" (7).
  ChannelTable(platform::FileSystem& fileSystem, console::Console& console, values::StringStore& store,
               platform::Version dosVersion, uint32_t poolBytes = 65536);
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // What the keyboard and serial devices reach; `eventCheck` runs between the slices of every
  // device wait and may end the program.
  void attachDevices(platform::Keyboard& keyboard, platform::SerialPorts& serialPorts,
                     std::function<void()> eventCheck);

  // Raises "Bad file name or number" (52), "File already open" (55), "Illegal function call" (5) (a
  // record length below 1), "Bad file name" (64), "Device unavailable" (68), "Bad file mode" (54),
  // "Advanced feature unavailable" (73), "Out of memory" (7), the open errors of the DOS error map,
  // and "Device timeout" (24) when a serial port's lines do not come. The errors of a channel's
  // transfers, end tests and close tell the name it was opened by, as do those of its open.
  void openChannel(const values::StringValue& name, int16_t number, int16_t recordLength, uint16_t modeWord);
  // The numbers in the order the caller writes them; none closes every channel. A close that
  // fails (a write error, "Device timeout" (24) for a serial port that does not drain) frees the
  // number first.
  void closeChannels(std::span<const int16_t> numbers, Unwritten unwritten = Unwritten::emptied);
  // Every channel, each through its own close, then the echo printer; the pending output is
  // written out.
  void closeAllChannels(Unwritten unwritten = Unwritten::emptied);
  Channel* findChannel(int16_t number) const { return records_.find(number); }
  // Whether the open of this number made its file; false when no channel bears it.
  bool madeByItsOpen(int16_t number) const {
    const Channel* channel = records_.find(number);
    return channel != nullptr && channel->made;
  }
  // Raises "File already open" (55) when a channel holds exactly this full DOS path.
  void ensureNotOpen(const std::string& path) const { records_.ensureNotOpen(path); }

  // Whether more data can be read. Raises "Bad file name or number" (52), "Bad file mode" (54)
  // (output or append); "Illegal function call" (5) for the keyboard; "Device I/O error" (57) and
  // "Communication-buffer overflow" (69) for a serial port's line conditions.
  FileEnd endOfFile(int16_t number) {
    if (nextByteWaits(number)) return FileEnd::notReached;
    return endOfFileThroughRow(number);
  }
  // The test of nearly every line: the next byte waits in the channel's buffer, and endOfFile
  // answers "not reached" at once, raising nothing, until the channel is used again.
  bool nextByteWaits(int16_t number) const {
    const Channel* channel = records_.find(number);
    return channel != nullptr && channel->mode == mode::input && byteWaits(*channel);
  }
  // Chooses the channel for the next readLine. Raises "Bad file name or number" (52), "Input past
  // end of file" (62) (output or append), "Bad file mode" (54) (binary).
  void selectInputChannel(int16_t number) {
    Channel* channel = records_.find(number);
    if (channel == nullptr || channel->mode != mode::input) checkForInput(channel);
    records_.choose(channel);
  }
  // The next line of the chosen channel into the variable. Raises "Bad file name or number" (52)
  // (none chosen), "Input past end of file" (62) (a channel for output, or the data has ended),
  // "Illegal function call" (5) for a line past 32,766 bytes, "Out of string space" (14), "String
  // formula too complex" (16); "Device I/O error" (57) and "Communication-buffer overflow" (69) for
  // a serial port.
  void readLine(values::VariableId target);
  // Makes the channel the console's print target for one statement. Raises "Bad file name or
  // number" (52), "Bad file mode" (54) (input).
  void selectOutputChannel(int16_t number) {
    Channel* channel = records_.find(number);
    if (channel == nullptr || channel->mode == mode::input) refuseForOutput(channel);
    records_.choose(channel);
    console_.setPrintTarget(&printTarget_);
  }
  // A print statement of one value and its line end to the channel: what selectOutputChannel
  // and then the console's printLine do, without handing the channel to the console and back.
  // Raises what they raise.
  void printLine(int16_t number, const values::StringValue& text) {
    Channel* channel = records_.find(number);
    if (channel == nullptr || channel->mode == mode::input) refuseForOutput(channel);
    records_.choose(channel);
    printTarget_.printLine(store_.bytes(text));
    store_.release(text);
  }

 private:
  void openNamedChannel(const values::StringValue& name, int16_t number, int16_t recordLength, uint16_t modeWord);
  FileEnd endOfFileThroughRow(int16_t number);
  void closeChannel(Channel& channel, Unwritten unwritten);
  // No channel is chosen any more, and printing goes to the console again.
  void clearCurrentChannel() {
    records_.choose(nullptr);
    if (console_.printTarget() == &printTarget_) console_.setPrintTarget(nullptr);
  }
  // Raises "Bad file name or number" (52) when no channel bears the number.
  Channel& channelFor(int16_t number);
  // Raises "Bad file name or number" (52) for no channel, "Input past end of file" (62) for one for
  // output or append, "Bad file mode" (54) for a binary one; returns for any other.
  static void checkForInput(const Channel* channel);
  // Raises "Bad file name or number" (52) for no channel, else "Bad file mode" (54).
  [[noreturn]] static void refuseForOutput(const Channel* channel);

  platform::FileSystem& fs_;
  console::Console& console_;
  values::StringStore& store_;
  platform::Version version_;
  ChannelRecords records_;
  DeviceServices services_;
  DeviceTable rows_;
  EchoPrinterChannel echoPrinter_;
  PrintToChannel printTarget_;
};

}  // namespace indenter::files
