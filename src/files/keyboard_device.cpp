/*
 * Serves input channels from the keyboard, one byte per read, waiting for a key only when the
 * channel has no byte held back from an earlier key or an unread.
 */
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/errors.h"
#include "files/named_devices.h"

namespace indenter::files {
namespace {

using base::raiseError;
namespace err = base::error;

// KYBD: input only; a key is read without echo, an extended key as 0 and its scan code.
class KeyboardDevice final : public DeviceOperations {
 public:
  void open(DeviceServices&, const OpenRequest& request, ChannelRecords::NewRecord& record) override {
    if (request.mode != mode::input) raiseError(err::badFileMode);
    Channel& channel = takeDeviceRecord(record, mode::input);
    channel.width = 0;
  }
  // The map is keyed by the record's address, so a later channel at the same address would
  // otherwise inherit these bytes.
  void close(DeviceServices&, Channel& channel) override { held_.erase(&channel); }
  FileEnd endOfFile(DeviceServices&, Channel&) override { raiseError(err::illegalFunctionCall); }
  ChannelByte readByte(DeviceServices& services, Channel& channel) override {
    Held& held = held_[&channel];
    if (held.next) {
      // Moving the byte to `last` empties `next`, so it is delivered once yet can still be unread.
      held.last = std::exchange(held.next, std::nullopt);
      return held.last;
    }
    if (services.keyboard == nullptr) raiseError(err::deviceUnavailable);
    platform::Keyboard& keyboard = *services.keyboard;
    while (!keyboard.keyWaiting()) {
      services.waitCheck();
      // Tested again because a key may arrive during `waitCheck`; an event can also end the wait,
      // hence the loop.
      if (!keyboard.keyWaiting()) keyboard.waitForKeyOrEvent();
    }
    uint8_t bytes[2];
    // For bytes 0 and 59, this read returns 0 and the next returns 59 without waiting.
    if (platform::keyBytes(keyboard.takeKey(), bytes) == 2) held.next = bytes[1];
    held.last = bytes[0];
    return held.last;
  }
  void unreadByte(DeviceServices&, Channel& channel) override {
    Held& held = held_[&channel];
    // Before any read `last` is empty, so nothing is put back.
    held.next = held.last;
  }
  void writeByte(DeviceServices&, Channel&, uint8_t) override { raiseError(err::badFileMode); }
  uint8_t channelColumn(DeviceServices&, Channel&) override { return 0; }
  uint8_t channelWidth(DeviceServices&, Channel&) override { return 0; }

 private:
  struct Held {
    ChannelByte next;  // the byte held back for the next read
    ChannelByte last;  // the byte delivered last, for unreadByte
  };
  std::unordered_map<const Channel*, Held> held_;
};

}  // namespace

std::unique_ptr<DeviceOperations> makeKeyboardDevice() { return std::make_unique<KeyboardDevice>(); }

}  // namespace indenter::files
