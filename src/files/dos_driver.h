#pragma once

// Row 0 of the device table: files and the devices DOS knows by a plain name, through DOS's
// own calls, with the channel's buffer between them and the reading and writing rules.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "base/byte_scan.h"
#include "files/device_operations.h"
#include "files/line_gatherer.h"

namespace indenter::files {

class DosDriver final : public DeviceOperations {
 public:
  // Raises "File already open" (55), "File not found" (53), "Path not found" (76), "Too many files"
  // (67), "Path/File access error" (75), "Permission denied" (70), "Device I/O error" (57), "Out of
  // memory" (7), "Bad record number" (63) and the errors of the critical-error map.
  void open(DeviceServices& services, const OpenRequest& request, ChannelRecords::NewRecord& record) override;
  // Writes out what waits; the handle goes back to DOS also when that fails. Raises what
  // flushChannel raises.
  void close(DeviceServices& services, Channel& channel) override;
  // Raises "Bad file mode" (54) for an output or append channel.
  FileEnd endOfFile(DeviceServices& services, Channel& channel) override;
  ChannelByte readByte(DeviceServices& services, Channel& channel) override;
  void unreadByte(DeviceServices&, Channel& channel) override { --channel.bufferIndex; }
  void writeByte(DeviceServices& services, Channel& channel, uint8_t byte) override;
  uint8_t channelColumn(DeviceServices&, Channel& channel) override { return channel.column; }
  uint8_t channelWidth(DeviceServices&, Channel& channel) override { return channel.width; }
  // A line that lies whole in the buffer goes from there into the variable; any other is
  // gathered.
  void readLine(DeviceServices& services, Channel& channel, values::VariableId target) override;
  void writeItem(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes) override;
  void writeLine(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes) override;
  void endStatement(DeviceServices& services, Channel& channel) override;
  // A file's usual line goes into the buffer with its line end in one step.
  void printLine(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes) override;
  // The channel's own: CR LF, or LF once the run has read from a host text file.
  std::span<const uint8_t> lineEnd(const Channel& channel) const override {
    return std::span(channel.lineEnd.data(), channel.lineEndLength);
  }

 private:
  // Where the line at the next byte stands in the buffer: whole, plain bytes with their line
  // end (given, and read past the line end); plain bytes up to the buffer's end, at most a
  // gatherer's piece (given, nothing read); or neither.
  enum class LineInBuffer : uint8_t { whole, toTheEnd, neither };
  static LineInBuffer lineInBuffer(Channel& channel, std::span<const uint8_t>& line);
  // A line whose plain start runs to the buffer's end: the next block usually holds the rest.
  void lineFromTheBufferEnd(DeviceServices& services, Channel& channel, values::VariableId target,
                            std::span<const uint8_t> start);
  // A line that is not whole in the buffer: gathered, after a refill where the buffer is read
  // to its end.
  void readGatheredLine(DeviceServices& services, Channel& channel, values::VariableId target);
  // The rest of a line whose start the gatherer holds, from the channel's next byte on.
  void gatherLine(DeviceServices& services, Channel& channel, LineGatherer& line);
  // The next block into the buffer once it is read to its end; false at the end of the data.
  bool nextBlock(DeviceServices& services, Channel& channel);
  bool refill(DeviceServices& services, Channel& channel);
  // The next block lent by DOS instead of read into the buffer, for an input channel; false,
  // and nothing done, where only a read gives it. The bytes read or lent before stay as they
  // are either way.
  bool lendBlock(DeviceServices& services, Channel& channel);
  void decideTextKind(DeviceServices& services, Channel& channel);

  // Into the buffer, flushed whenever full; the column is the caller's.
  void appendBytes(DeviceServices& services, Channel& channel, std::span<const uint8_t> bytes);
  // Writes out the waiting bytes, after the pending truncation. Raises "Disk full" (61), "Device
  // I/O error" (57), "Permission denied" (70), "Path/File access error" (75); a short write also
  // closes and releases the channel.
  void flushChannel(DeviceServices& services, Channel& channel);
  // The next block is put in the room DOS keeps for the file's next write, for a file written
  // in order, or in the buffer.
  void placeNextBlock(DeviceServices& services, Channel& channel);

  // A channel of this row that writes a file (not a character device) for output or append.
  bool writesAFile(const Channel& channel) const;
  // For the rest of the run every DOS file written, open or opened later, ends its lines
  // with LF.
  void endFileLinesWithLineFeed(DeviceServices& services);

  // The run has read from a host text file: lines printed to files end with LF alone.
  bool fileLinesEndWithLineFeed_ = false;
};

std::unique_ptr<DeviceOperations> makeDosDriver();

}  // namespace indenter::files
