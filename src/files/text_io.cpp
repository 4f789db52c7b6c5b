// Sequential text: the DOS driver's byte layer, line reading and printing to a channel.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/byte_scan.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/device_table.h"
#include "files/dos_driver.h"

namespace indenter::files {

using base::raiseError;
namespace err = base::error;

namespace {

constexpr uint8_t cr = 0x0D;
constexpr uint8_t lf = 0x0A;
constexpr uint8_t ctrlZ = 0x1A;
constexpr uint16_t longestLine = 32766;
// How much of an input file decides whether it is a host text file, and in what reads.
constexpr std::size_t hostTextSpan = 64 * 1024;
constexpr std::size_t hostTextRead = 32 * 1024;

enum ByteClass : uint8_t { plain, nul, lineFeed, carriageReturn, endMark };

constexpr std::array<uint8_t, 256> byteClasses = [] {
  std::array<uint8_t, 256> classes{};
  classes[0x00] = nul;
  classes[lf] = lineFeed;
  classes[cr] = carriageReturn;
  classes[ctrlZ] = endMark;
  return classes;
}();

// Every byte that ends or shapes a line (NUL, LF, CR, Ctrl-Z) is below this; the bytes
// between them are copied as one run.
constexpr uint8_t belowLineBytes = ctrlZ + 1;

// The column after `bytes`: a CR sets it to 0, every byte of 32 or more moves it on by one
// (in 8 bits).
uint8_t columnAfter(uint8_t column, std::span<const uint8_t> bytes) {
  unsigned counted = column;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t control = base::findBelow(bytes.data(), at, bytes.size(), 0x20);
    counted += static_cast<unsigned>(control - at);
    if (control == bytes.size()) break;
    if (bytes[control] == cr) counted = 0;
    at = control + 1;
  }
  return static_cast<uint8_t>(counted);
}

// A gatherer's piece, and the longest line taken whole from the buffer.
constexpr std::size_t linePiece = 255;

}  // namespace

// Gathers a line in pieces of 255 bytes; a line that fits one piece needs no string space
// until it is assigned. A longer one is joined piece by piece outside the store, with the
// length test of each join, and goes into the store once, whole: joining in the store
// would copy the gathered bytes again for every piece and hold the line twice.
class LineGatherer {
 public:
  explicit LineGatherer(values::StringStore& store) : store_(store) {}

  void add(uint8_t byte) {
    piece_[count_++] = byte;
    if (count_ == piece_.size()) join();
  }

  void add(const uint8_t* bytes, std::size_t n) {
    while (n > 0) {
      if (count_ == 0 && n >= piece_.size()) {
        joinPiece(bytes, piece_.size());
        bytes += piece_.size();
        n -= piece_.size();
        continue;
      }
      std::size_t room = piece_.size() - count_;
      std::size_t taken = n < room ? n : room;
      base::copyBytes(piece_.data() + count_, bytes, taken);
      count_ += taken;
      bytes += taken;
      n -= taken;
      if (count_ == piece_.size()) join();
    }
  }

  // The whole line lies in bytes outside the store, shorter than a piece: it goes into
  // its temporary straight from there.
  void take(const uint8_t* bytes, std::size_t n) {
    whole_ = bytes;
    count_ = n;
  }

  void assignTo(values::VariableId target) {
    if (whole_ != nullptr) {
      store_.assignBytes(target, std::span(whole_, count_));
    } else if (gatheredLength_ == 0) {
      checkLength(count_);
      store_.assignBytes(target, std::span(piece_.data(), count_));
    } else {
      if (count_ > 0) join();
      store_.assignBytes(target, std::span(gathered_.get(), gatheredLength_));
    }
  }

 private:
  static void checkLength(std::size_t total) {
    if (total > longestLine) raiseError(err::illegalFunctionCall);
  }

  void join() {
    joinPiece(piece_.data(), count_);
    count_ = 0;
  }

  void joinPiece(const uint8_t* bytes, std::size_t n) {
    checkLength(gatheredLength_ + n);
    if (!gathered_) gathered_ = std::make_unique_for_overwrite<uint8_t[]>(longestLine);
    std::memcpy(gathered_.get() + gatheredLength_, bytes, n);
    gatheredLength_ += n;
  }

  values::StringStore& store_;
  std::array<uint8_t, linePiece> piece_;
  std::size_t count_ = 0;
  std::unique_ptr<uint8_t[]> gathered_;
  std::size_t gatheredLength_ = 0;
  const uint8_t* whole_ = nullptr;
};

namespace {

// A file written on the host ends its lines with LF alone, and one edited on both systems
// mixes the two ends: an input file is a host text file when its first 64 KiB hold a bare LF
// (not right after a CR) and at least as many of them as CR LF pairs. Every other file keeps
// the DOS rules, so a DOS file with a few LFs inside its lines keeps them as data.
bool readsAsHostText(std::span<const uint8_t> start) {
  const uint8_t* const first = start.data();
  const uint8_t* const end = first + start.size();
  std::size_t bare = 0;
  std::size_t pairs = 0;
  for (const uint8_t* at = first; at < end; ++at) {
    at = static_cast<const uint8_t*>(std::memchr(at, lf, static_cast<std::size_t>(end - at)));
    if (at == nullptr) break;
    if (at != first && at[-1] == cr)
      ++pairs;
    else
      ++bare;
  }
  return bare > 0 && bare >= pairs;
}

// Whether the bytes hold a CR or an LF.
bool holdsLineEnd(const uint8_t* bytes, std::size_t n) {
  return std::memchr(bytes, lf, n) != nullptr || std::memchr(bytes, cr, n) != nullptr;
}

}  // namespace

// What was read to decide is served before DOS is asked for more, so a pipe loses nothing. A
// pipe gives what its writer has sent so far: it decides on that once a line end is among it,
// rather than wait for 64 KiB or its end before the first line.
void DosDriver::decideTextKind(Devices& devices, Channel& channel) {
  channel.textKindDecided = true;
  if (channel.mode != mode::input ||
      (channel.flags & (channelFlag::characterDevice | channelFlag::binaryTransfer)) != 0)
    return;
  std::vector<uint8_t>& held = channel.heldAhead;
  held.resize(hostTextSpan);
  std::size_t got = 0;
  bool lineEndSeen = false;
  while (got < hostTextSpan) {
    auto count = static_cast<uint16_t>(std::min<std::size_t>(hostTextSpan - got, hostTextRead));
    uint16_t n = 0;
    platform::Outcome outcome = devices.fs.read(channel.handle, held.data() + got, count, n);
    if (!outcome.ok()) {
      // With nothing read the failure is that of the first read, and the next read decides
      // afresh; otherwise it comes again when the reading gets there.
      if (got > 0) break;
      held = {};
      channel.textKindDecided = false;
      devices.failTransfer(channel, outcome);
    }
    if (n == 0) break;
    lineEndSeen = lineEndSeen || holdsLineEnd(held.data() + got, n);
    got += n;
    if (n < count && lineEndSeen) break;
  }
  held.resize(got);
  channel.heldIndex = 0;
  channel.hostText = readsAsHostText(held);
  if (channel.hostText) endFileLinesWithLineFeed(devices);
}

bool DosDriver::nextBlock(Devices& devices, Channel& channel) {
  return (channel.flags & channelFlag::moreData) != 0 && refill(devices, channel);
}

bool DosDriver::refill(Devices& devices, Channel& channel) {
  if (!channel.textKindDecided) decideTextKind(devices, channel);
  if (channel.heldIndex < channel.heldAhead.size()) {
    std::size_t n = std::min<std::size_t>(channel.recordLength, channel.heldAhead.size() - channel.heldIndex);
    std::memcpy(channel.buffer.data(), channel.heldAhead.data() + channel.heldIndex, n);
    channel.heldIndex += n;
    if (channel.heldIndex == channel.heldAhead.size()) {
      channel.heldAhead = {};
      channel.heldIndex = 0;
    }
    channel.fillCount = static_cast<uint16_t>(n);
    channel.bufferIndex = 0;
    return true;
  }
  uint16_t got = 0;
  platform::Outcome outcome = devices.fs.read(channel.handle, channel.buffer.data(), channel.recordLength, got);
  if (!outcome.ok()) devices.failTransfer(channel, outcome);
  if (got == 0) {
    channel.flags &= static_cast<uint8_t>(~channelFlag::moreData);
    return false;
  }
  channel.fillCount = got;
  channel.bufferIndex = 0;
  return true;
}

ChannelByte DosDriver::readByte(Devices& devices, Channel& channel) {
  if ((channel.flags & channelFlag::moreData) == 0) return {};
  if (channel.bufferIndex >= channel.fillCount && !refill(devices, channel)) return {};
  uint8_t byte = channel.buffer[channel.bufferIndex++];
  if ((channel.flags & (channelFlag::characterDevice | channelFlag::binaryTransfer)) != 0) return byte;
  if (byte == ctrlZ) {
    // The Ctrl-Z stays unread, and nothing after it is ever read.
    --channel.bufferIndex;
    channel.flags &= static_cast<uint8_t>(~channelFlag::moreData);
    return {};
  }
  return byte;
}

void DosDriver::flushChannel(Devices& devices, Channel& channel) {
  if ((channel.flags & channelFlag::truncatePending) != 0) {
    channel.flags &= static_cast<uint8_t>(~channelFlag::truncatePending);
    uint16_t written = 0;
    platform::Outcome outcome = devices.fs.write(channel.handle, nullptr, 0, written);
    if (!outcome.ok()) devices.failTransfer(channel, outcome);
  }
  if (channel.bufferIndex == 0) return;
  uint16_t count = channel.bufferIndex;
  channel.bufferIndex = 0;
  uint16_t written = 0;
  platform::Outcome outcome = devices.fs.write(channel.handle, channel.buffer.data(), count, written);
  if (!outcome.ok()) devices.failTransfer(channel, outcome);
  bool consoleSlack = (channel.flags & channelFlag::consoleOutput) != 0 && written + 1 == count;
  if (written < count && !consoleSlack) {
    // A short write closes and releases the channel before the error is raised.
    bool characterDevice = (channel.flags & channelFlag::characterDevice) != 0;
    devices.fs.close(std::exchange(channel.handle, noHandle));
    devices.table.release(channel);
    raiseError(characterDevice ? err::deviceIoError : err::diskFull);
  }
}

void DosDriver::writeByte(Devices& devices, Channel& channel, uint8_t byte) {
  if (byte == ctrlZ && (channel.flags & channelFlag::characterDevice) != 0) return;
  if (channel.bufferIndex >= channel.recordLength) flushChannel(devices, channel);
  channel.buffer[channel.bufferIndex++] = byte;
  if (byte == cr)
    channel.column = 0;
  else if (byte >= 32)
    ++channel.column;
}

void DosDriver::appendBytes(Devices& devices, Channel& channel, std::span<const uint8_t> bytes) {
  const uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    if (channel.bufferIndex >= channel.recordLength) flushChannel(devices, channel);
    std::size_t room = channel.recordLength - channel.bufferIndex;
    std::size_t n = left < room ? left : room;
    base::copyBytes(channel.buffer.data() + channel.bufferIndex, next, n);
    channel.bufferIndex = static_cast<uint16_t>(channel.bufferIndex + n);
    next += n;
    left -= n;
  }
}

Channel& Files::channelFor(int16_t number) {
  Channel* channel = table_->find(number);
  if (channel == nullptr) raiseError(err::badFileNameOrNumber);
  return *channel;
}

FileEnd Files::endOfFileInFull(int16_t number) {
  if (number == 0 && handles_ != nullptr && (handles_->deviceInformation(0) & platform::deviceInfo::consoleInput) == 0)
    return handles_->inputReady() ? FileEnd::notReached : FileEnd::reached;
  Channel& channel = channelFor(number);
  return onFile(givenNames_[channel.owner], [&] { return devices_->row(channel).endOfFile(*devices_, channel); });
}

FileEnd DosDriver::endOfFile(Devices& devices, Channel& channel) {
  if (channel.mode == mode::output || channel.mode == mode::append) raiseError(err::badFileMode);
  if ((channel.flags & channelFlag::moreData) == 0) return FileEnd::reached;
  if (channel.mode != mode::input) return FileEnd::notReached;
  if (byteWaits(channel)) return FileEnd::notReached;
  if (!readByte(devices, channel)) return FileEnd::reached;
  unreadByte(devices, channel);
  return FileEnd::notReached;
}

void Files::selectInputInFull(int16_t number) {
  Channel& channel = channelFor(number);
  if (channel.mode == mode::output || channel.mode == mode::append) raiseError(err::inputPastEndOfFile);
  if (channel.mode == mode::binary) raiseError(err::badFileMode);
  open_.current = &channel;
}

void Files::readLine(values::VariableId target) {
  // Reading from the keyboard is the prompted-input service's; here a channel must be chosen.
  Channel* channel = open_.current;
  if (channel == nullptr) raiseError(err::badFileNameOrNumber);
  clearCurrentChannel();
  // A channel chosen for printing has nothing to read.
  if (channel->mode == mode::output || channel->mode == mode::append) raiseError(err::inputPastEndOfFile);
  // A file's usual line goes from the buffer straight into the variable.
  std::span<const uint8_t> start;
  if (channel->device == 0 && byteWaits(*channel)) {
    switch (DosDriver::lineInBuffer(*channel, start)) {
      case DosDriver::LineInBuffer::whole:
        store_.assignBytes(target, start);
        return;
      case DosDriver::LineInBuffer::toTheEnd:
        break;
      case DosDriver::LineInBuffer::neither:
        start = {};
        break;
    }
  }
  onFile(givenNames_[channel->owner], [&] { gatherLine(*channel, target, start); });
}

// Out of line, so that the usual line saves no registers and makes no room for the gatherer.
[[gnu::noinline]] void Files::gatherLine(Channel& channel, values::VariableId target,
                                         std::span<const uint8_t> plainStart) {
  if (!plainStart.empty()) {
    // The line's start runs to the buffer's end; the next block usually holds the rest whole.
    std::array<uint8_t, 2 * linePiece> joined;
    const std::size_t head = plainStart.size();
    base::copyBytes(joined.data(), plainStart.data(), head);
    channel.bufferIndex = channel.fillCount;
    auto& dos = static_cast<DosDriver&>(devices_->row(channel));
    if (!dos.nextBlock(*devices_, channel)) {
      store_.assignBytes(target, std::span(joined.data(), head));
      return;
    }
    if (std::span<const uint8_t> rest; DosDriver::lineInBuffer(channel, rest) == DosDriver::LineInBuffer::whole) {
      base::copyBytes(joined.data() + head, rest.data(), rest.size());
      store_.assignBytes(target, std::span(joined.data(), head + rest.size()));
      return;
    }
    // Nothing of the new block is read yet: the row's reader goes on from its start.
    LineGatherer line(store_);
    line.add(joined.data(), head);
    dos.gatherLine(*devices_, channel, line);
    line.assignTo(target);
    return;
  }
  LineGatherer line(store_);
  devices_->row(channel).readLine(*devices_, channel, line);
  line.assignTo(target);
}

void DosDriver::readLine(Devices& devices, Channel& channel, LineGatherer& line) {
  // Files::readLine has looked for the whole line in the buffer as it stood; once refilled,
  // the buffer may hold it whole.
  if (!byteWaits(channel)) {
    if (!readByte(devices, channel)) raiseError(err::inputPastEndOfFile);
    unreadByte(devices, channel);
    if (std::span<const uint8_t> whole; lineInBuffer(channel, whole) == LineInBuffer::whole) {
      line.take(whole.data(), whole.size());
      return;
    }
  }
  gatherLine(devices, channel, line);
}

void DosDriver::gatherLine(Devices& devices, Channel& channel, LineGatherer& line) {
  bool dataCtrlZ = (channel.flags & (channelFlag::characterDevice | channelFlag::binaryTransfer)) != 0;
  bool afterLineFeed = false;
  for (;;) {
    if (channel.bufferIndex >= channel.fillCount && !nextBlock(devices, channel)) return;
    const uint8_t* buffer = channel.buffer.data();
    uint16_t index = channel.bufferIndex;
    const uint16_t fill = channel.fillCount;
    while (index < fill) {
      if (byteClasses[buffer[index]] == plain) {
        const uint16_t run = index;
        do index = static_cast<uint16_t>(base::findBelow(buffer, index + 1u, fill, belowLineBytes));
        while (index < fill && byteClasses[buffer[index]] == plain);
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
          if (channel.hostText) {
            channel.bufferIndex = index;
            return;
          }
          line.add(byte);
          afterLineFeed = true;
          break;
        case carriageReturn:
          if (afterLineFeed) {
            line.add(byte);
            afterLineFeed = false;
            break;
          }
          // An LF straight after the line's CR belongs to the line end.
          if (index < fill) {
            // Still in the buffer, and the channel has more data: no refill, no Ctrl-Z test.
            channel.bufferIndex = buffer[index] == lf ? static_cast<uint16_t>(index + 1) : index;
            return;
          }
          channel.bufferIndex = index;
          {
            ChannelByte next = readByte(devices, channel);
            if (next && *next != lf) unreadByte(devices, channel);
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

inline DosDriver::LineInBuffer DosDriver::lineInBuffer(Channel& channel, std::span<const uint8_t>& line) {
  // Plain bytes, then the CR with the byte after it in the buffer too, or the LF of a host
  // text file.
  const uint8_t* buffer = channel.buffer.data();
  const std::size_t start = channel.bufferIndex;
  const std::size_t fill = channel.fillCount;
  const std::size_t limit = fill - start > linePiece ? start + linePiece : fill;
  std::size_t at = start;
  for (;;) {
    at = base::findBelow(buffer, at, limit, belowLineBytes);
    if (at >= limit) {
      if (limit != fill) return LineInBuffer::neither;
      line = std::span(buffer + start, at - start);
      return LineInBuffer::toTheEnd;
    }
    uint8_t byteClass = byteClasses[buffer[at]];
    if (byteClass == plain) {
      ++at;
      continue;
    }
    if (byteClass == lineFeed && channel.hostText) {
      channel.bufferIndex = static_cast<uint16_t>(at + 1);
      line = std::span(buffer + start, at - start);
      return LineInBuffer::whole;
    }
    if (byteClass != carriageReturn || at + 1 >= fill) return LineInBuffer::neither;
    break;
  }
  channel.bufferIndex = static_cast<uint16_t>(buffer[at + 1] == lf ? at + 2 : at + 1);
  line = std::span(buffer + start, at - start);
  return LineInBuffer::whole;
}

void DeviceOperations::readLine(Devices& devices, Channel& channel, LineGatherer& line) {
  ChannelByte byte = readByte(devices, channel);
  if (!byte) raiseError(err::inputPastEndOfFile);
  bool afterLineFeed = false;
  for (; byte; byte = readByte(devices, channel)) {
    if (*byte == cr && !afterLineFeed) return;  // no look-ahead on the named devices
    if (*byte != 0) line.add(*byte);
    afterLineFeed = *byte == lf;
  }
}

void Files::selectOutputInFull(int16_t number) {
  Channel& channel = channelFor(number);
  if (channel.mode == mode::input) raiseError(err::badFileMode);
  open_.current = &channel;
  console_.setPrintTarget(printTargetAsConsoleSees_);
}

void DeviceOperations::writeItem(Devices& devices, Channel& channel, std::span<const uint8_t> bytes) {
  for (uint8_t byte : bytes) writeByte(devices, channel, byte);
}

std::span<const uint8_t> DeviceOperations::lineEnd(const Channel&) const {
  static constexpr uint8_t crLf[] = {cr, lf};
  return crLf;
}

void DosDriver::writeItem(Devices& devices, Channel& channel, std::span<const uint8_t> bytes) {
  if ((channel.flags & channelFlag::characterDevice) != 0) {
    DeviceOperations::writeItem(devices, channel, bytes);
    return;
  }
  appendBytes(devices, channel, bytes);
  channel.column = columnAfter(channel.column, bytes);
}

void DosDriver::writeLine(Devices& devices, Channel& channel, std::span<const uint8_t> bytes) {
  if ((channel.flags & channelFlag::characterDevice) != 0) {
    DeviceOperations::writeLine(devices, channel, bytes);
    return;
  }
  if (lineIntoBuffer(channel, bytes)) return;
  // The line runs past the buffer's end: what fits, the full block written, the rest, as
  // appending the bytes and then the line end would go.
  const std::size_t room = channel.recordLength - channel.bufferIndex;
  if (bytes.size() >= room && bytes.size() - room + 2 <= channel.recordLength) {
    base::copyBytes(channel.buffer.data() + channel.bufferIndex, bytes.data(), room);
    channel.bufferIndex = channel.recordLength;
    flushChannel(devices, channel);
    // The buffer is empty now, and holds the rest with its line end.
    lineIntoBuffer(channel, bytes.subspan(room));
    return;
  }
  appendBytes(devices, channel, bytes);
  appendBytes(devices, channel, lineEnd(channel));
  channel.column = 0;
}

inline bool DosDriver::lineIntoBuffer(Channel& channel, std::span<const uint8_t> bytes) {
  // The line end sets the column to 0 whatever the item held: its bytes need no count.
  const std::size_t length = bytes.size();
  if (length + 2 > static_cast<std::size_t>(channel.recordLength - channel.bufferIndex)) return false;
  uint8_t* out = channel.buffer.data() + channel.bufferIndex;
  base::copyBytes(out, bytes.data(), length);
  std::memcpy(out + length, channel.lineEnd.data(), channel.lineEnd.size());
  channel.bufferIndex = static_cast<uint16_t>(channel.bufferIndex + length + channel.lineEndLength);
  channel.column = 0;
  return true;
}

namespace {

void endLinesWithLineFeed(Channel& channel) {
  channel.lineEnd = {lf, lf};
  channel.lineEndLength = 1;
}

bool isFileWritten(const Channel& channel) {
  return channel.device == 0 && (channel.flags & channelFlag::characterDevice) == 0 &&
         (channel.mode == mode::output || channel.mode == mode::append);
}

}  // namespace

void DosDriver::endFileLinesWithLineFeed(Devices& devices) {
  if (devices.fileLinesEndWithLineFeed) return;
  devices.fileLinesEndWithLineFeed = true;
  devices.table.forEachOpen([](Channel& channel) {
    if (isFileWritten(channel)) endLinesWithLineFeed(channel);
  });
}

void DosDriver::takeRunLineEnd(Devices& devices, Channel& channel) {
  if (devices.fileLinesEndWithLineFeed && isFileWritten(channel)) endLinesWithLineFeed(channel);
}

void DosDriver::endStatement(Devices& devices, Channel& channel) {
  // What was printed reaches a device at once.
  if ((channel.flags & channelFlag::characterDevice) != 0) flushChannel(devices, channel);
}

Channel* Files::PrintToChannel::fitItem(std::size_t length) {
  Channel* channel = files_.open_.current;
  if (channel == nullptr) return nullptr;
  if (channel->mode == mode::binary) raiseError(err::badFileMode);
  // A DOS channel of width 255 (every one) takes every item as it is.
  if (channel->device == 0 && channel->width == 255) return channel;
  Devices& devices = *files_.devices_;
  DeviceOperations& row = devices.row(*channel);
  uint8_t width = row.channelWidth(devices, *channel);
  if (width != 255) {
    uint8_t column = row.channelColumn(devices, *channel);
    bool fits = length < 256 && column <= width && length <= static_cast<std::size_t>(width - column);
    if (!fits && column != 0) printLineEnd();
  }
  return channel;
}

void Files::PrintToChannel::printItem(std::span<const uint8_t> bytes) {
  if (files_.open_.current == nullptr) return;
  onFile(files_.givenNames_[files_.open_.current->owner], [&] {
    Channel* channel = fitItem(bytes.size());
    if (channel != nullptr) files_.devices_->row(*channel).writeItem(*files_.devices_, *channel, bytes);
  });
}

void Files::PrintToChannel::printLineEnd() {
  Channel* channel = files_.open_.current;
  if (channel == nullptr) return;
  onFile(files_.givenNames_[channel->owner], [&] {
    DeviceOperations& row = files_.devices_->row(*channel);
    row.writeItem(*files_.devices_, *channel, row.lineEnd(*channel));
  });
}

void Files::PrintToChannel::printLine(std::span<const uint8_t> bytes) {
  // A file's usual line: width 255 takes it as it is, and it fits the buffer with its line end.
  if (Channel* file = files_.open_.current; file != nullptr && file->device == 0 && file->width == 255 &&
                                            (file->flags & channelFlag::characterDevice) == 0 &&
                                            file->mode != mode::binary && DosDriver::lineIntoBuffer(*file, bytes))
    return;
  printLineThroughRow(bytes);
}

[[gnu::noinline]] void Files::PrintToChannel::printLineThroughRow(std::span<const uint8_t> bytes) {
  if (files_.open_.current == nullptr) return;
  onFile(files_.givenNames_[files_.open_.current->owner], [&] {
    Channel* channel = fitItem(bytes.size());
    if (channel == nullptr) return;
    Devices& devices = *files_.devices_;
    if (channel->device == 0)
      static_cast<DosDriver&>(devices.row(*channel)).writeLine(devices, *channel, bytes);
    else
      devices.row(*channel).writeLine(devices, *channel, bytes);
  });
}

void Files::PrintToChannel::endStatement() {
  Channel* channel = std::exchange(files_.open_.current, nullptr);
  // Only a device takes what was printed at once; a file keeps it in its buffer.
  if (channel == nullptr || (channel->device == 0 && (channel->flags & channelFlag::characterDevice) == 0)) return;
  onFile(files_.givenNames_[channel->owner],
         [&] { files_.devices_->row(*channel).endStatement(*files_.devices_, *channel); });
}

}  // namespace indenter::files
