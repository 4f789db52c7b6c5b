#pragma once

// A channel's record: what its open sets up and every operation of its row works on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/byte_scan.h"
#include "platform/byte_buffer.h"
#include "platform/platform.h"

namespace indenter::files {

class DeviceOperations;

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

inline constexpr platform::Handle noHandle = 0xFFFF;

struct Channel {
  // The row of the device table that runs every operation on the channel.
  DeviceOperations* row = nullptr;
  uint8_t mode = 0;
  platform::Handle handle = noHandle;
  uint8_t width = 255;
  uint8_t flags = 0;
  uint16_t recordLength = 0;
  uint32_t transferCount = 0;
  uint16_t fillCount = 0;
  uint16_t bufferIndex = 0;
  uint8_t column = 0;
  std::vector<uint8_t> buffer;
  // The bytes read into the buffer up to `fillCount`: its own, or those DOS lent
  // (`lent`) in their place.
  const uint8_t* readBytes = nullptr;
  bool lent = false;
  // Where the bytes to write are put up to `bufferIndex`: the buffer, or the room DOS keeps
  // for the next write of a file written in order.
  uint8_t* writeBytes = nullptr;
  std::string path;
  uint8_t owner = 0;
  // How an input file's lines end, decided at its first read: with `hostText` set an LF
  // ends a line as CR LF does. The bytes read to decide wait in `heldAhead` until the
  // reading reaches them.
  bool textKindDecided = false;
  bool hostText = false;
  platform::ByteBuffer heldAhead;
  std::size_t heldIndex = 0;
  // What PRINT ends a line with: the first `lineEndLength` bytes. Both are always stored, so
  // that a line and its end go into the buffer without a test of which end it is.
  std::array<uint8_t, 2> lineEnd = {0x0D, 0x0A};
  uint8_t lineEndLength = 2;
  // The open made the file: there was none of its name.
  bool made = false;
  // Set by the open of a channel whose printed line is its bytes and line end put in the
  // buffer, with no fit test and nothing left for the statement's end: a line that fits goes
  // there past the row (`lineIntoBuffer`), any other through the row's writeLine.
  bool linesIntoBuffer = false;
};

// A printed line and the channel's line end, appended to the buffer when the line and two
// bytes fit; the line end leaves the column at 0. False, and nothing written, otherwise.
inline bool lineIntoBuffer(Channel& channel, std::span<const uint8_t> bytes) {
  // The line end sets the column to 0 whatever the item held: its bytes need no count.
  const std::size_t length = bytes.size();
  if (length + 2 > static_cast<std::size_t>(channel.recordLength - channel.bufferIndex)) return false;
  uint8_t* out = channel.writeBytes + channel.bufferIndex;
  base::copyBytes(out, bytes.data(), length);
  std::memcpy(out + length, channel.lineEnd.data(), channel.lineEnd.size());
  channel.bufferIndex = static_cast<uint16_t>(channel.bufferIndex + length + channel.lineEndLength);
  channel.column = 0;
  return true;
}

// The next byte lies in the buffer and is data: not the Ctrl-Z that ends a file's text. Only a
// row that reads in blocks fills the buffer; for the others no byte ever waits there.
inline bool byteWaits(const Channel& channel) {
  if ((channel.flags & channelFlag::moreData) == 0 || channel.bufferIndex >= channel.fillCount) return false;
  return channel.readBytes[channel.bufferIndex] != 0x1A ||
         (channel.flags & (channelFlag::characterDevice | channelFlag::binaryTransfer)) != 0;
}

}  // namespace indenter::files
