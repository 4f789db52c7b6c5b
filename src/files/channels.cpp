/*
 * Opens and closes numbered channels, keeps the pool account of their records, and sets up the
 * device rows that do the transfers. Files decodes the request and picks a row by device code; the
 * row takes a provisional record through NewRecord, which joins the table only after the open
 * succeeds. A close goes the other way: the record leaves the table and credits the pool before
 * its row closes it. The chosen channel and the console's print target have to be cleared
 * together, so detach reports the loss of a chosen channel through currentReleased.
 */
#include "files/channels.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "base/errors.h"
#include "files/device_table.h"
#include "files/dos_driver.h"
#include "files/dos_errors.h"
#include "files/file_name.h"

namespace indenter::files {
namespace {

using base::raiseError;
namespace err = base::error;

// A device name without its colon, and the negative code it stands for; 0 is left to mean a DOS
// path.
struct DeviceName {
  std::string_view name;
  int8_t code;
};

// The names must be four upper-case characters, since the lookup compares exactly four and raises
// only the caller's letters to upper case.
constexpr std::array<DeviceName, 9> deviceNameTable{{
    {"KYBD", -1},
    {"SCRN", -2},
    {"CONS", -3},
    {"COM1", -4},
    {"COM2", -5},
    {"LPT1", -6},
    {"LPT2", -7},
    {"LPT3", -8},
    {"PIPE", -9},
}};

// A name of five or more characters whose fifth is a colon and whose first four are a row of
// the table names that device; 0 otherwise.
int8_t deviceCodeFor(std::span<const uint8_t> name) {
  // COM1:9600 gives -4, whatever follows the colon, while COM1 alone is too short and gives 0, so
  // it is treated as a DOS path.
  if (name.size() < 5 || name[4] != ':') return 0;
  for (const DeviceName& row : deviceNameTable) {
    bool same = true;
    for (std::size_t i = 0; i < 4 && same; ++i) same = upperCase(name[i]) == static_cast<uint8_t>(row.name[i]);
    if (same) return row.code;
  }
  return 0;
}

bool validMode(uint8_t mode) {
  return mode == mode::input || mode == mode::output || mode == mode::random || mode == mode::append ||
         mode == mode::binary;
}

// What a record costs the pool besides its buffer and path.
constexpr uint32_t recordOverhead = 24;

}  // namespace

// The channel table.

ChannelTable::NewRecord::~NewRecord() {
  // A record is still held here only if it was taken and not kept, that is, when the open did not
  // complete.
  if (record_) table_.used_ -= cost_;
}

Channel& ChannelTable::NewRecord::take(uint16_t bufferSize) {
  // The final 1 is added to the path's length. A 128-byte buffer with the 11-character path
  // C:\DATA.TXT costs 24 + 128 + 12 = 164 bytes.
  uint32_t cost = recordOverhead + bufferSize + static_cast<uint32_t>(request_.path.size() + 1);
  // Comparing with the room left, instead of adding the cost to what is used, keeps the sum from
  // overflowing. It relies on the used amount not exceeding the capacity.
  if (cost > table_.capacity_ - table_.used_) raiseError(err::outOfMemory);
  record_ = std::make_unique<Channel>();
  record_->buffer.assign(bufferSize, 0);
  record_->recordLength = bufferSize;
  record_->path = request_.path;
  record_->owner = static_cast<uint8_t>(request_.number);
  // The pool is charged last, after the buffer and path have been allocated, and the amount is
  // remembered for the destructor or for keep().
  table_.used_ += cost;
  cost_ = cost;
  return *record_;
}

void ChannelTable::NewRecord::keep() {
  if (!record_) return;
  // The number is read before the move, which leaves record_ null; that null also tells the
  // destructor to credit nothing.
  uint8_t number = record_->owner;
  table_.costs_[number] = cost_;
  table_.open_.byNumber[number] = std::move(record_);
}

std::unique_ptr<Channel> ChannelTable::detach(Channel& channel) {
  std::unique_ptr<Channel>& slot = open_.byNumber[channel.owner];
  // The slot is matched by address, so a record already taken out, or one whose number now belongs
  // to another record, changes nothing.
  if (slot.get() != &channel) return nullptr;
  if (open_.current == &channel) {
    // The choice is cleared before the callback runs, while the slot still owns the record.
    open_.current = nullptr;
    if (currentReleased) currentReleased();
  }
  // The cost is zeroed as it is credited, so the same number cannot be credited twice.
  used_ -= std::exchange(costs_[channel.owner], 0);
  // The slot is a reference, so the explicit move is what hands over ownership and leaves the
  // number free.
  return std::move(slot);
}

void ChannelTable::ensureNotOpen(const std::string& path) const {
  for (const auto& slot : open_.byNumber)
    if (slot && slot->device == 0 && slot->path == path) raiseError(err::fileAlreadyOpen);
}

Channel* ChannelTable::first() const {
  for (const auto& slot : open_.byNumber)
    if (slot) return slot.get();
  return nullptr;
}

// What the rows reach.

Devices::Devices(platform::FileSystem& fileSystem, console::Console& console_, platform::Version dosVersion,
                 ChannelTable& channels)
    : fs(fileSystem), console(console_), version(dosVersion), table(channels) {
  // The order matches the device codes with their sign dropped: index 0 is DOS and COM2, code -5,
  // is at index 5. A new device needs both its table entry and its row in step.
  rows[0] = makeDosDriver();
  rows[1] = makeKeyboardDevice();
  rows[2] = makeScreenDevice();
  rows[3] = makeConsoleDevice();
  rows[4] = makeSerialDevice(0);
  rows[5] = makeSerialDevice(1);
  rows[6] = makePrinterDevice(0);
  rows[7] = makePrinterDevice(1);
  rows[8] = makePrinterDevice(2);
  rows[9] = makePipeDevice();
}

Devices::~Devices() = default;

void Devices::noSuchRow() { raiseError(err::deviceUnavailable); }

void Devices::waitCheck() {
  // Console output is flushed before the check, which may be unset until attachDevices supplies
  // it.
  console.flush();
  if (eventCheck) eventCheck();
}

void Devices::checkCritical(const platform::Outcome& outcome) {
  // A negative value means no critical error, and the caller carries on.
  if (outcome.critical < 0) return;
  if (outcome.critical == platform::criticalError::writeProtect) fs.resetDisk();
  raiseError(criticalErrorFor(version, outcome));
}

void Devices::failTransfer(Channel& channel, const platform::Outcome& outcome) {
  // The disk reset has to come before the raise, which leaves the function. The channel's
  // characterDevice flag then has a say in which error is raised.
  if (outcome.critical == platform::criticalError::writeProtect) fs.resetDisk();
  raiseError(transferErrorFor(version, outcome, (channel.flags & channelFlag::characterDevice) != 0));
}

// The channels.

Files::Files(platform::FileSystem& fileSystem, console::Console& console, values::StringStore& store,
             platform::Version dosVersion, uint32_t poolBytes)
    : fs_(fileSystem),
      console_(console),
      store_(store),
      version_(dosVersion),
      table_(std::make_unique<ChannelTable>(poolBytes, open_)),
      devices_(std::make_unique<Devices>(fileSystem, console, dosVersion, *table_)),
      echoPrinter_(std::make_unique<EchoPrinterChannel>(*devices_)),
      printTarget_(std::make_unique<PrintToChannel>(*this)),
      printTargetAsConsoleSees_(printTarget_.get()) {
  console_.setEchoPrinter(echoPrinter_.get());
  table_->currentReleased = [this] { clearCurrentChannel(); };
}

Files::~Files() {
  if (console_.printTarget() == printTarget_.get()) console_.setPrintTarget(nullptr);
  if (console_.echoPrinter() == echoPrinter_.get()) console_.setEchoPrinter(nullptr);
  // Handles still open go back to DOS; the bytes waiting in them are the end sequence's
  // business (closeAllChannels), not the destructor's.
  while (Channel* channel = table_->first()) {
    // Only channels with device code 0 have their handle closed here; named devices are just
    // released.
    if (channel->device == 0) fs_.close(channel->handle);
    table_->release(*channel);
  }
}

void Files::attachStandardHandles(platform::StandardHandles& handles) {
  // The handles are kept in two places, here and in devices_ for the rows, so both must be set
  // together.
  handles_ = &handles;
  devices_->handles = &handles;
}

void Files::attachDevices(platform::Keyboard& keyboard, platform::SerialPorts& serialPorts,
                          std::function<void()> eventCheck) {
  devices_->keyboard = &keyboard;
  devices_->serialPorts = &serialPorts;
  devices_->eventCheck = std::move(eventCheck);
}

Channel* Files::findChannel(int16_t number) { return table_->find(number); }

void Files::ensureNotOpen(const std::string& path) { table_->ensureNotOpen(path); }

void Files::openChannel(const values::StringValue& name, int16_t number, int16_t recordLength, uint16_t modeWord) {
  std::span<const uint8_t> bytes = store_.bytes(name);
  std::string given(bytes.begin(), bytes.end());
  onFile(given, [&] { openNamedChannel(name, number, recordLength, modeWord); });
  // An open that raises skips this line, so the number keeps its earlier name.
  givenNames_[static_cast<std::size_t>(number)] = std::move(given);
}

void Files::openNamedChannel(const values::StringValue& name, int16_t number, int16_t recordLength, uint16_t modeWord) {
  OpenRequest request;
  // A mode word of 0x1302 splits into mode 2, access 3 and sharing 1.
  request.mode = static_cast<uint8_t>(modeWord & 0xFF);
  request.access = static_cast<uint8_t>((modeWord >> 8) & 0x0F);
  request.sharing = static_cast<uint8_t>(modeWord >> 12);
  request.number = number;
  // Before DOS 3 even one nonzero access or sharing bit refuses the open, ahead of any look at the
  // name.
  if ((request.access != 0 || request.sharing != 0) && version_.major < 3) raiseError(err::advancedFeatureUnavailable);

  std::span<const uint8_t> bytes = store_.bytes(name);
  if (bytes.empty()) raiseError(err::badFileNameOrNumber);
  int8_t device = deviceCodeFor(bytes);
  if (device != 0) {
    request.path.assign(bytes.begin(), bytes.end());
  } else {
    ParsedPath parsed = parseFileName(fs_, bytes);
    if (parsed.wildcard) raiseError(err::badFileName);
    request.path = std::move(parsed.path);
  }
  // Released only after the path is built, because bytes is a view into the store. The name's own
  // errors therefore come before those of the number, length and mode.
  store_.release(name);

  if (number < 1 || number > 255) raiseError(err::badFileNameOrNumber);
  if (findChannel(number) != nullptr) raiseError(err::fileAlreadyOpen);
  // -1 becomes 0, which asks for the mode's default; 0 itself and anything below -1 are refused.
  if (recordLength == -1)
    request.recordLength = 0;
  else if (recordLength >= 1)
    request.recordLength = static_cast<uint16_t>(recordLength);
  else
    raiseError(err::illegalFunctionCall);
  if (!validMode(request.mode)) raiseError(err::badFileMode);

  ChannelTable::NewRecord record(*table_, request);
  devices_->row(device).open(*devices_, request, record);
  // Without this call the record would be given back at the end of the scope, even though the
  // row's open had succeeded.
  record.keep();
  clearCurrentChannel();
}

void Files::closeChannel(Channel& channel, Unwritten unwritten) {
  // Out of the table first: whatever the close raises, the number is free again.
  std::unique_ptr<Channel> closing = table_->detach(channel);
  if (!closing) return;
  // Nothing printed yet: the file is cut only when it is kept from now on.
  if (unwritten == Unwritten::kept && closing->bufferIndex == 0)
    closing->flags &= static_cast<uint8_t>(~channelFlag::truncatePending);
  // The local pointer owns the record while its row closes it, and frees it on return or when an
  // error unwinds. The given name is still there, since detaching does not clear it.
  onFile(givenNames_[closing->owner], [&] { devices_->row(*closing).close(*devices_, *closing); });
}

void Files::closeChannels(std::span<const int16_t> numbers, Unwritten unwritten) {
  if (numbers.empty()) {
    closeAllChannels(unwritten);
    return;
  }
  // The list is walked backwards, and each number is looked up afresh, so a repeated one finds
  // nothing the second time.
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
    if (Channel* channel = findChannel(*it)) closeChannel(*channel, unwritten);
  clearCurrentChannel();
}

void Files::closeAllChannels(Unwritten unwritten) {
  // Printing returns to the console before the first close. Each pass detaches its record before
  // closing it, so a call made after an error goes on with the channels that remain.
  clearCurrentChannel();
  while (Channel* channel = table_->first()) closeChannel(*channel, unwritten);
  echoPrinter_->close();
}

}  // namespace indenter::files
