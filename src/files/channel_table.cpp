#include "files/channel_table.h"

#include <memory>
#include <optional>
#include <utility>

#include "base/errors.h"
#include "files/device_operations.h"
#include "files/file_name.h"
#include "files/on_file.h"

namespace indenter::files {
namespace {

using base::raiseError;
namespace err = base::error;

// Whole values are compared, so a byte that combines two mode bits is refused; readLine's bit test
// relies on that.
bool validMode(uint8_t mode) {
  return mode == mode::input || mode == mode::output || mode == mode::random || mode == mode::append ||
         mode == mode::binary;
}

}  // namespace

ChannelTable::ChannelTable(platform::FileSystem& fileSystem, console::Console& console, values::StringStore& store,
                           platform::Version dosVersion, uint32_t poolBytes)
    : fs_(fileSystem),
      console_(console),
      store_(store),
      version_(dosVersion),
      records_(poolBytes),
      services_(fileSystem, console, store, dosVersion, records_),
      echoPrinter_(services_),
      printTarget_(records_, services_) {
  console_.setEchoPrinter(&echoPrinter_);
  records_.currentReleased = [this] { clearCurrentChannel(); };
}

ChannelTable::~ChannelTable() {
  // Each hook is removed only while it is still this table's own, so a target set by someone else
  // stays. Left in place, ours would dangle.
  if (console_.printTarget() == &printTarget_) console_.setPrintTarget(nullptr);
  if (console_.echoPrinter() == &echoPrinter_) console_.setEchoPrinter(nullptr);
  // Handles still open go back to DOS; the bytes waiting in them are the end sequence's
  // business (closeAllChannels), not the destructor's.
  while (Channel* channel = records_.first()) {
    if (channel->handle != noHandle) fs_.close(channel->handle);
    // Emptying the slot is what lets first() move on and the loop end.
    records_.release(*channel);
  }
}

void ChannelTable::attachDevices(platform::Keyboard& keyboard, platform::SerialPorts& serialPorts,
                                 std::function<void()> eventCheck) {
  services_.keyboard = &keyboard;
  services_.serialPorts = &serialPorts;
  services_.eventCheck = std::move(eventCheck);
}

Channel& ChannelTable::channelFor(int16_t number) {
  Channel* channel = records_.find(number);
  if (channel == nullptr) raiseError(err::badFileNameOrNumber);
  return *channel;
}

// Opening and closing.

void ChannelTable::openChannel(const values::StringValue& name, int16_t number, int16_t recordLength,
                               uint16_t modeWord) {
  // The name is copied because the open releases the string, while both the error path and the
  // line after the open still need its text.
  std::span<const uint8_t> bytes = store_.bytes(name);
  std::string given(bytes.begin(), bytes.end());
  onFile(given, [&] { openNamedChannel(name, number, recordLength, modeWord); });
  // Reached only when the open succeeded, which has proved the number to be 1 to 255 and so a
  // valid index.
  records_.setGivenName(number, std::move(given));
}

void ChannelTable::openNamedChannel(const values::StringValue& name, int16_t number, int16_t recordLength,
                                    uint16_t modeWord) {
  OpenRequest request;
  // The low byte is the mode, bits 8 to 11 the access and bits 12 to 15 the sharing: 0x4201 gives
  // mode 1, access 2 and sharing 4.
  request.mode = static_cast<uint8_t>(modeWord & 0xFF);
  request.access = static_cast<uint8_t>((modeWord >> 8) & 0x0F);
  request.sharing = static_cast<uint8_t>(modeWord >> 12);
  request.number = number;
  if ((request.access != 0 || request.sharing != 0) && version_.major < 3) raiseError(err::advancedFeatureUnavailable);

  std::span<const uint8_t> bytes = store_.bytes(name);
  if (bytes.empty()) raiseError(err::badFileNameOrNumber);
  // A named device's path is its whole name; any other name is a DOS path.
  const std::optional<DeviceCode> device = namedDevice(bytes);
  if (device) {
    request.path.assign(bytes.begin(), bytes.end());
  } else {
    ParsedPath parsed = parseFileName(fs_, bytes);
    if (parsed.wildcard) raiseError(err::badFileName);
    request.path = std::move(parsed.path);
  }
  // The path holds its own copy by now; the span into the store must not be read after this.
  store_.release(name);

  // The range is checked before the record narrows the number to a byte, where 256 would become 0.
  if (number < 1 || number > 255) raiseError(err::badFileNameOrNumber);
  if (findChannel(number) != nullptr) raiseError(err::fileAlreadyOpen);
  if (recordLength == -1)
    request.recordLength = 0;
  else if (recordLength >= 1)
    request.recordLength = static_cast<uint16_t>(recordLength);
  else
    raiseError(err::illegalFunctionCall);
  if (!validMode(request.mode)) raiseError(err::badFileMode);

  DeviceOperations& row = rows_.row(device.value_or(DeviceCode::dos));
  // If the row's open raises, this object's destructor credits the pool again; keep() hands the
  // record to the table and so ends that duty.
  ChannelRecords::NewRecord record(records_, request, row);
  row.open(services_, request, record);
  record.keep();
  clearCurrentChannel();
}

void ChannelTable::closeChannel(Channel& channel, Unwritten unwritten) {
  // Out of the table first: whatever the close raises, the number is free again.
  std::unique_ptr<Channel> closing = records_.detach(channel);
  if (!closing) return;
  // Nothing printed yet: the file is cut only when it is kept from now on. One that nothing has
  // reached still waits for its cut.
  bool nothingWritten = false;
  if (unwritten != Unwritten::emptied && closing->bufferIndex == 0) {
    nothingWritten = (closing->flags & channelFlag::truncatePending) != 0;
    closing->flags &= static_cast<uint8_t>(~channelFlag::truncatePending);
  }
  // Removed while the channel still holds it, so that no other run has it meanwhile; a removal
  // that fails leaves the file, and the end goes on.
  if (unwritten == Unwritten::removedIfMade && nothingWritten && closing->made) fs_.remove(closing->path);
  records_.onChannel(*closing, [&] { closing->row->close(services_, *closing); });
}

void ChannelTable::closeChannels(std::span<const int16_t> numbers, Unwritten unwritten) {
  if (numbers.empty()) {
    closeAllChannels(unwritten);
    return;
  }
  // Numbers are closed from last to first: 1, 2, 3 closes 3, then 2, then 1. One that is not open,
  // or is repeated, finds no channel and is skipped.
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
    if (Channel* channel = findChannel(*it)) closeChannel(*channel, unwritten);
  clearCurrentChannel();
}

void ChannelTable::closeAllChannels(Unwritten unwritten) {
  clearCurrentChannel();
  while (Channel* channel = records_.first()) closeChannel(*channel, unwritten);
  echoPrinter_.close();
}

// The end test and reading.

FileEnd ChannelTable::endOfFileThroughRow(int16_t number) {
  Channel& channel = channelFor(number);
  return records_.onChannel(channel, [&] { return channel.row->endOfFile(services_, channel); });
}

void ChannelTable::checkForInput(const Channel* channel) {
  if (channel == nullptr) raiseError(err::badFileNameOrNumber);
  // A random channel passes all three tests, so selectInputChannel goes on to choose it.
  if (channel->mode == mode::output || channel->mode == mode::append) raiseError(err::inputPastEndOfFile);
  if (channel->mode == mode::binary) raiseError(err::badFileMode);
}

void ChannelTable::readLine(values::VariableId target) {
  // Reading from the keyboard is the prompted-input service's; here a channel must be chosen.
  Channel* channel = records_.current();
  if (channel == nullptr) raiseError(err::badFileNameOrNumber);
  // The choice serves one read only and is dropped before the row runs, so a failing read leaves
  // nothing chosen. The record itself stays in the table, and the pointer stays good.
  clearCurrentChannel();
  // A channel chosen for printing has nothing to read. A mode is one of its bits alone.
  if ((channel->mode & (mode::output | mode::append)) != 0) raiseError(err::inputPastEndOfFile);
  records_.onChannel(*channel, [&] { channel->row->readLine(services_, *channel, target); });
}

// Printing.

void ChannelTable::refuseForOutput(const Channel* channel) {
  raiseError(channel == nullptr ? err::badFileNameOrNumber : err::badFileMode);
}

}  // namespace indenter::files
