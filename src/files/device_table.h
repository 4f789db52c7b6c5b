#pragma once

// What the rows of the device table share: the channel records and their pool, the open
// request, the operations of one DeviceCode and the services a row reaches. Private to
// src/files.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "console/screen.h"
#include "files/channels.h"
#include "platform/platform.h"

namespace indenter::files {

class LineGatherer;

inline constexpr platform::Handle noHandle = 0xFFFF;

// Runs `body`, which works on the file of that name; an error it raises tells the name,
// unless a step within has told one already.
template <class Body>
decltype(auto) onFile(std::string_view name, Body&& body) {
  try {
    return body();
  } catch (base::ErrorSignal& signal) {
    if (signal.file.empty()) signal.file = name;
    throw;
  }
}

struct OpenRequest {
  std::string path;  // the full DOS path, or a named device's whole name
  int16_t number = 0;
  uint16_t recordLength = 0;  // 0: the mode's default
  uint8_t mode = 0;
  uint8_t access = 0;   // requested access: 0 none, 1 read, 2 write, 3 both
  uint8_t sharing = 0;  // DOS sharing bits, handed on unchanged
};

// The open channels by number, with the pool their records, buffers and paths come from.
class ChannelTable {
 public:
  ChannelTable(uint32_t poolBytes, OpenChannels& open) : capacity_(poolBytes), open_(open) {}

  // The record of an open under way: given back unless the open completes.
  class NewRecord {
   public:
    NewRecord(ChannelTable& table, const OpenRequest& request) : table_(table), request_(request) {}
    ~NewRecord();
    NewRecord(const NewRecord&) = delete;
    NewRecord& operator=(const NewRecord&) = delete;
    // Raises 7 when the pool has no room for it.
    Channel& take(uint16_t bufferSize);
    // The open completed: the record joins the table.
    void keep();

   private:
    ChannelTable& table_;
    const OpenRequest& request_;
    std::unique_ptr<Channel> record_;
    uint32_t cost_ = 0;
  };

  Channel* find(int16_t number) const { return open_.find(number); }
  template <class Visit>
  void forEachOpen(Visit visit) const {
    for (const auto& slot : open_.byNumber)
      if (slot) visit(*slot);
  }
  // Takes the record out of the table, the pool credited; it lives as long as the holder.
  std::unique_ptr<Channel> detach(Channel& channel);
  // Frees the record if the table still holds it.
  void release(Channel& channel) { detach(channel).reset(); }
  // Raises 55 when a DOS channel holds exactly this path.
  void ensureNotOpen(const std::string& path) const;
  Channel* first() const;

  // Run when the chosen channel (OpenChannels::current) is released, so that printing stops
  // going to it.
  std::function<void()> currentReleased;

 private:
  uint32_t capacity_;
  uint32_t used_ = 0;
  OpenChannels& open_;
  std::array<uint32_t, 256> costs_{};
};

struct Devices;

// A byte read from a channel; nothing at the end of its data.
using ChannelByte = std::optional<uint8_t>;

// The channel operations of one DeviceCode. Every channel, DOS file or device, goes through
// its row for every transfer, end test and close.
class DeviceOperations {
 public:
  virtual ~DeviceOperations() = default;
  // Takes the record from `record` when it is ready for it; a failure gives back the host
  // resources it took, the record goes back with `record`.
  virtual void open(Devices& devices, const OpenRequest& request, ChannelTable::NewRecord& record) = 0;
  // Writes out what waits and gives back the host resources, also when it raises; the
  // table frees the record afterwards in any case.
  virtual void close(Devices& devices, Channel& channel) = 0;
  virtual FileEnd endOfFile(Devices& devices, Channel& channel) = 0;
  virtual ChannelByte readByte(Devices& devices, Channel& channel) = 0;
  virtual void unreadByte(Devices& devices, Channel& channel) = 0;
  virtual void writeByte(Devices& devices, Channel& channel, uint8_t byte) = 0;
  virtual uint8_t channelColumn(Devices& devices, Channel& channel) = 0;
  virtual uint8_t channelWidth(Devices& devices, Channel& channel) = 0;

  // One line by the reading rules; the named devices have no look-ahead after the CR.
  virtual void readLine(Devices& devices, Channel& channel, LineGatherer& line);
  // One print item; the bytes go through writeByte unless the row knows better.
  virtual void writeItem(Devices& devices, Channel& channel, std::span<const uint8_t> bytes);
  // The print statement's line end.
  virtual std::span<const uint8_t> lineEnd(const Channel& channel) const;
  // One print item followed by the line end; rows that buffer append both in one step.
  virtual void writeLine(Devices& devices, Channel& channel, std::span<const uint8_t> bytes) {
    writeItem(devices, channel, bytes);
    writeItem(devices, channel, lineEnd(channel));
  }
  // The print statement is over: what was printed reaches the device.
  virtual void endStatement(Devices& devices, Channel& channel) {
    (void)devices;
    (void)channel;
  }
};

// LPT1 to LPT3: the width and the column that every channel on the printer shares.
struct PrinterRow {
  uint8_t width = 80;
  uint8_t column = 0;
  bool afterCr = false;  // the last byte written was a CR
};

inline constexpr std::size_t deviceRows = 10;  // DeviceCode 0 to -9

struct Devices {
  Devices(platform::FileSystem& fileSystem, console::Console& console, platform::Version dosVersion,
          ChannelTable& table);
  ~Devices();

  platform::FileSystem& fs;
  console::Console& console;
  platform::Version version;
  ChannelTable& table;
  platform::StandardHandles* handles = nullptr;
  platform::Keyboard* keyboard = nullptr;
  platform::SerialPorts* serialPorts = nullptr;
  // The keyboard-event check that runs between the slices of every device wait.
  std::function<void()> eventCheck;
  std::array<PrinterRow, 3> printers;
  // The run has read from a host text file: lines printed to files end with LF alone.
  bool fileLinesEndWithLineFeed = false;
  std::array<std::unique_ptr<DeviceOperations>, deviceRows> rows;

  // Raises 68 for a code beyond the table.
  DeviceOperations& row(int8_t device) {
    auto index = static_cast<unsigned>(-int{device});
    if (index >= rows.size()) [[unlikely]]
      noSuchRow();
    return *rows[index];
  }
  DeviceOperations& row(const Channel& channel) { return row(channel.device); }
  // Before a device waits and between its slices: output on show, the keys acted on.
  void waitCheck();
  // Raises the error of a critical error; returns when the outcome holds none.
  void checkCritical(const platform::Outcome& outcome);
  // A read, write or close that failed on a channel.
  [[noreturn]] void failTransfer(Channel& channel, const platform::Outcome& outcome);

 private:
  [[noreturn]] static void noSuchRow();
};

// The rows of the named devices, in the order of the device-name table.
std::unique_ptr<DeviceOperations> makeKeyboardDevice();
std::unique_ptr<DeviceOperations> makeScreenDevice();
std::unique_ptr<DeviceOperations> makeConsoleDevice();
std::unique_ptr<DeviceOperations> makeSerialDevice(int port);
std::unique_ptr<DeviceOperations> makePrinterDevice(int unit);
std::unique_ptr<DeviceOperations> makePipeDevice();

// The echo printer: LPT1 through a record of its own that no number bears.
class EchoPrinterChannel final : public console::EchoPrinter {
 public:
  explicit EchoPrinterChannel(Devices& devices) : devices_(devices) {}
  ~EchoPrinterChannel() override;
  // Opens LPT1 by the printer test at the first byte (68 when it cannot be had).
  void echoByte(uint8_t byte) override;
  void flushEcho() override;
  // Closes it when it was opened; a failure releases it first.
  void close();

 private:
  Devices& devices_;
  std::unique_ptr<Channel> channel_;
};

// The print target while a channel is selected for one print statement.
class Files::PrintToChannel final : public console::PrintTarget {
 public:
  explicit PrintToChannel(Files& files) : files_(files) {}
  // The channel's own fit test, then the item through the channel's row.
  void printItem(std::span<const uint8_t> bytes) override;
  void printLineEnd() override;
  void printLine(std::span<const uint8_t> bytes) override;
  void endStatement() override;

 private:
  // The selected channel after the fit test for an item of this length; null when none is.
  Channel* fitItem(std::size_t length);
  // A line that is no file's usual one: the fit test, then the channel's row. Out of line,
  // so that the usual line saves no registers for it.
  void printLineThroughRow(std::span<const uint8_t> bytes);

  Files& files_;
};

// No channel is chosen any more, and printing goes to the console again.
inline void Files::clearCurrentChannel() {
  open_.current = nullptr;
  if (console_.printTarget() == printTarget_.get()) console_.setPrintTarget(nullptr);
}

}  // namespace indenter::files
