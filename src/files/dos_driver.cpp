#include "files/dos_driver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "base/byte_scan.h"
#include "base/errors.h"
#include "files/dos_errors.h"
#include "files/line_gatherer.h"

namespace indenter::files {
namespace {

using base::raiseError;
using platform::Handle;
using platform::Outcome;
namespace err = base::error;
namespace dos = platform::dosError;

constexpr uint16_t noRoomForDirectoryEntry = 82;
constexpr uint32_t appendSearchSpan = 128;
constexpr int maxCreates = 8;

// Opens the file by the open rules of the DOS error map; returns the access code that
// succeeded. Nothing is left open when it raises.
class DosOpen {
 public:
  DosOpen(DeviceServices& services, const OpenRequest& request)
      : services_(services), fs_(services.fs), request_(request) {}

  // Whether the open made the file, through the create of a name that DOS did not find.
  bool madeTheFile = false;

  uint8_t run(Handle& handle) {
    uint8_t code = accessCode();
    Outcome outcome = attempt(code, handle);
    if (outcome.ok()) return code;
    uint16_t e = outcome.error;
    if (e == dos::pathNotFound) raiseError(err::pathNotFound);
    if (request_.mode == mode::input)
      raiseError(e == dos::accessDenied ? accessDeniedRule(services_.version, outcome) : err::fileNotFound);

    // A file that another program removes between the create and the open is made again.
    for (int creates = 0; e == dos::fileNotFound && creates < maxCreates; ++creates) {
      Handle created = 0;
      Outcome made = fs_.create(request_.path, 0, created);
      services_.checkCritical(made);
      if (!made.ok()) {
        // A file that another program holds (it made the file meanwhile) is a sharing violation.
        if (made.error == dos::accessDenied)
          raiseError(services_.version.major < 3 || made.extendedError == noRoomForDirectoryEntry
                         ? err::tooManyFiles
                         : accessDeniedRule(services_.version, made));
        raiseError(laterRules(made.error));
      }
      madeTheFile = true;
      services_.checkCritical(fs_.close(created));
      outcome = attempt(code, handle);
      if (outcome.ok()) return code;
      e = outcome.error;
    }

    if (e == dos::accessDenied) {
      if (request_.access != 0) raiseError(accessDeniedRule(services_.version, outcome));
      if (request_.mode == mode::random || request_.mode == mode::binary) {
        // Read and write, then write, then read.
        for (uint8_t access = code & 0x07; access-- > 0;) {
          code = withSharing(access);
          outcome = attempt(code, handle);
          if (outcome.ok()) return code;
          if (outcome.error != dos::accessDenied) raiseError(laterRules(outcome.error));
        }
      } else if (request_.mode == mode::append) {
        code = withSharing(1);
        outcome = attempt(code, handle);
        if (outcome.ok()) return code;
        if (outcome.error != dos::accessDenied) raiseError(laterRules(outcome.error));
      }
      raiseError(accessDeniedRule(services_.version, outcome));
    }
    raiseError(laterRules(e));
  }

 private:
  uint8_t withSharing(uint8_t access) const { return static_cast<uint8_t>(access | (request_.sharing << 4)); }

  uint8_t accessCode() const {
    uint8_t a = request_.access;
    if (a == 1 || (a == 0 && request_.mode == mode::input)) return withSharing(0);
    if (a == 2 || (a == 0 && request_.mode == mode::output)) return withSharing(1);
    return withSharing(2);
  }

  Outcome attempt(uint8_t code, Handle& handle) {
    Outcome outcome = fs_.open(request_.path, code, handle);
    services_.checkCritical(outcome);
    return outcome;
  }

  base::RuntimeError laterRules(uint16_t e) const {
    if (e == dos::pathNotFound) return err::pathNotFound;
    if (e == dos::fileNotFound) return err::fileNotFound;
    if (request_.mode == mode::output) return err::tooManyFiles;
    return err::pathFileAccessError;
  }

  DeviceServices& services_;
  platform::FileSystem& fs_;
  const OpenRequest& request_;
};

// Gives the handle back unless the open completes.
class OpenGuard {
 public:
  OpenGuard(platform::FileSystem& fs, Handle handle) : fs_(fs), handle_(handle) {}
  ~OpenGuard() {
    if (!done_) fs_.close(handle_);
  }
  OpenGuard(const OpenGuard&) = delete;
  OpenGuard& operator=(const OpenGuard&) = delete;
  void complete() { done_ = true; }

 private:
  platform::FileSystem& fs_;
  Handle handle_;
  bool done_ = false;
};

// The channel's handle back to DOS, once.
platform::Outcome closeHandle(platform::FileSystem& fs, Channel& channel) {
  if (channel.handle == noHandle) return {};
  return fs.close(std::exchange(channel.handle, noHandle));
}

constexpr uint8_t cr = 0x0D;
constexpr uint8_t lf = 0x0A;
constexpr uint8_t ctrlZ = 0x1A;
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

void endLinesWithLineFeed(Channel& channel) {
  channel.lineEnd = {lf, lf};
  channel.lineEndLength = 1;
}

}  // namespace

// Opening and closing.

void DosDriver::open(DeviceServices& services, const OpenRequest& request, ChannelRecords::NewRecord& record) {
  platform::FileSystem& fs = services.fs;
  uint16_t bufferSize = request.mode == mode::binary   ? 1
                        : request.recordLength != 0    ? request.recordLength
                        : request.mode == mode::random ? 128
                                                       : 512;
  if (request.mode == mode::output || request.mode == mode::append) services.records.ensureNotOpen(request.path);

  Handle handle = 0;
  DosOpen dosOpen(services, request);
  uint8_t code = dosOpen.run(handle);
  OpenGuard guard(fs, handle);
  if (request.mode == mode::append && (code & 0x07) == 1) raiseError(err::pathFileAccessError);

  Channel* channel = &record.take(bufferSize);
  channel->mode = request.mode;
  channel->handle = handle;
  channel->width = 255;
  channel->flags = channelFlag::moreData;
  channel->made = dosOpen.madeTheFile;

  uint16_t info = 0;
  Outcome asked = fs.deviceInformation(handle, info);
  services.checkCritical(asked);
  if (asked.ok() && (info & platform::deviceInfo::characterDevice) != 0) {
    channel->flags |=
        static_cast<uint8_t>(info & (platform::deviceInfo::consoleInput | platform::deviceInfo::consoleOutput |
                                     platform::deviceInfo::characterDevice));
    uint16_t raw = static_cast<uint16_t>((info | platform::deviceInfo::rawMode) & 0x00FF);
    Outcome switched = fs.setDeviceInformation(handle, raw);
    services.checkCritical(switched);
    if (!switched.ok()) raiseError(err::deviceIoError);
    if (request.mode != mode::random && request.mode != mode::binary) {
      channel->buffer.resize(1);
      channel->recordLength = 1;
      if (channel->mode == mode::append) channel->mode = mode::output;
    }
  }
  bool characterDevice = (channel->flags & channelFlag::characterDevice) != 0;
  if (!characterDevice && channel->mode == mode::output) channel->flags |= channelFlag::truncatePending;
  // Width 255 takes every line as it is, and a file's statement ends with nothing to do.
  channel->linesIntoBuffer = !characterDevice && channel->mode != mode::binary;
  // A channel just opened ends its lines as the run's files do.
  if (fileLinesEndWithLineFeed_ && writesAFile(*channel)) endLinesWithLineFeed(*channel);

  if (!characterDevice && channel->mode == mode::append) {
    uint64_t length = 0;
    Outcome sought = fs.seek(handle, 0, platform::SeekFrom::end, length);
    services.checkCritical(sought);
    // The writing position is a DOS position, which ends at 4 GiB - 1.
    if (!sought.ok() || length > UINT32_MAX) raiseError(err::badRecordNumber);
    uint64_t position = length;
    if (length > 0) {
      uint64_t start = length > appendSearchSpan ? length - appendSearchSpan : 0;
      uint64_t at = 0;
      sought = fs.seek(handle, static_cast<int64_t>(start), platform::SeekFrom::start, at);
      services.checkCritical(sought);
      if (!sought.ok()) raiseError(err::badRecordNumber);
      position = start;
      while (readByte(services, *channel)) ++position;
      if (position < length) {
        // The text ends at the Ctrl-Z: cut the file there at the first flush, so that what
        // stood after it cannot reappear behind the appended text.
        channel->flags |= channelFlag::truncatePending;
      }
      sought = fs.seek(handle, static_cast<int64_t>(position), platform::SeekFrom::start, at);
      services.checkCritical(sought);
      if (!sought.ok()) raiseError(err::badRecordNumber);
    }
    channel->bufferIndex = 0;
    channel->fillCount = 0;
    channel->flags |= channelFlag::moreData;
  }
  placeNextBlock(services, *channel);
  guard.complete();
}

void DosDriver::close(DeviceServices& services, Channel& channel) {
  platform::FileSystem& fs = services.fs;
  // Whatever the writing out raises, the handle goes back to DOS.
  struct HandleBack {
    platform::FileSystem& fs;
    Channel& channel;
    ~HandleBack() { closeHandle(fs, channel); }
  } handleBack{fs, channel};

  bool characterDevice = (channel.flags & channelFlag::characterDevice) != 0;
  if ((channel.mode == mode::output || channel.mode == mode::append) && !characterDevice) {
    flushChannel(services, channel);
    // No rule uses the position: a file past 4 GiB closes as any other.
    uint64_t end = 0;
    Outcome sought = fs.seek(channel.handle, 0, platform::SeekFrom::end, end);
    services.checkCritical(sought);
    if (!sought.ok()) raiseError(err::badRecordNumber);
  } else if (channel.bufferIndex > 0 && channel.mode != mode::input) {
    // A byte printed without a line end still reaches the device.
    flushChannel(services, channel);
  }
  Outcome closed = closeHandle(fs, channel);
  // Bytes the drive wrote behind met a full disk: the short write they would have been.
  if (closed.error == dos::diskFull) raiseError(err::diskFull);
  if (!closed.ok()) services.failTransfer(channel, closed);
}

// Reading.

// What was read to decide is served before DOS is asked for more, so a pipe loses nothing. A
// pipe gives what its writer has sent so far: it decides on that once a line end is among it,
// rather than wait for 64 KiB or its end before the first line.
void DosDriver::decideTextKind(DeviceServices& services, Channel& channel) {
  channel.textKindDecided = true;
  if (channel.mode != mode::input ||
      (channel.flags & (channelFlag::characterDevice | channelFlag::binaryTransfer)) != 0)
    return;
  platform::ByteBuffer& held = channel.heldAhead;
  held.resize(hostTextSpan);
  std::size_t got = 0;
  bool lineEndSeen = false;
  while (got < hostTextSpan) {
    auto count = static_cast<uint16_t>(std::min<std::size_t>(hostTextSpan - got, hostTextRead));
    uint16_t n = 0;
    platform::Outcome outcome = services.fs.read(channel.handle, held.data() + got, count, n);
    if (!outcome.ok()) {
      // With nothing read the failure is that of the first read, and the next read decides
      // afresh; otherwise it comes again when the reading gets there.
      if (got > 0) break;
      held = {};
      channel.textKindDecided = false;
      services.failTransfer(channel, outcome);
    }
    if (n == 0) break;
    lineEndSeen = lineEndSeen || holdsLineEnd(held.data() + got, n);
    got += n;
    if (n < count && lineEndSeen) break;
  }
  held.resize(got);
  channel.heldIndex = 0;
  channel.hostText = readsAsHostText(held);
  if (channel.hostText) endFileLinesWithLineFeed(services);
}

bool DosDriver::nextBlock(DeviceServices& services, Channel& channel) {
  return (channel.flags & channelFlag::moreData) != 0 && refill(services, channel);
}

bool DosDriver::refill(DeviceServices& services, Channel& channel) {
  if (!channel.textKindDecided) decideTextKind(services, channel);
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
    channel.readBytes = channel.buffer.data();
    channel.lent = false;
    return true;
  }
  if (lendBlock(services, channel)) return true;
  uint16_t got = 0;
  platform::Outcome outcome = services.fs.read(channel.handle, channel.buffer.data(), channel.recordLength, got);
  if (!outcome.ok()) services.failTransfer(channel, outcome);
  if (got == 0) {
    channel.flags &= static_cast<uint8_t>(~channelFlag::moreData);
    return false;
  }
  channel.fillCount = got;
  channel.bufferIndex = 0;
  channel.readBytes = channel.buffer.data();
  channel.lent = false;
  return true;
}

bool DosDriver::lendBlock(DeviceServices& services, Channel& channel) {
  if (channel.mode != mode::input) return false;
  const uint8_t* lent = services.fs.lendRead(channel.handle, channel.recordLength);
  if (lent == nullptr) return false;
  channel.readBytes = lent;
  channel.lent = true;
  channel.fillCount = channel.recordLength;
  channel.bufferIndex = 0;
  return true;
}

ChannelByte DosDriver::readByte(DeviceServices& services, Channel& channel) {
  if ((channel.flags & channelFlag::moreData) == 0) return {};
  if (channel.bufferIndex >= channel.fillCount && !refill(services, channel)) return {};
  uint8_t byte = channel.readBytes[channel.bufferIndex++];
  if ((channel.flags & (channelFlag::characterDevice | channelFlag::binaryTransfer)) != 0) return byte;
  if (byte == ctrlZ) {
    // The Ctrl-Z stays unread, and nothing after it is ever read.
    --channel.bufferIndex;
    channel.flags &= static_cast<uint8_t>(~channelFlag::moreData);
    return {};
  }
  return byte;
}

FileEnd DosDriver::endOfFile(DeviceServices& services, Channel& channel) {
  if (channel.mode == mode::output || channel.mode == mode::append) raiseError(err::badFileMode);
  if ((channel.flags & channelFlag::moreData) == 0) return FileEnd::reached;
  if (channel.mode != mode::input) return FileEnd::notReached;
  if (byteWaits(channel)) return FileEnd::notReached;
  if (!readByte(services, channel)) return FileEnd::reached;
  unreadByte(services, channel);
  return FileEnd::notReached;
}

inline DosDriver::LineInBuffer DosDriver::lineInBuffer(Channel& channel, std::span<const uint8_t>& line) {
  // Plain bytes, then the CR with the byte after it in the buffer too, or the LF of a host
  // text file.
  const uint8_t* buffer = channel.readBytes;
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
    // The CR of a DOS file's line end is by far the most usual byte met.
    if (buffer[at] == cr) {
      if (at + 1 >= fill) return LineInBuffer::neither;
      break;
    }
    const uint8_t byteClass = byteClasses[buffer[at]];
    if (byteClass == plain) {
      ++at;
      continue;
    }
    if (byteClass == lineFeed && channel.hostText) {
      channel.bufferIndex = static_cast<uint16_t>(at + 1);
      line = std::span(buffer + start, at - start);
      return LineInBuffer::whole;
    }
    return LineInBuffer::neither;
  }
  channel.bufferIndex = static_cast<uint16_t>(buffer[at + 1] == lf ? at + 2 : at + 1);
  line = std::span(buffer + start, at - start);
  return LineInBuffer::whole;
}

void DosDriver::readLine(DeviceServices& services, Channel& channel, values::VariableId target) {
  std::span<const uint8_t> start;
  // A Ctrl-Z at the next byte stops the scan as any control byte does: the gathering tells
  // the end of the text from data.
  if ((channel.flags & channelFlag::moreData) != 0 && channel.bufferIndex < channel.fillCount) {
    switch (lineInBuffer(channel, start)) {
      case LineInBuffer::whole:
        services.store.assignBytes(target, start);
        return;
      case LineInBuffer::toTheEnd:
        lineFromTheBufferEnd(services, channel, target, start);
        return;
      case LineInBuffer::neither:
        break;
    }
  }
  readGatheredLine(services, channel, target);
}

void DosDriver::lineFromTheBufferEnd(DeviceServices& services, Channel& channel, values::VariableId target,
                                     std::span<const uint8_t> start) {
  const std::size_t head = start.size();
  const bool followsALentBlock = channel.lent;
  channel.bufferIndex = channel.fillCount;
  // A lent block leaves the start where it lies; when both blocks were lent, one after the
  // other, the line is one run of the drive's bytes.
  const bool heldServed = channel.textKindDecided && channel.heldIndex >= channel.heldAhead.size();
  if ((channel.flags & channelFlag::moreData) != 0 && heldServed && lendBlock(services, channel)) {
    std::span<const uint8_t> rest;
    if (lineInBuffer(channel, rest) == LineInBuffer::whole) {
      if (followsALentBlock && rest.data() == start.data() + head) {
        services.store.assignBytes(target, std::span(start.data(), head + rest.size()));
        return;
      }
      std::array<uint8_t, 2 * linePiece> joined;
      base::copyBytes(joined.data(), start.data(), head);
      base::copyBytes(joined.data() + head, rest.data(), rest.size());
      services.store.assignBytes(target, std::span(joined.data(), head + rest.size()));
      return;
    }
    LineGatherer line(services.store);
    line.add(start.data(), head);
    gatherLine(services, channel, line);
    line.assignTo(target);
    return;
  }
  std::array<uint8_t, 2 * linePiece> joined;
  base::copyBytes(joined.data(), start.data(), head);
  if (!nextBlock(services, channel)) {
    services.store.assignBytes(target, std::span(joined.data(), head));
    return;
  }
  if (std::span<const uint8_t> rest; lineInBuffer(channel, rest) == LineInBuffer::whole) {
    base::copyBytes(joined.data() + head, rest.data(), rest.size());
    services.store.assignBytes(target, std::span(joined.data(), head + rest.size()));
    return;
  }
  // Nothing of the new block is read yet: the gathering goes on from its start.
  LineGatherer line(services.store);
  line.add(joined.data(), head);
  gatherLine(services, channel, line);
  line.assignTo(target);
}

void DosDriver::readGatheredLine(DeviceServices& services, Channel& channel, values::VariableId target) {
  if (!byteWaits(channel)) {
    if (!readByte(services, channel)) raiseError(err::inputPastEndOfFile);
    unreadByte(services, channel);
  }
  LineGatherer line(services.store);
  gatherLine(services, channel, line);
  line.assignTo(target);
}

void DosDriver::gatherLine(DeviceServices& services, Channel& channel, LineGatherer& line) {
  bool dataCtrlZ = (channel.flags & (channelFlag::characterDevice | channelFlag::binaryTransfer)) != 0;
  bool afterLineFeed = false;
  for (;;) {
    if (channel.bufferIndex >= channel.fillCount && !nextBlock(services, channel)) return;
    const uint8_t* buffer = channel.readBytes;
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
          channel.bufferIndex = index;
          {
            ChannelByte next = readByte(services, channel);
            if (next && *next != lf) unreadByte(services, channel);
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

// Writing.

void DosDriver::writeItem(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes) {
  if ((channel.flags & channelFlag::characterDevice) != 0) {
    DeviceOperations::writeItem(services, channel, bytes);
    return;
  }
  appendBytes(services, channel, bytes);
  channel.column = columnAfter(channel.column, bytes);
}

void DosDriver::writeLine(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes) {
  if ((channel.flags & channelFlag::characterDevice) != 0) {
    DeviceOperations::writeLine(services, channel, bytes);
    return;
  }
  if (lineIntoBuffer(channel, bytes)) return;
  // The line runs past the buffer's end: what fits, the full block written, the rest, as
  // appending the bytes and then the line end would go.
  const std::size_t room = channel.recordLength - channel.bufferIndex;
  if (bytes.size() >= room && bytes.size() - room + 2 <= channel.recordLength) {
    base::copyBytes(channel.writeBytes + channel.bufferIndex, bytes.data(), room);
    channel.bufferIndex = channel.recordLength;
    flushChannel(services, channel);
    // The buffer is empty now, and holds the rest with its line end.
    lineIntoBuffer(channel, bytes.subspan(room));
    return;
  }
  appendBytes(services, channel, bytes);
  appendBytes(services, channel, lineEnd(channel));
  channel.column = 0;
}

void DosDriver::flushChannel(DeviceServices& services, Channel& channel) {
  if ((channel.flags & channelFlag::truncatePending) != 0) {
    channel.flags &= static_cast<uint8_t>(~channelFlag::truncatePending);
    uint16_t written = 0;
    platform::Outcome outcome = services.fs.write(channel.handle, nullptr, 0, written);
    if (!outcome.ok()) services.failTransfer(channel, outcome);
  }
  if (channel.bufferIndex == 0) return;
  uint16_t count = channel.bufferIndex;
  channel.bufferIndex = 0;
  uint16_t written = 0;
  platform::Outcome outcome = services.fs.write(channel.handle, channel.writeBytes, count, written);
  if (!outcome.ok()) services.failTransfer(channel, outcome);
  bool consoleSlack = (channel.flags & channelFlag::consoleOutput) != 0 && written + 1 == count;
  if (written < count && !consoleSlack) {
    // A short write closes and releases the channel before the error is raised.
    bool characterDevice = (channel.flags & channelFlag::characterDevice) != 0;
    services.fs.close(std::exchange(channel.handle, noHandle));
    services.records.release(channel);
    raiseError(characterDevice ? err::deviceIoError : err::diskFull);
  }
  placeNextBlock(services, channel);
}

void DosDriver::placeNextBlock(DeviceServices& services, Channel& channel) {
  uint8_t* room = nullptr;
  if ((channel.mode == mode::output || channel.mode == mode::append) &&
      (channel.flags & channelFlag::characterDevice) == 0)
    room = services.fs.writeRoom(channel.handle, channel.recordLength);
  channel.writeBytes = room != nullptr ? room : channel.buffer.data();
}

void DosDriver::writeByte(DeviceServices& services, Channel& channel, uint8_t byte) {
  if (byte == ctrlZ && (channel.flags & channelFlag::characterDevice) != 0) return;
  if (channel.bufferIndex >= channel.recordLength) flushChannel(services, channel);
  channel.writeBytes[channel.bufferIndex++] = byte;
  if (byte == cr)
    channel.column = 0;
  else if (byte >= 32)
    ++channel.column;
}

void DosDriver::appendBytes(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes) {
  const uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    if (channel.bufferIndex >= channel.recordLength) flushChannel(services, channel);
    std::size_t room = channel.recordLength - channel.bufferIndex;
    std::size_t n = left < room ? left : room;
    base::copyBytes(channel.writeBytes + channel.bufferIndex, next, n);
    channel.bufferIndex = static_cast<uint16_t>(channel.bufferIndex + n);
    next += n;
    left -= n;
  }
}

void DosDriver::printLine(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes) {
  // Width 255 takes every item as it is, and the usual line fits the buffer with its line end.
  if (channel.linesIntoBuffer && lineIntoBuffer(channel, bytes)) return;
  DeviceOperations::printLine(services, channel, bytes);
}

void DosDriver::endStatement(DeviceServices& services, Channel& channel) {
  // What was printed reaches a device at once.
  if ((channel.flags & channelFlag::characterDevice) != 0) flushChannel(services, channel);
}

bool DosDriver::writesAFile(const Channel& channel) const {
  return channel.row == this && (channel.flags & channelFlag::characterDevice) == 0 &&
         (channel.mode == mode::output || channel.mode == mode::append);
}

void DosDriver::endFileLinesWithLineFeed(DeviceServices& services) {
  if (fileLinesEndWithLineFeed_) return;
  fileLinesEndWithLineFeed_ = true;
  services.records.forEachOpen([this](Channel& channel) {
    if (writesAFile(channel)) endLinesWithLineFeed(channel);
  });
}

std::unique_ptr<DeviceOperations> makeDosDriver() { return std::make_unique<DosDriver>(); }

}  // namespace indenter::files
