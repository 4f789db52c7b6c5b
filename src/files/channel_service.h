#pragma once

// The state behind Files: the channel table, the current channel, the device drivers and
// the byte layer of channels opened through DOS. Private to src/files.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "console/screen.h"
#include "files/channels.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "values/string_value.h"

namespace indenter::files {

class ChannelService;
class LineGatherer;

struct OpenRequest {
  std::string path;  // the full DOS path, or a named device's whole name
  int16_t number = 0;
  uint16_t recordLength = 0;  // 0: the mode's default
  uint8_t mode = 0;
  uint8_t access = 0;   // requested access: 0 none, 1 read, 2 write, 3 both
  uint8_t sharing = 0;  // DOS sharing bits, handed on unchanged
};

// The channel operations of one DeviceCode.
class DeviceOperations {
 public:
  virtual ~DeviceOperations() = default;
  // Takes the channel record itself; a failure gives back what it took before raising.
  virtual void open(ChannelService& service, const OpenRequest& request) = 0;
  virtual void close(ChannelService& service, Channel& channel) = 0;
  virtual int16_t endOfFile(ChannelService& service, Channel& channel) = 0;
  // A byte, or -1 for the end of the data.
  virtual int readByte(ChannelService& service, Channel& channel) = 0;
  virtual void unreadByte(ChannelService& service, Channel& channel) = 0;
  virtual void writeByte(ChannelService& service, Channel& channel, uint8_t byte) = 0;
  virtual uint8_t channelColumn(ChannelService& service, Channel& channel) = 0;
  virtual uint8_t channelWidth(ChannelService& service, Channel& channel) = 0;
};

inline constexpr uint32_t defaultPoolBytes = 65536;

class ChannelService {
 public:
  ChannelService(platform::FileSystem& fileSystem, console::Console& console, values::StringStore& store,
                 platform::Version dosVersion, uint32_t poolBytes);
  ~ChannelService();

  platform::FileSystem& fileSystem() { return fs_; }
  console::Console& console() { return console_; }
  values::StringStore& store() { return store_; }
  platform::Version dosVersion() const { return version_; }
  void attachStandardHandles(platform::StandardHandles& handles) { handles_ = &handles; }

  // Channels.
  void openChannel(const values::StringValue& name, int16_t number, int16_t recordLength, uint16_t modeWord);
  void closeChannels(std::span<const int16_t> numbers);
  void closeAllChannels();
  Channel* findChannel(int16_t number);
  void ensureNotOpen(const std::string& path);
  DeviceOperations& operations(int8_t device);

  // Records from the run time's pool; none when the pool has no room.
  Channel* takeRecord(uint16_t bufferSize, const std::string& path, int16_t number);
  void releaseRecord(Channel& channel);

  // Sequential text.
  int16_t endOfFile(int16_t number);
  void selectInputChannel(int16_t number);
  void readLine(values::VariableId target);
  void selectOutputChannel(int16_t number);
  Channel* currentChannel() { return current_; }

  // The DOS driver's byte layer.
  int dosReadByte(Channel& channel);
  int16_t dosEndOfFile(Channel& channel);
  void dosUnreadByte(Channel& channel) { --channel.bufferIndex; }
  void dosWriteByte(Channel& channel, uint8_t byte);
  void dosWriteBytes(Channel& channel, std::span<const uint8_t> bytes);
  void flushChannel(Channel& channel);

  // Raises the error of a critical error; returns when the outcome holds none.
  void checkCritical(const platform::Outcome& outcome);
  // A read, write or close that failed on a channel.
  [[noreturn]] void failTransfer(Channel& channel, const platform::Outcome& outcome, bool handleClosed = false);
  // A failure while the channel is being closed releases it before the error is raised.
  [[noreturn]] void failChannel(Channel& channel, runtime::RuntimeError code, bool handleClosed = false);
  void setClosing(Channel* channel) { closing_ = channel; }

  // Deletion and listing.
  void deleteFiles(const values::StringValue& name);
  void listDirectory(const values::StringValue& pattern);

 private:
  class PrintToChannel final : public console::PrintTarget {
   public:
    explicit PrintToChannel(ChannelService& service) : service_(service) {}
    void printItem(std::span<const uint8_t> bytes) override;
    void printLineEnd() override;
    void endStatement() override;

   private:
    ChannelService& service_;
  };

  void closeChannel(Channel& channel);
  void clearCurrentChannel();
  Channel& channelFor(int16_t number);
  bool refill(Channel& channel);
  void decideTextKind(Channel& channel);
  void readDosLine(Channel& channel, LineGatherer& line);
  bool wholeLineInBuffer(Channel& channel, LineGatherer& line);
  void readDeviceLine(Channel& channel, LineGatherer& line);
  void writeItem(Channel& channel, std::span<const uint8_t> bytes);

  platform::FileSystem& fs_;
  console::Console& console_;
  values::StringStore& store_;
  platform::Version version_;
  platform::StandardHandles* handles_ = nullptr;
  uint32_t poolCapacity_;
  uint32_t poolUsed_ = 0;
  std::array<std::unique_ptr<Channel>, 256> table_;
  Channel* current_ = nullptr;
  Channel* closing_ = nullptr;
  platform::FindBuffer findBuffer_;
  PrintToChannel printTarget_{*this};
  std::unique_ptr<DeviceOperations> dosDriver_;
  std::unique_ptr<DeviceOperations> namedDevices_;
};

}  // namespace indenter::files
