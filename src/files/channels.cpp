#include "files/channels.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "files/channel_service.h"
#include "files/dos_driver.h"
#include "files/dos_errors.h"
#include "files/file_name.h"
#include "runtime/errors.h"

namespace indenter::files {
namespace {

using runtime::raiseError;
namespace err = runtime::error;

struct DeviceName {
  std::string_view name;
  int8_t code;
};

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

// The nine named devices are not built yet: every operation, the open included, finds the
// device unavailable.
class UnavailableDevice final : public DeviceOperations {
 public:
  void open(ChannelService&, const OpenRequest&) override { raiseError(err::deviceUnavailable); }
  void close(ChannelService& service, Channel& channel) override { service.releaseRecord(channel); }
  int16_t endOfFile(ChannelService&, Channel&) override { raiseError(err::deviceUnavailable); }
  int readByte(ChannelService&, Channel&) override { raiseError(err::deviceUnavailable); }
  void unreadByte(ChannelService&, Channel&) override { raiseError(err::deviceUnavailable); }
  void writeByte(ChannelService&, Channel&, uint8_t) override { raiseError(err::deviceUnavailable); }
  uint8_t channelColumn(ChannelService&, Channel&) override { raiseError(err::deviceUnavailable); }
  uint8_t channelWidth(ChannelService&, Channel&) override { raiseError(err::deviceUnavailable); }
};

// What a record costs the pool besides its buffer and path.
constexpr uint32_t recordOverhead = 24;

uint32_t recordCost(const Channel& channel) {
  return recordOverhead + static_cast<uint32_t>(channel.buffer.size() + channel.path.size() + 1);
}

}  // namespace

ChannelService::ChannelService(platform::FileSystem& fileSystem, console::Console& console, values::StringStore& store,
                               platform::Version dosVersion, uint32_t poolBytes)
    : fs_(fileSystem),
      console_(console),
      store_(store),
      version_(dosVersion),
      poolCapacity_(poolBytes),
      dosDriver_(std::make_unique<DosDriver>()),
      namedDevices_(std::make_unique<UnavailableDevice>()) {}

ChannelService::~ChannelService() {
  if (console_.printTarget() == &printTarget_) console_.setPrintTarget(nullptr);
  // Handles still open go back to DOS; the bytes waiting in them are the end sequence's
  // business (closeAllChannels), not the destructor's.
  for (auto& slot : table_)
    if (slot && slot->device == 0) fs_.close(slot->handle);
}

DeviceOperations& ChannelService::operations(int8_t device) {
  if (device == 0) return *dosDriver_;
  if (device < 0 && device >= -static_cast<int>(deviceNameTable.size())) return *namedDevices_;
  raiseError(err::deviceUnavailable);
}

Channel* ChannelService::takeRecord(uint16_t bufferSize, const std::string& path, int16_t number) {
  uint32_t cost = recordOverhead + bufferSize + static_cast<uint32_t>(path.size() + 1);
  if (cost > poolCapacity_ - poolUsed_) return nullptr;
  auto channel = std::make_unique<Channel>();
  channel->buffer.assign(bufferSize, 0);
  channel->recordLength = bufferSize;
  channel->path = path;
  channel->owner = static_cast<uint8_t>(number);
  poolUsed_ += cost;
  Channel* taken = channel.get();
  table_[static_cast<uint8_t>(number)] = std::move(channel);
  return taken;
}

void ChannelService::releaseRecord(Channel& channel) {
  if (current_ == &channel) clearCurrentChannel();
  if (closing_ == &channel) closing_ = nullptr;
  poolUsed_ -= recordCost(channel);
  table_[channel.owner].reset();
}

Channel* ChannelService::findChannel(int16_t number) {
  if (number < 1 || number > 255) return nullptr;
  return table_[static_cast<std::size_t>(number)].get();
}

void ChannelService::ensureNotOpen(const std::string& path) {
  for (const auto& slot : table_)
    if (slot && slot->device == 0 && slot->path == path) raiseError(err::fileAlreadyOpen);
}

void ChannelService::clearCurrentChannel() {
  current_ = nullptr;
  if (console_.printTarget() == &printTarget_) console_.setPrintTarget(nullptr);
}

void ChannelService::openChannel(const values::StringValue& name, int16_t number, int16_t recordLength,
                                 uint16_t modeWord) {
  OpenRequest request;
  request.mode = static_cast<uint8_t>(modeWord & 0xFF);
  request.access = static_cast<uint8_t>((modeWord >> 8) & 0x0F);
  request.sharing = static_cast<uint8_t>(modeWord >> 12);
  request.number = number;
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
  store_.release(name);

  if (number < 1 || number > 255) raiseError(err::badFileNameOrNumber);
  if (findChannel(number) != nullptr) raiseError(err::fileAlreadyOpen);
  if (recordLength == -1)
    request.recordLength = 0;
  else if (recordLength >= 1)
    request.recordLength = static_cast<uint16_t>(recordLength);
  else
    raiseError(err::illegalFunctionCall);
  if (!validMode(request.mode)) raiseError(err::badFileMode);

  operations(device).open(*this, request);
  clearCurrentChannel();
}

void ChannelService::closeChannel(Channel& channel) { operations(channel.device).close(*this, channel); }

void ChannelService::closeChannels(std::span<const int16_t> numbers) {
  if (numbers.empty()) {
    closeAllChannels();
    return;
  }
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
    if (Channel* channel = findChannel(*it)) closeChannel(*channel);
  clearCurrentChannel();
}

void ChannelService::closeAllChannels() {
  clearCurrentChannel();
  for (auto& slot : table_)
    if (slot) closeChannel(*slot);
  // The printer echo's own LPT1 channel is closed here once the named devices exist.
}

void ChannelService::checkCritical(const platform::Outcome& outcome) {
  if (outcome.critical < 0) return;
  if (outcome.critical == platform::criticalError::writeProtect) fs_.resetDisk();
  runtime::RuntimeError code = criticalErrorFor(version_, outcome);
  if (closing_ != nullptr) failChannel(*closing_, code);
  raiseError(code);
}

void ChannelService::failTransfer(Channel& channel, const platform::Outcome& outcome, bool handleClosed) {
  if (outcome.critical == platform::criticalError::writeProtect) fs_.resetDisk();
  runtime::RuntimeError code = transferErrorFor(version_, outcome, (channel.flags & channelFlag::characterDevice) != 0);
  if (closing_ == &channel) failChannel(channel, code, handleClosed);
  raiseError(code);
}

void ChannelService::failChannel(Channel& channel, runtime::RuntimeError code, bool handleClosed) {
  // The handle goes back to DOS too, so that a failed close does not leak it.
  if (!handleClosed && channel.device == 0) fs_.close(channel.handle);
  releaseRecord(channel);
  raiseError(code);
}

// Files forwards to the service.

struct Files::Impl : ChannelService {
  using ChannelService::ChannelService;
};

Files::Files(platform::FileSystem& fileSystem, console::Console& console, values::StringStore& store,
             platform::Version dosVersion, uint32_t poolBytes)
    : impl_(std::make_unique<Impl>(fileSystem, console, store, dosVersion, poolBytes)) {}

Files::~Files() = default;

void Files::attachStandardHandles(platform::StandardHandles& handles) { impl_->attachStandardHandles(handles); }
void Files::openChannel(const values::StringValue& name, int16_t number, int16_t recordLength, uint16_t modeWord) {
  impl_->openChannel(name, number, recordLength, modeWord);
}
void Files::closeChannels(std::span<const int16_t> numbers) { impl_->closeChannels(numbers); }
void Files::closeAllChannels() { impl_->closeAllChannels(); }
Channel* Files::findChannel(int16_t number) { return impl_->findChannel(number); }
void Files::ensureNotOpen(const std::string& path) { impl_->ensureNotOpen(path); }
int16_t Files::endOfFile(int16_t number) { return impl_->endOfFile(number); }
void Files::selectInputChannel(int16_t number) { impl_->selectInputChannel(number); }
void Files::readLine(values::VariableId target) { impl_->readLine(target); }
void Files::selectOutputChannel(int16_t number) { impl_->selectOutputChannel(number); }
void Files::flushChannel(Channel& channel) { impl_->flushChannel(channel); }
void Files::deleteFiles(const values::StringValue& name) { impl_->deleteFiles(name); }
void Files::listDirectory(const values::StringValue& pattern) { impl_->listDirectory(pattern); }

}  // namespace indenter::files
