/*
 * Echoes bytes to the first printer through a channel made when the first byte comes. What
 * printerRule yields gathers in the channel's buffer until a line feed or 512 bytes send it out.
 * After close, another byte starts a new channel.
 */
#include "files/echo_printer_channel.h"

#include <utility>
#include <vector>

#include "files/printer.h"

namespace indenter::files {
namespace {

constexpr uint8_t lf = 0x0A;
constexpr std::size_t echoBatch = 512;

}  // namespace

// Only the handle is given back here; bytes still waiting are written by close, not by this.
EchoPrinterChannel::~EchoPrinterChannel() {
  if (channel_ && channel_->handle != noHandle) services_.fs.close(channel_->handle);
}

void EchoPrinterChannel::echoByte(uint8_t byte) {
  if (!channel_) {
    // Held locally until attachPrinter returns, so if that throws, channel_ stays empty.
    auto channel = std::make_unique<Channel>();
    channel->mode = mode::output;
    channel->handle = noHandle;
    attachPrinter(services_, *channel, 0);
    channel_ = std::move(channel);
  }
  bool lineDone = false;
  printerRule(services_.printers[0], byte, false, true, [&](uint8_t b) {
    channel_->buffer.push_back(b);
    // Stays set when more bytes follow the line feed.
    lineDone = lineDone || b == lf;
  });
  // Batched by line: a whole line is one write.
  if (lineDone || channel_->buffer.size() >= echoBatch) flushEcho();
}

void EchoPrinterChannel::flushEcho() {
  if (!channel_ || channel_->buffer.empty()) return;
  // The bytes count as written from the moment the write is asked for.
  std::vector<uint8_t> bytes = std::move(channel_->buffer);
  channel_->buffer.clear();
  writePrinter(services_, *channel_, bytes.data(), bytes.size());
}

void EchoPrinterChannel::close() {
  if (!channel_) return;
  // Released first, whatever the close raises.
  std::unique_ptr<Channel> channel = std::move(channel_);
  // Closes the handle even when the write or detachPrinter throws. Declared after channel, so it
  // runs before the channel is destroyed.
  struct HandleBack {
    DeviceServices& services;
    Channel& channel;
    ~HandleBack() {
      if (channel.handle != noHandle) services.fs.close(channel.handle);
    }
  } back{services_, *channel};
  std::vector<uint8_t> bytes = std::move(channel->buffer);
  if (!bytes.empty()) writePrinter(services_, *channel, bytes.data(), bytes.size());
  detachPrinter(services_, *channel);
}

}  // namespace indenter::files
