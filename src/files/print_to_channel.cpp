#include "files/print_to_channel.h"

#include "base/errors.h"
#include "files/device_operations.h"
#include "files/on_file.h"

namespace indenter::files {
namespace {

void refuseBinary(const Channel& channel) {
  if (channel.mode == mode::binary) base::raiseError(base::error::badFileMode);
}

}  // namespace

void PrintToChannel::printItem(std::span<const uint8_t> bytes) {
  Channel* channel = records_.current();
  if (channel == nullptr) return;
  records_.onChannel(*channel, [&] {
    refuseBinary(*channel);
    channel->row->printItem(services_, *channel, bytes);
  });
}

void PrintToChannel::printLineEnd() {
  Channel* channel = records_.current();
  if (channel == nullptr) return;
  records_.onChannel(*channel, [&] {
    DeviceOperations& row = *channel->row;
    row.writeItem(services_, *channel, row.lineEnd(*channel));
  });
}

void PrintToChannel::printLine(std::span<const uint8_t> bytes) {
  Channel* channel = records_.current();
  if (channel == nullptr) return;
  // The conversion's line to its file: into the buffer, which raises nothing, with nothing
  // left for the statement's end.
  if (channel->linesIntoBuffer && lineIntoBuffer(*channel, bytes)) {
    records_.choose(nullptr);
    return;
  }
  printLineThroughRow(*channel, bytes);
}

void PrintToChannel::printLineThroughRow(Channel& chosen, std::span<const uint8_t> bytes) {
  Channel* channel = &chosen;
  // No fit test to make: its line at the block's end is the row's line and line end.
  if (channel->linesIntoBuffer) {
    records_.onChannel(*channel, [&] { channel->row->writeLine(services_, *channel, bytes); });
    records_.choose(nullptr);
    return;
  }
  records_.onChannel(*channel, [&] {
    refuseBinary(*channel);
    DeviceOperations& row = *channel->row;
    row.printLine(services_, *channel, bytes);
    records_.choose(nullptr);
    row.endStatement(services_, *channel);
  });
}

void PrintToChannel::endStatement() {
  Channel* channel = records_.current();
  if (channel == nullptr) return;
  records_.choose(nullptr);
  records_.onChannel(*channel, [&] { channel->row->endStatement(services_, *channel); });
}

}  // namespace indenter::files
