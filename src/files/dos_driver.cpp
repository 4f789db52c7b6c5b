#include "files/dos_driver.h"

#include <algorithm>
#include <utility>

#include "base/errors.h"
#include "files/dos_errors.h"

namespace indenter::files {
namespace {

using base::raiseError;
using platform::Handle;
using platform::Outcome;
namespace err = base::error;
namespace dos = platform::dosError;

constexpr uint16_t noRoomForDirectoryEntry = 82;
constexpr uint32_t appendSearchSpan = 128;

// Opens the file by the open rules of the DOS error map; returns the access code that
// succeeded. Nothing is left open when it raises.
class DosOpen {
 public:
  DosOpen(Devices& devices, const OpenRequest& request) : devices_(devices), fs_(devices.fs), request_(request) {}

  // Whether the open made the file, through the create of a name that DOS did not find.
  bool madeTheFile = false;

  uint8_t run(Handle& handle) {
    uint8_t code = accessCode();
    Outcome outcome = attempt(code, handle);
    if (outcome.ok()) return code;
    uint16_t e = outcome.error;
    if (e == dos::pathNotFound) raiseError(err::pathNotFound);
    if (request_.mode == mode::input)
      raiseError(e == dos::accessDenied ? accessDeniedRule(devices_.version, outcome) : err::fileNotFound);

    if (e == dos::fileNotFound) {
      Handle created = 0;
      Outcome made = fs_.create(request_.path, 0, created);
      devices_.checkCritical(made);
      if (!made.ok()) {
        if (made.error == dos::accessDenied)
          raiseError(devices_.version.major < 3 || made.extendedError == noRoomForDirectoryEntry
                         ? err::tooManyFiles
                         : err::pathFileAccessError);
        raiseError(laterRules(made.error));
      }
      madeTheFile = true;
      devices_.checkCritical(fs_.close(created));
      outcome = attempt(code, handle);
      if (outcome.ok()) return code;
      e = outcome.error;
    }

    if (e == dos::accessDenied) {
      if (request_.access != 0) raiseError(accessDeniedRule(devices_.version, outcome));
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
      raiseError(accessDeniedRule(devices_.version, outcome));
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
    devices_.checkCritical(outcome);
    return outcome;
  }

  base::RuntimeError laterRules(uint16_t e) const {
    if (e == dos::pathNotFound) return err::pathNotFound;
    if (e == dos::fileNotFound) return err::fileNotFound;
    if (request_.mode == mode::output) return err::tooManyFiles;
    return err::pathFileAccessError;
  }

  Devices& devices_;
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

}  // namespace

void DosDriver::open(Devices& devices, const OpenRequest& request, ChannelTable::NewRecord& record) {
  platform::FileSystem& fs = devices.fs;
  uint16_t bufferSize = request.mode == mode::binary   ? 1
                        : request.recordLength != 0    ? request.recordLength
                        : request.mode == mode::random ? 128
                                                       : 512;
  if (request.mode == mode::output || request.mode == mode::append) devices.table.ensureNotOpen(request.path);

  Handle handle = 0;
  DosOpen dosOpen(devices, request);
  uint8_t code = dosOpen.run(handle);
  OpenGuard guard(fs, handle);
  if (request.mode == mode::append && (code & 0x07) == 1) raiseError(err::pathFileAccessError);

  Channel* channel = &record.take(bufferSize);
  channel->mode = request.mode;
  channel->handle = handle;
  channel->device = 0;
  channel->width = 255;
  channel->flags = channelFlag::moreData;
  channel->made = dosOpen.madeTheFile;

  uint16_t info = 0;
  Outcome asked = fs.deviceInformation(handle, info);
  devices.checkCritical(asked);
  if (asked.ok() && (info & platform::deviceInfo::characterDevice) != 0) {
    channel->flags |=
        static_cast<uint8_t>(info & (platform::deviceInfo::consoleInput | platform::deviceInfo::consoleOutput |
                                     platform::deviceInfo::characterDevice));
    uint16_t raw = static_cast<uint16_t>((info | platform::deviceInfo::rawMode) & 0x00FF);
    Outcome switched = fs.setDeviceInformation(handle, raw);
    devices.checkCritical(switched);
    if (!switched.ok()) raiseError(err::deviceIoError);
    if (request.mode != mode::random && request.mode != mode::binary) {
      channel->buffer.resize(1);
      channel->recordLength = 1;
      if (channel->mode == mode::append) channel->mode = mode::output;
    }
  }
  bool characterDevice = (channel->flags & channelFlag::characterDevice) != 0;
  if (!characterDevice && channel->mode == mode::output) channel->flags |= channelFlag::truncatePending;
  takeRunLineEnd(devices, *channel);

  if (!characterDevice && channel->mode == mode::append) {
    uint32_t length = 0;
    Outcome sought = fs.seek(handle, 0, platform::SeekFrom::end, length);
    devices.checkCritical(sought);
    if (!sought.ok()) raiseError(err::badRecordNumber);
    uint32_t position = length;
    if (length > 0) {
      uint32_t start = length > appendSearchSpan ? length - appendSearchSpan : 0;
      uint32_t at = 0;
      sought = fs.seek(handle, static_cast<int32_t>(start), platform::SeekFrom::start, at);
      devices.checkCritical(sought);
      if (!sought.ok()) raiseError(err::badRecordNumber);
      position = start;
      while (readByte(devices, *channel)) ++position;
      if (position < length) {
        // The text ends at the Ctrl-Z: cut the file there at the first flush, so that what
        // stood after it cannot reappear behind the appended text.
        channel->flags |= channelFlag::truncatePending;
      }
      sought = fs.seek(handle, static_cast<int32_t>(position), platform::SeekFrom::start, at);
      devices.checkCritical(sought);
      if (!sought.ok()) raiseError(err::badRecordNumber);
    }
    channel->bufferIndex = 0;
    channel->fillCount = 0;
    channel->flags |= channelFlag::moreData;
  }
  guard.complete();
}

void DosDriver::close(Devices& devices, Channel& channel) {
  platform::FileSystem& fs = devices.fs;
  // Whatever the writing out raises, the handle goes back to DOS.
  struct HandleBack {
    platform::FileSystem& fs;
    Channel& channel;
    ~HandleBack() { closeHandle(fs, channel); }
  } handleBack{fs, channel};

  bool characterDevice = (channel.flags & channelFlag::characterDevice) != 0;
  if ((channel.mode == mode::output || channel.mode == mode::append) && !characterDevice) {
    flushChannel(devices, channel);
    uint32_t end = 0;
    Outcome sought = fs.seek(channel.handle, 0, platform::SeekFrom::end, end);
    devices.checkCritical(sought);
    if (!sought.ok()) raiseError(err::badRecordNumber);
  } else if (channel.bufferIndex > 0 && channel.mode != mode::input) {
    // A byte printed without a line end still reaches the device.
    flushChannel(devices, channel);
  }
  Outcome closed = closeHandle(fs, channel);
  if (!closed.ok()) devices.failTransfer(channel, closed);
}

std::unique_ptr<DeviceOperations> makeDosDriver() { return std::make_unique<DosDriver>(); }

}  // namespace indenter::files
