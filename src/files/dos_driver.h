#pragma once

// DeviceCode 0: files and the devices DOS knows by a plain name, through DOS's own calls,
// with the channel's buffer between them and the reading and writing rules.

#include <memory>

#include "files/device_table.h"

namespace indenter::files {

class DosDriver final : public DeviceOperations {
 public:
  // Raises 55, 53, 76, 67, 75, 70, 57, 7 and the errors of the critical-error map.
  void open(Devices& devices, const OpenRequest& request, ChannelTable::NewRecord& record) override;
  // Writes out what waits; the handle goes back to DOS also when that fails.
  void close(Devices& devices, Channel& channel) override;
  // Raises 54 for an output or append channel.
  FileEnd endOfFile(Devices& devices, Channel& channel) override;
  ChannelByte readByte(Devices& devices, Channel& channel) override;
  void unreadByte(Devices&, Channel& channel) override { --channel.bufferIndex; }
  void writeByte(Devices& devices, Channel& channel, uint8_t byte) override;
  uint8_t channelColumn(Devices&, Channel& channel) override { return channel.column; }
  uint8_t channelWidth(Devices&, Channel& channel) override { return channel.width; }
  void readLine(Devices& devices, Channel& channel, LineGatherer& line) override;
  void writeItem(Devices& devices, Channel& channel, std::span<const uint8_t> bytes) override;
  void writeLine(Devices& devices, Channel& channel, std::span<const uint8_t> bytes) override;
  void endStatement(Devices& devices, Channel& channel) override;
  // The channel's own: CR LF, or LF once the run has read from a host text file.
  std::span<const uint8_t> lineEnd(const Channel& channel) const override {
    return std::span(channel.lineEnd.data(), channel.lineEndLength);
  }

  // Where the usual line stands after a byte that waits: whole in the buffer, plain bytes
  // with their line end (given, and read past the line end); plain bytes up to the buffer's
  // end, at most a gatherer's piece (given, nothing read); or neither.
  enum class LineInBuffer : uint8_t { whole, toTheEnd, neither };
  static LineInBuffer lineInBuffer(Channel& channel, std::span<const uint8_t>& line);
  // The rest of a line whose start the gatherer holds, from the channel's next byte on.
  void gatherLine(Devices& devices, Channel& channel, LineGatherer& line);
  // The next block into the buffer once it is read to its end; false at the end of the data.
  bool nextBlock(Devices& devices, Channel& channel);
  // A printed line and the channel's line end, appended to the buffer when the line and two
  // bytes fit; the line end leaves the column at 0. False, and nothing written, otherwise.
  static bool lineIntoBuffer(Channel& channel, std::span<const uint8_t> bytes);
  // For the rest of the run every DOS file written, open or opened later, ends its lines
  // with LF.
  static void endFileLinesWithLineFeed(Devices& devices);
  // A channel just opened ends its lines as the run's files do.
  static void takeRunLineEnd(Devices& devices, Channel& channel);

  // Writes out the waiting bytes, after the pending truncation. Raises 61, 57, 70, 75; a
  // short write also closes and releases the channel.
  void flushChannel(Devices& devices, Channel& channel);

 private:
  void decideTextKind(Devices& devices, Channel& channel);
  bool refill(Devices& devices, Channel& channel);
  // Into the buffer, flushed whenever full; the column is the caller's.
  void appendBytes(Devices& devices, Channel& channel, std::span<const uint8_t> bytes);
};

std::unique_ptr<DeviceOperations> makeDosDriver();

}  // namespace indenter::files
