// Sequential text: the DOS driver's byte layer, line reading and printing to a channel.

#include <array>
#include <cstring>

#include "files/channel_service.h"
#include "runtime/errors.h"

namespace indenter::files {

using runtime::raiseError;
namespace err = runtime::error;

namespace {

constexpr uint8_t cr = 0x0D;
constexpr uint8_t lf = 0x0A;
constexpr uint8_t ctrlZ = 0x1A;
constexpr uint16_t longestLine = 32766;

enum ByteClass : uint8_t { plain, nul, lineFeed, carriageReturn, endMark };

constexpr std::array<uint8_t, 256> byteClasses = [] {
  std::array<uint8_t, 256> classes{};
  classes[0x00] = nul;
  classes[lf] = lineFeed;
  classes[cr] = carriageReturn;
  classes[ctrlZ] = endMark;
  return classes;
}();

}  // namespace

// Gathers a line in pieces of 255 bytes; a line that fits one piece needs no string space
// until it is assigned.
class LineGatherer {
 public:
  explicit LineGatherer(values::StringStore& store) : store_(store) {}

  void add(uint8_t byte) {
    piece_[count_++] = byte;
    if (count_ == piece_.size()) join();
  }

  void add(const uint8_t* bytes, std::size_t n) {
    while (n > 0) {
      std::size_t room = piece_.size() - count_;
      std::size_t taken = n < room ? n : room;
      std::memcpy(piece_.data() + count_, bytes, taken);
      count_ += taken;
      bytes += taken;
      n -= taken;
      if (count_ == piece_.size()) join();
    }
  }

  void assignTo(values::VariableId target) {
    values::StringValue line = gathered_;
    if (count_ > 0) {
      if (gathered_.length() == 0) {
        checkLength(count_);
        line = store_.temporaryFrom(std::span(piece_.data(), count_));
      } else {
        join();
        line = gathered_;
      }
    }
    values::assignString(store_, line, target);
  }

 private:
  void checkLength(std::size_t total) const {
    if (total > longestLine) raiseError(err::illegalFunctionCall);
  }

  void join() {
    checkLength(gathered_.length() + count_);
    values::StringValue piece = store_.temporaryFrom(std::span(piece_.data(), count_));
    count_ = 0;
    gathered_ = gathered_.length() == 0 ? piece : values::concat(store_, gathered_, piece);
  }

  values::StringStore& store_;
  std::array<uint8_t, 255> piece_;
  std::size_t count_ = 0;
  values::StringValue gathered_;
};

bool ChannelService::refill(Channel& channel) {
  uint16_t got = 0;
  platform::Outcome outcome = fs_.read(channel.handle, channel.buffer.data(), channel.recordLength, got);
  if (!outcome.ok()) failTransfer(channel, outcome);
  if (got == 0) {
    channel.flags &= static_cast<uint8_t>(~channelFlag::moreData);
    return false;
  }
  channel.fillCount = got;
  channel.bufferIndex = 0;
  return true;
}

int ChannelService::dosReadByte(Channel& channel) {
  if ((channel.flags & channelFlag::moreData) == 0) return -1;
  if (channel.bufferIndex >= channel.fillCount && !refill(channel)) return -1;
  uint8_t byte = channel.buffer[channel.bufferIndex++];
  if ((channel.flags & (channelFlag::characterDevice | channelFlag::binaryTransfer)) != 0) return byte;
  if (byte == ctrlZ) {
    // The Ctrl-Z stays unread, and nothing after it is ever read.
    --channel.bufferIndex;
    channel.flags &= static_cast<uint8_t>(~channelFlag::moreData);
    return -1;
  }
  return byte;
}

void ChannelService::flushChannel(Channel& channel) {
  if ((channel.flags & channelFlag::truncatePending) != 0) {
    channel.flags &= static_cast<uint8_t>(~channelFlag::truncatePending);
    uint16_t written = 0;
    platform::Outcome outcome = fs_.write(channel.handle, nullptr, 0, written);
    if (!outcome.ok()) failTransfer(channel, outcome);
  }
  if (channel.bufferIndex == 0) return;
  uint16_t count = channel.bufferIndex;
  channel.bufferIndex = 0;
  uint16_t written = 0;
  platform::Outcome outcome = fs_.write(channel.handle, channel.buffer.data(), count, written);
  if (!outcome.ok()) failTransfer(channel, outcome);
  bool consoleSlack = (channel.flags & channelFlag::consoleOutput) != 0 && written + 1 == count;
  if (written < count && !consoleSlack) {
    bool characterDevice = (channel.flags & channelFlag::characterDevice) != 0;
    failChannel(channel, characterDevice ? err::deviceIoError : err::diskFull);
  }
}

void ChannelService::dosWriteByte(Channel& channel, uint8_t byte) {
  if (byte == ctrlZ && (channel.flags & channelFlag::characterDevice) != 0) return;
  if (channel.bufferIndex >= channel.recordLength) flushChannel(channel);
  channel.buffer[channel.bufferIndex++] = byte;
  if (byte == cr)
    channel.column = 0;
  else if (byte >= 32)
    ++channel.column;
}

void ChannelService::dosWriteBytes(Channel& channel, std::span<const uint8_t> bytes) {
  if ((channel.flags & channelFlag::characterDevice) != 0) {
    for (uint8_t byte : bytes) dosWriteByte(channel, byte);
    return;
  }
  const uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    if (channel.bufferIndex >= channel.recordLength) flushChannel(channel);
    std::size_t room = channel.recordLength - channel.bufferIndex;
    std::size_t n = left < room ? left : room;
    std::memcpy(channel.buffer.data() + channel.bufferIndex, next, n);
    // Only the bytes after the last CR move the column.
    std::size_t start = n;
    while (start > 0 && next[start - 1] != cr) --start;
    unsigned printable = 0;
    for (std::size_t i = start; i < n; ++i) printable += next[i] >= 32 ? 1u : 0u;
    channel.column = static_cast<uint8_t>((start > 0 ? 0u : channel.column) + printable);
    channel.bufferIndex = static_cast<uint16_t>(channel.bufferIndex + n);
    next += n;
    left -= n;
  }
}

Channel& ChannelService::channelFor(int16_t number) {
  Channel* channel = findChannel(number);
  if (channel == nullptr) raiseError(err::badFileNameOrNumber);
  return *channel;
}

int16_t ChannelService::endOfFile(int16_t number) {
  if (number == 0 && handles_ != nullptr &&
      (handles_->deviceInformation(0) & platform::deviceInfo::consoleInput) == 0)
    return handles_->inputReady() ? 0 : -1;
  Channel& channel = channelFor(number);
  return operations(channel.device).endOfFile(*this, channel);
}

void ChannelService::selectInputChannel(int16_t number) {
  Channel& channel = channelFor(number);
  if (channel.mode == mode::output || channel.mode == mode::append) raiseError(err::inputPastEndOfFile);
  if (channel.mode == mode::binary) raiseError(err::badFileMode);
  current_ = &channel;
}

void ChannelService::readLine(values::VariableId target) {
  // Reading from the keyboard is the prompted-input service's; here a channel must be chosen.
  Channel* channel = current_;
  if (channel == nullptr) raiseError(err::badFileNameOrNumber);
  clearCurrentChannel();
  // A channel chosen for printing has nothing to read.
  if (channel->mode == mode::output || channel->mode == mode::append) raiseError(err::inputPastEndOfFile);
  LineGatherer line(store_);
  if (channel->device == 0)
    readDosLine(*channel, line);
  else
    readDeviceLine(*channel, line);
  line.assignTo(target);
}

void ChannelService::readDosLine(Channel& channel, LineGatherer& line) {
  if (dosReadByte(channel) < 0) raiseError(err::inputPastEndOfFile);
  dosUnreadByte(channel);

  bool dataCtrlZ = (channel.flags & (channelFlag::characterDevice | channelFlag::binaryTransfer)) != 0;
  bool afterLineFeed = false;
  for (;;) {
    if (channel.bufferIndex >= channel.fillCount) {
      if ((channel.flags & channelFlag::moreData) == 0 || !refill(channel)) return;
    }
    const uint8_t* buffer = channel.buffer.data();
    uint16_t index = channel.bufferIndex;
    const uint16_t fill = channel.fillCount;
    while (index < fill) {
      if (byteClasses[buffer[index]] == plain) {
        uint16_t run = index;
        while (++index < fill && byteClasses[buffer[index]] == plain) {
        }
        line.add(buffer + run, index - run);
        afterLineFeed = false;
        continue;
      }
      uint8_t byte = buffer[index++];
      switch (byteClasses[byte]) {
        case plain:
          break;
        case nul:
          afterLineFeed = false;
          break;
        case lineFeed:
          line.add(byte);
          afterLineFeed = true;
          break;
        case carriageReturn:
          if (afterLineFeed) {
            line.add(byte);
            afterLineFeed = false;
            break;
          }
          channel.bufferIndex = index;
          {
            // An LF straight after the line's CR belongs to the line end.
            int next = dosReadByte(channel);
            if (next >= 0 && next != lf) dosUnreadByte(channel);
          }
          return;
        case endMark:
          if (dataCtrlZ) {
            line.add(byte);
            afterLineFeed = false;
            break;
          }
          channel.bufferIndex = static_cast<uint16_t>(index - 1);
          channel.flags &= static_cast<uint8_t>(~channelFlag::moreData);
          return;
      }
    }
    channel.bufferIndex = index;
  }
}

void ChannelService::readDeviceLine(Channel& channel, LineGatherer& line) {
  DeviceOperations& device = operations(channel.device);
  int byte = device.readByte(*this, channel);
  if (byte < 0) raiseError(err::inputPastEndOfFile);
  bool afterLineFeed = false;
  for (; byte >= 0; byte = device.readByte(*this, channel)) {
    if (byte == cr && !afterLineFeed) return;  // no look-ahead on the named devices
    if (byte != 0) line.add(static_cast<uint8_t>(byte));
    afterLineFeed = byte == lf;
  }
}

void ChannelService::selectOutputChannel(int16_t number) {
  Channel& channel = channelFor(number);
  if (channel.mode == mode::input) raiseError(err::badFileMode);
  current_ = &channel;
  console_.setPrintTarget(&printTarget_);
}

void ChannelService::writeItem(Channel& channel, std::span<const uint8_t> bytes) {
  if (channel.device == 0) {
    dosWriteBytes(channel, bytes);
    return;
  }
  DeviceOperations& device = operations(channel.device);
  for (uint8_t byte : bytes) device.writeByte(*this, channel, byte);
}

void ChannelService::PrintToChannel::printItem(std::span<const uint8_t> bytes) {
  Channel* channel = service_.current_;
  if (channel == nullptr) return;
  if (channel->mode == mode::binary) raiseError(err::badFileMode);
  DeviceOperations& device = service_.operations(channel->device);
  uint8_t width = device.channelWidth(service_, *channel);
  if (width != 255) {
    uint8_t column = device.channelColumn(service_, *channel);
    bool fits = bytes.size() < 256 && column <= width && bytes.size() <= static_cast<std::size_t>(width - column);
    if (!fits && column != 0) printLineEnd();
  }
  service_.writeItem(*channel, bytes);
}

void ChannelService::PrintToChannel::printLineEnd() {
  Channel* channel = service_.current_;
  if (channel == nullptr) return;
  static constexpr uint8_t crLf[] = {cr, lf};
  // SCRN, COM1 and COM2 end a line with CR alone.
  bool crAlone = channel->device == -2 || channel->device == -4 || channel->device == -5;
  service_.writeItem(*channel, std::span(crLf, crAlone ? 1 : 2));
}

void ChannelService::PrintToChannel::endStatement() {
  Channel* channel = service_.current_;
  service_.current_ = nullptr;
  if (channel != nullptr && (channel->flags & channelFlag::characterDevice) != 0) service_.flushChannel(*channel);
}

}  // namespace indenter::files
