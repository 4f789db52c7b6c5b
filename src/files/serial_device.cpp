/*
 * Runs a COM port as a channel: open sets the port up and waits for its modem lines, reads and
 * writes go through the port's queues, and close drains what is left. Options, held byte and line
 * state are members, so one object serves one open channel at a time. Waits are cut into short
 * slices with waitCheck between them, so that it can raise and end them. ASCII transfer adds line
 * handling and Ctrl-Z as the end of data; the other kinds carry the binary flag.
 */
#include <algorithm>
#include <optional>
#include <utility>

#include "base/errors.h"
#include "files/device_options.h"
#include "files/named_devices.h"

namespace indenter::files {
namespace {

using base::raiseError;
namespace err = base::error;

constexpr uint8_t cr = 0x0D;
constexpr uint8_t lf = 0x0A;
constexpr uint8_t tab = 0x09;
constexpr uint8_t backspace = 0x08;
constexpr uint8_t ctrlZ = 0x1A;
// A device wait sleeps at most this long between two keyboard-event checks: a clock tick.
constexpr int sliceMs = 55;

// COM1 and COM2, through the serial adapters with their queues.
class SerialDevice final : public DeviceOperations {
 public:
  explicit SerialDevice(int port) : port_(port) {}

  void open(DeviceServices& services, const OpenRequest& request, ChannelRecords::NewRecord& record) override {
    if (request.mode == mode::binary) raiseError(err::badFileMode);
    // A second open would overwrite the options and held byte of the channel in use.
    if (serving_) raiseError(err::fileAlreadyOpen);
    // Only random mode needs a record buffer, 128 bytes unless a length was given.
    uint16_t bufferSize = request.mode == mode::random ? (request.recordLength != 0 ? request.recordLength : 128) : 0;
    Channel& channel = takeDeviceRecord(record, request.mode, bufferSize);
    std::optional<SerialOptions> parsed = parseSerialOptions(optionText(request.path));
    if (!parsed) raiseError(err::badFileName);
    if (services.serialPorts == nullptr) raiseError(err::deviceUnavailable);
    platform::SerialPorts& ports = *services.serialPorts;
    const SerialOptions& o = *parsed;
    platform::SerialSettings settings;
    settings.speed = o.speed;
    settings.parity = o.parity;
    settings.dataBits = o.dataBits;
    settings.stopBits = o.stopBits;
    settings.raiseRts = !o.noRts;
    settings.receiveQueueBytes = o.receiveQueueBytes;
    settings.transmitQueueBytes = o.transmitQueueBytes;
    if (ports.open(port_, settings) == platform::PortOpen::noSuchPort) raiseError(err::deviceUnavailable);
    // Until the open completes, a failure (the line wait, a break) gives the port back.
    PortBack back{ports, port_};

    uint64_t start = ports.nowMs();
    for (;;) {
      platform::ModemLines lines = ports.modemLines(port_);
      // A timeout of 0 means the line isn't waited for, so its state is ignored.
      bool dsr = o.dsTimeoutMs == 0 || lines.dsr;
      bool cd = o.cdTimeoutMs == 0 || lines.cd;
      if (dsr && cd) break;
      if (ports.nowMs() - start >= o.openTimeoutMs) raiseError(err::deviceTimeout);
      sliceWait(services, start, o.openTimeoutMs);
    }

    channel.width = 255;
    channel.column = 0;
    if (o.transfer != SerialTransfer::ascii) channel.flags |= channelFlag::binaryTransfer;
    // From here the port belongs to the channel, and close must give it back.
    back.kept = true;
    options_ = o;
    serving_ = true;
    hungUp_ = false;
    // Left from an earlier open, a held byte would be delivered as the first one of this channel.
    held_.reset();
    last_.reset();
    afterCr_ = false;
  }

  void close(DeviceServices& services, Channel& channel) override {
    platform::SerialPorts& ports = *services.serialPorts;
    // Cleared first, so that the port can be opened again even when the rest of the close raises.
    serving_ = false;
    // Declared before the send and the drain, either of which may raise: the port is closed on
    // each way out, after the drain when that succeeds.
    PortBack back{ports, port_};
    if ((channel.flags & channelFlag::binaryTransfer) == 0 && channel.mode != mode::input) send(services, ctrlZ);
    // The drain is bounded: a line that never takes the bytes must not hold the end.
    uint64_t start = ports.nowMs();
    // At least one second, or the CTS timeout when that is longer.
    uint64_t limit = std::max<uint64_t>(1000, options_.csTimeoutMs);
    while (!ports.transmitEmpty(port_)) {
      if (ports.nowMs() - start >= limit) raiseError(err::deviceTimeout);
      sliceWait(services, start, limit);
    }
  }

  FileEnd endOfFile(DeviceServices& services, Channel& channel) override {
    if (channel.mode == mode::output || channel.mode == mode::append) raiseError(err::badFileMode);
    // Any byte value may be data here, so the end just means nothing is waiting now, and the test
    // doesn't block.
    if ((channel.flags & channelFlag::binaryTransfer) != 0)
      return !held_ && services.serialPorts->received(port_) == 0 ? FileEnd::reached : FileEnd::notReached;
    if ((channel.flags & channelFlag::moreData) == 0) return FileEnd::reached;
    // In ASCII the end can be known only by reading: this waits for a byte, and Ctrl-Z comes back
    // as no byte. Anything else is put back for the next read.
    if (!readByte(services, channel)) return FileEnd::reached;
    unreadByte(services, channel);
    return FileEnd::notReached;
  }

  ChannelByte readByte(DeviceServices& services, Channel& channel) override {
    if (held_) {
      last_ = std::exchange(held_, std::nullopt);
      return last_;
    }
    platform::SerialPorts& ports = *services.serialPorts;
    uint8_t byte = 0;
    for (;;) {
      // Line errors are raised ahead of bytes already in the queue. A hang-up is just noted, so
      // those bytes are still delivered.
      raiseConditions(ports);
      if (ports.receive(port_, &byte, 1) == 1) break;
      // A line that is gone delivers what was queued, then fails.
      if (hungUp_) raiseError(err::deviceIoError);
      services.waitCheck();
      ports.waitForPort(port_, sliceMs);
    }
    last_ = byte;
    if ((channel.flags & channelFlag::binaryTransfer) == 0 && byte == ctrlZ) {
      // Lets later end tests answer at once instead of waiting on the line again.
      channel.flags &= static_cast<uint8_t>(~channelFlag::moreData);
      return {};
    }
    return byte;
  }

  void unreadByte(DeviceServices&, Channel&) override { held_ = last_; }

  void writeByte(DeviceServices& services, Channel& channel, uint8_t byte) override {
    // Binary transfer sends the byte as it is, with no column count and no line ends.
    if (options_.transfer == SerialTransfer::binary) {
      send(services, byte);
      return;
    }
    bool ascii = options_.transfer == SerialTransfer::ascii;
    // The LF of a typed CR LF is dropped because lineEnd has already sent one if the options ask
    // for it. With that option the pair goes out as CR LF, without it as CR alone.
    bool lfDropped = byte == lf && afterCr_ && ascii;
    // Only the byte directly after a line end is affected; lineEnd below may set this again.
    afterCr_ = false;
    if (lfDropped) return;
    if (byte >= 32) {
      send(services, byte);
      ++channel.column;
      // At width 80 the 80th character is sent and the line end follows it at once. Width 255
      // means no limit.
      if (channel.width != 255 && channel.column >= channel.width) lineEnd(services, channel);
    } else if (byte == cr) {
      lineEnd(services, channel);
    } else if (byte == tab && ascii) {
      // Spaces up to the next multiple of 8, at least one: column 5 sends three, column 8 sends
      // eight.
      do {
        send(services, ' ');
        ++channel.column;
      } while (channel.column % 8 != 0);
    } else if (byte == backspace) {
      send(services, byte);
      if (channel.column > 0) --channel.column;
    } else {
      send(services, byte);
    }
  }

  uint8_t channelColumn(DeviceServices&, Channel& channel) override { return channel.column; }
  uint8_t channelWidth(DeviceServices&, Channel& channel) override { return channel.width; }
  // The bytes a print statement ends its line with. The CR then passes through writeByte, where
  // the private lineEnd adds the LF if wanted.
  std::span<const uint8_t> lineEnd(const Channel&) const override {
    static constexpr uint8_t crAlone[] = {cr};
    return crAlone;
  }

 private:
  // Closes the port when it goes out of scope unless kept is set, which covers errors thrown in
  // between.
  struct PortBack {
    platform::SerialPorts& ports;
    int port;
    bool kept = false;
    ~PortBack() {
      if (!kept) ports.close(port);
    }
  };

  void lineEnd(DeviceServices& services, Channel& channel) {
    send(services, cr);
    channel.column = 0;
    if (options_.lineFeed) send(services, lf);
    afterCr_ = true;
  }

  // One slice of a wait that began at `start` and may last `limitMs`.
  void sliceWait(DeviceServices& services, uint64_t start, uint64_t limitMs) {
    platform::SerialPorts& ports = *services.serialPorts;
    services.waitCheck();
    // Measured after waitCheck, so time spent there counts. With a limit of 1000 and 970 gone, the
    // sleep is 30 ms, not 55; past the limit it is 0 and the caller's loop raises.
    uint64_t elapsed = ports.nowMs() - start;
    uint64_t left = limitMs > elapsed ? limitMs - elapsed : 0;
    ports.waitForPort(port_, static_cast<int>(std::min<uint64_t>(left, sliceMs)));
  }

  void raiseConditions(platform::SerialPorts& ports) {
    namespace line = platform::lineCondition;
    uint8_t conditions = ports.takeConditions(port_);
    // Stored before anything below can raise, so a hang-up reported together with another error
    // isn't lost.
    if ((conditions & line::hangUp) != 0) hungUp_ = true;
    if ((conditions & line::overflow) != 0) raiseError(err::communicationBufferOverflow);
    // Parity errors count only when the options ask for them and a parity is in use.
    bool parity = (conditions & line::parity) != 0 && options_.parityErrors && options_.parity != 'N';
    if ((conditions & (line::overrun | line::framing | line::breakSignal)) != 0 || parity)
      raiseError(err::deviceIoError);
  }

  // Waits for the handshake lines within their timeouts and for room in the transmit queue.
  void send(DeviceServices& services, uint8_t byte) {
    platform::SerialPorts& ports = *services.serialPorts;
    // The timeouts run anew for each byte sent.
    uint64_t start = ports.nowMs();
    for (;;) {
      platform::ModemLines lines = ports.modemLines(port_);
      uint64_t elapsed = ports.nowMs() - start;
      bool missing = false;
      uint64_t waitMs = sliceMs;
      auto line = [&](bool present, uint16_t timeoutMs) {
        if (timeoutMs == 0 || present) return;
        missing = true;
        if (elapsed >= timeoutMs) raiseError(err::deviceTimeout);
        // The sleep ends at the nearest timeout: with 100 ms allowed and 80 gone it is 20 ms.
        waitMs = std::min<uint64_t>(waitMs, timeoutMs - elapsed);
      };
      line(lines.cts, options_.csTimeoutMs);
      line(lines.dsr, options_.dsTimeoutMs);
      line(lines.cd, options_.cdTimeoutMs);
      // The byte isn't offered while a required line is missing. A full queue takes none, and the
      // loop tries again after the wait.
      if (!missing && ports.send(port_, &byte, 1) == 1) return;
      services.waitCheck();
      ports.waitForPort(port_, static_cast<int>(waitMs));
    }
  }

  int port_;
  SerialOptions options_;
  bool serving_ = false;
  // Remembered across reads, so the queue can run empty before the error is raised.
  bool hungUp_ = false;
  bool afterCr_ = false;
  ChannelByte held_;
  ChannelByte last_;
};

}  // namespace

std::unique_ptr<DeviceOperations> makeSerialDevice(int port) { return std::make_unique<SerialDevice>(port); }

}  // namespace indenter::files
