// The named devices: the keyboard, the screen, the console, the printers with the echo
// printer, the serial ports and the pipe.

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "files/device_options.h"
#include "files/device_table.h"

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

// What follows the colon of the device's whole name.
std::span<const uint8_t> optionText(const std::string& path) {
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(path.data()), path.size());
  // The path must hold at least five characters, the name and its colon: "COM1:9600" leaves
  // "9600", and "LPT1:" leaves an empty span.
  return bytes.subspan(5);
}

Channel& takeDeviceRecord(ChannelTable::NewRecord& record, int8_t device, uint8_t mode, uint16_t bufferSize = 0) {
  Channel& channel = record.take(bufferSize);
  channel.mode = mode;
  channel.device = device;
  // With noHandle in place, a close that comes before a printer is attached finds nothing to give
  // back.
  channel.handle = noHandle;
  channel.flags = channelFlag::moreData;
  return channel;
}

// Operations that the device's modes never reach.
class OutputOnly : public DeviceOperations {
 public:
  FileEnd endOfFile(Devices&, Channel&) override { raiseError(err::badFileMode); }
  ChannelByte readByte(Devices&, Channel&) override { raiseError(err::badFileMode); }
  // readByte raises on these rows, so there is no delivered byte to put back.
  void unreadByte(Devices&, Channel&) override {}
};

// KYBD: input only; a key is read without echo, an extended key as 0 and its scan code.
class KeyboardDevice final : public DeviceOperations {
 public:
  void open(Devices&, const OpenRequest& request, ChannelTable::NewRecord& record) override {
    if (request.mode != mode::input) raiseError(err::badFileMode);
    Channel& channel = takeDeviceRecord(record, -1, mode::input);
    channel.width = 0;
  }
  // Held bytes are keyed by the channel's address. Without the erase, a later channel placed at
  // the same address could begin with a byte left by this one.
  void close(Devices&, Channel& channel) override { held_.erase(&channel); }
  FileEnd endOfFile(Devices&, Channel&) override { raiseError(err::illegalFunctionCall); }
  ChannelByte readByte(Devices& devices, Channel& channel) override {
    Held& held = held_[&channel];
    // The second byte of an extended key is delivered here, without touching the keyboard.
    if (held.next) {
      held.last = std::exchange(held.next, std::nullopt);
      return held.last;
    }
    if (devices.keyboard == nullptr) raiseError(err::deviceUnavailable);
    platform::Keyboard& keyboard = *devices.keyboard;
    // The key is looked for again after the check, which takes time and may act on keys, and once
    // more after the wait, which an event can end without a key.
    while (!keyboard.keyWaiting()) {
      devices.waitCheck();
      if (!keyboard.keyWaiting()) keyboard.waitForKeyOrEvent();
    }
    platform::Key key = keyboard.takeKey();
    // An extended key gives two reads: F1, with character 0 and scan code 0x3B, delivers 0 now and
    // 0x3B next time. A character of 0xE0 is delivered as 0 as well, so the reader meets one
    // prefix only.
    if (key.character == 0 || key.character == 0xE0) {
      held.next = key.scan;
      held.last = 0;
    } else {
      held.last = key.character;
    }
    return held.last;
  }
  void unreadByte(Devices&, Channel& channel) override {
    Held& held = held_[&channel];
    held.next = held.last;
  }
  void writeByte(Devices&, Channel&, uint8_t) override { raiseError(err::badFileMode); }
  uint8_t channelColumn(Devices&, Channel&) override { return 0; }
  uint8_t channelWidth(Devices&, Channel&) override { return 0; }

 private:
  struct Held {
    ChannelByte next;  // the byte held back for the next read
    ChannelByte last;  // the byte delivered last, for unreadByte
  };
  std::unordered_map<const Channel*, Held> held_;
};

// SCRN: the screen's own printing, with the redirection and the printer echo it applies.
class ScreenDevice final : public OutputOnly {
 public:
  void open(Devices&, const OpenRequest& request, ChannelTable::NewRecord& record) override {
    if (request.mode != mode::output && request.mode != mode::random) raiseError(err::badFileMode);
    // An open for random is recorded as output, so the later mode tests do not tell the two apart.
    takeDeviceRecord(record, -2, mode::output);
  }
  void close(Devices&, Channel&) override {}
  void writeByte(Devices& devices, Channel&, uint8_t byte) override { devices.console.writeChar(byte); }
  // Hands the whole item to the console in one call instead of byte by byte.
  void writeItem(Devices& devices, Channel&, std::span<const uint8_t> bytes) override {
    devices.console.writeText(bytes);
  }
  uint8_t channelColumn(Devices& devices, Channel&) override {
    return static_cast<uint8_t>(devices.console.outputColumn());
  }
  // Asked for at each fit test, so a change of the screen's width takes effect with the next item.
  uint8_t channelWidth(Devices& devices, Channel&) override { return devices.console.state().width; }
  std::span<const uint8_t> lineEnd(const Channel&) const override {
    static constexpr uint8_t crAlone[] = {cr};
    return crAlone;
  }
};

// CONS: DOS's direct console output, byte by byte.
class ConsoleDevice final : public OutputOnly {
 public:
  void open(Devices&, const OpenRequest& request, ChannelTable::NewRecord& record) override {
    if (request.mode != mode::output) raiseError(err::badFileMode);
    takeDeviceRecord(record, -3, mode::output);
  }
  void close(Devices&, Channel&) override {}
  void writeByte(Devices& devices, Channel&, uint8_t byte) override {
    // 0xFF would ask DOS's direct console call for input, so it is not passed on.
    if (byte != 0xFF) devices.console.directOutput(byte);
  }
  uint8_t channelColumn(Devices&, Channel&) override { return 0; }
  // 255 means no limit, which makes fitItem return before it looks at the column.
  uint8_t channelWidth(Devices&, Channel&) override { return 255; }
};

// The printer rules: the column counted, CR followed by LF, the LF of a line end after it
// dropped, and a line end when a printable byte reaches the width.
template <typename Emit>
void printerRule(PrinterRow& row, uint8_t byte, bool binary, bool lfAfterCr, Emit emit) {
  // Only a CR, a backspace and bytes from 32 up move the column; an LF or another control byte
  // leaves it alone. A backspace at column 0 stays there.
  auto count = [&](uint8_t b) {
    if (b == cr)
      row.column = 0;
    else if (b == backspace)
      row.column = static_cast<uint8_t>(row.column > 0 ? row.column - 1 : 0);
    else if (b >= 32)
      ++row.column;
  };
  // Counting comes before the binary branch, so the shared column follows binary output too.
  count(byte);
  if (binary) {
    emit(byte);
    return;
  }
  // Only one LF is dropped after a CR: CR LF LF comes out as CR, the added LF and the last LF,
  // which keeps the blank line.
  if (byte == lf && row.afterCr) {
    row.afterCr = false;
    return;
  }
  row.afterCr = false;
  emit(byte);
  if (byte == cr) {
    if (lfAfterCr) emit(lf);
    row.afterCr = true;
  } else if (byte >= 32 && row.width != 255 && row.column == row.width) {
    // At width 80 the 80th printable byte is followed at once by CR and LF. One byte can thus emit
    // three, the size of the array in PrinterDevice::writeByte. Setting afterCr makes an LF that
    // comes next vanish instead of feeding a second line.
    emit(cr);
    emit(lf);
    row.column = 0;
    row.afterCr = true;
  }
}

// The printer test: the DOS device of the same name, a character device, in raw mode.
// Anything else gives the handle back and raises 68.
void attachPrinter(Devices& devices, Channel& channel, int unit) {
  std::string name = "C:\\LPT" + std::to_string(unit + 1);
  platform::Handle handle = 0;
  if (!devices.fs.open(name, 1, handle).ok()) raiseError(err::deviceUnavailable);
  uint16_t info = 0;
  // The chain stops at its first failure. The raw-mode bit is added to the bits just read, so the
  // others keep their values, and the mask clears the high byte, which DOS requires to be zero
  // when the information is set.
  bool usable =
      devices.fs.deviceInformation(handle, info).ok() && (info & platform::deviceInfo::characterDevice) != 0 &&
      devices.fs.setDeviceInformation(handle, static_cast<uint16_t>((info | platform::deviceInfo::rawMode) & 0xFF))
          .ok();
  if (!usable) {
    // The handle is not in the channel yet, so no later close would find it; it has to go back
    // here.
    devices.fs.close(handle);
    raiseError(err::deviceUnavailable);
  }
  // Stored only after every test has passed: a channel holds either a usable printer handle or
  // noHandle.
  channel.handle = handle;
  channel.flags |= channelFlag::characterDevice;
}

void writePrinter(Devices& devices, Channel& channel, const uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    // A write takes a 16-bit count, so 70000 bytes go out as 65535 and then 4465 if each write is
    // complete.
    uint16_t chunk = static_cast<uint16_t>(std::min<std::size_t>(count, 0xFFFF));
    uint16_t written = 0;
    platform::Outcome outcome = devices.fs.write(channel.handle, bytes, chunk, written);
    // Comes before the general test, so that a critical error raises its own error and not 68.
    devices.checkCritical(outcome);
    // A write that succeeds but takes nothing must count as a failure, or the loop would never
    // end. A partial write just continues with the rest.
    if (!outcome.ok() || written == 0) raiseError(err::deviceUnavailable);
    bytes += written;
    count -= written;
  }
}

void detachPrinter(Devices& devices, Channel& channel) {
  if (channel.handle == noHandle) return;
  // The channel loses its handle before the outcome is looked at, so a failed close that raises
  // cannot lead to a second close of the same handle.
  platform::Outcome closed = devices.fs.close(std::exchange(channel.handle, noHandle));
  if (!closed.ok()) devices.failTransfer(channel, closed);
}

// LPT1 to LPT3.
class PrinterDevice final : public OutputOnly {
 public:
  explicit PrinterDevice(int unit) : unit_(unit) {}

  void open(Devices& devices, const OpenRequest& request, ChannelTable::NewRecord& record) override {
    if (request.mode != mode::output && request.mode != mode::random) raiseError(err::badFileMode);
    Channel& channel = takeDeviceRecord(record, static_cast<int8_t>(-6 - unit_), request.mode);
    // The options are read before the printer is attached, so a bad option text raises while no
    // host handle is held.
    std::optional<PrinterOptions> options = parsePrinterOptions(optionText(request.path));
    if (!options) raiseError(err::badFileName);
    if (options->binary) channel.flags |= channelFlag::binaryTransfer;
    attachPrinter(devices, channel, unit_);
  }
  void close(Devices& devices, Channel& channel) override { detachPrinter(devices, channel); }
  void writeByte(Devices& devices, Channel& channel, uint8_t byte) override {
    // Column, width and CR state belong to the printer, not the channel: two channels on LPT1, and
    // the echo printer, continue each other's line.
    PrinterRow& row = devices.printers[static_cast<std::size_t>(unit_)];
    bool binary = (channel.flags & channelFlag::binaryTransfer) != 0;
    // A random channel on a printer of width 255 gets its CR without the added LF.
    bool lfAfterCr = !(channel.mode == mode::random && row.width == 255);
    uint8_t out[3];
    std::size_t n = 0;
    printerRule(row, byte, binary, lfAfterCr, [&](uint8_t b) { out[n++] = b; });
    // For a dropped LF n is 0 and nothing is written.
    writePrinter(devices, channel, out, n);
  }
  uint8_t channelColumn(Devices& devices, Channel&) override {
    return devices.printers[static_cast<std::size_t>(unit_)].column;
  }
  uint8_t channelWidth(Devices& devices, Channel&) override {
    return devices.printers[static_cast<std::size_t>(unit_)].width;
  }

 private:
  int unit_;
};

// COM1 and COM2.
class SerialDevice final : public DeviceOperations {
 public:
  explicit SerialDevice(int port) : port_(port) {}

  void open(Devices& devices, const OpenRequest& request, ChannelTable::NewRecord& record) override {
    if (request.mode == mode::binary) raiseError(err::badFileMode);
    // This object serves one channel at a time, since its options and held bytes exist once per
    // port. The test comes before the record is taken.
    if (serving_) raiseError(err::fileAlreadyOpen);
    // Only a random channel gets a record buffer: the given length, or 128 when it is 0.
    uint16_t bufferSize = request.mode == mode::random ? (request.recordLength != 0 ? request.recordLength : 128) : 0;
    Channel& channel = takeDeviceRecord(record, static_cast<int8_t>(-4 - port_), request.mode, bufferSize);
    std::optional<SerialOptions> parsed = parseSerialOptions(optionText(request.path));
    if (!parsed) raiseError(err::badFileName);
    if (devices.serialPorts == nullptr) raiseError(err::deviceUnavailable);
    platform::SerialPorts& ports = *devices.serialPorts;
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
      // A timeout of 0 switches the test of its line off. With the default options only DSR is
      // waited for, as the CD timeout is 0.
      bool dsr = o.dsTimeoutMs == 0 || lines.dsr;
      bool cd = o.cdTimeoutMs == 0 || lines.cd;
      if (dsr && cd) break;
      // The lines are tested before the clock, so an open timeout of 0 still succeeds when they
      // are already up, and fails at once when they are not.
      if (ports.nowMs() - start >= o.openTimeoutMs) raiseError(err::deviceTimeout);
      sliceWait(devices, start, o.openTimeoutMs);
    }

    channel.width = 255;
    channel.column = 0;
    // Without ASC or BIN the channel carries the binary flag for reading, so Ctrl-Z is plain data,
    // yet writeByte goes by options_.transfer and still counts columns and handles CR.
    if (o.transfer != SerialTransfer::ascii) channel.flags |= channelFlag::binaryTransfer;
    // From here on the port stays open. The members are set only now, so an open that fails leaves
    // serving_ false and the port can be opened again.
    back.kept = true;
    options_ = o;
    serving_ = true;
    hungUp_ = false;
    // The row outlives its channels, so bytes and CR state left by the last one must be cleared.
    held_.reset();
    last_.reset();
    afterCr_ = false;
  }

  void close(Devices& devices, Channel& channel) override {
    platform::SerialPorts& ports = *devices.serialPorts;
    // Cleared first, so that an error further down does not leave the port marked as taken.
    serving_ = false;
    // `kept` stays false: the port is closed on every way out, after the drain or when a step
    // raises.
    PortBack back{ports, port_};
    // Ends the text for the receiver, but only on an ASC channel that may write. The wait for the
    // handshake lines can raise here.
    if ((channel.flags & channelFlag::binaryTransfer) == 0 && channel.mode != mode::input) send(devices, ctrlZ);
    // The drain is bounded: a line that never takes the bytes must not hold the end.
    uint64_t start = ports.nowMs();
    // At least one second, longer when the CS timeout is: CS3000 allows three seconds.
    uint64_t limit = std::max<uint64_t>(1000, options_.csTimeoutMs);
    while (!ports.transmitEmpty(port_)) {
      if (ports.nowMs() - start >= limit) raiseError(err::deviceTimeout);
      sliceWait(devices, start, limit);
    }
  }

  FileEnd endOfFile(Devices& devices, Channel& channel) override {
    if (channel.mode == mode::output || channel.mode == mode::append) raiseError(err::badFileMode);
    // Any byte may be data here, so the end is just an empty receive queue and no byte held back;
    // more may arrive later.
    if ((channel.flags & channelFlag::binaryTransfer) != 0)
      return !held_ && devices.serialPorts->received(port_) == 0 ? FileEnd::reached : FileEnd::notReached;
    // Once Ctrl-Z has been read, the answer comes from the flag without waiting on the port.
    if ((channel.flags & channelFlag::moreData) == 0) return FileEnd::reached;
    // Looks one byte ahead, which waits until a byte arrives, and puts it back for the next read.
    if (!readByte(devices, channel)) return FileEnd::reached;
    unreadByte(devices, channel);
    return FileEnd::notReached;
  }

  ChannelByte readByte(Devices& devices, Channel& channel) override {
    if (held_) {
      last_ = std::exchange(held_, std::nullopt);
      return last_;
    }
    platform::SerialPorts& ports = *devices.serialPorts;
    uint8_t byte = 0;
    for (;;) {
      // Conditions come before data on every round, so an overflow is raised even while bytes are
      // still queued.
      raiseConditions(ports);
      if (ports.receive(port_, &byte, 1) == 1) break;
      // A line that is gone delivers what was queued, then fails.
      if (hungUp_) raiseError(err::deviceIoError);
      devices.waitCheck();
      // The wait is kept to one slice so that the conditions and the event check get their turn
      // while the line is silent.
      ports.waitForPort(port_, sliceMs);
    }
    last_ = byte;
    if ((channel.flags & channelFlag::binaryTransfer) == 0 && byte == ctrlZ) {
      // Clearing the flag lets later end tests report the end.
      channel.flags &= static_cast<uint8_t>(~channelFlag::moreData);
      return {};
    }
    return byte;
  }

  void unreadByte(Devices&, Channel&) override { held_ = last_; }

  void writeByte(Devices& devices, Channel& channel, uint8_t byte) override {
    // BIN sends every byte unchanged and leaves the column alone.
    if (options_.transfer == SerialTransfer::binary) {
      send(devices, byte);
      return;
    }
    bool ascii = options_.transfer == SerialTransfer::ascii;
    // With ASC the LF after a CR is dropped, because lineEnd has already sent an LF if the LF
    // option asks for one. Without ASC it goes out like other control bytes.
    bool lfDropped = byte == lf && afterCr_ && ascii;
    afterCr_ = false;
    if (lfDropped) return;
    if (byte >= 32) {
      send(devices, byte);
      ++channel.column;
      // The column is compared after counting, so the byte that fills the line goes out first and
      // the line end follows it.
      if (channel.width != 255 && channel.column >= channel.width) lineEnd(devices, channel);
    } else if (byte == cr) {
      lineEnd(devices, channel);
    } else if (byte == tab && ascii) {
      // Sends at least one space: from column 5 three spaces reach 8, and from column 8 eight
      // reach 16.
      do {
        send(devices, ' ');
        ++channel.column;
      } while (channel.column % 8 != 0);
    } else if (byte == backspace) {
      send(devices, byte);
      if (channel.column > 0) --channel.column;
    } else {
      send(devices, byte);
    }
  }

  uint8_t channelColumn(Devices&, Channel& channel) override { return channel.column; }
  uint8_t channelWidth(Devices&, Channel& channel) override { return channel.width; }
  std::span<const uint8_t> lineEnd(const Channel&) const override {
    // The CR comes back through writeByte, where the private lineEnd adds the LF if the option is
    // set.
    static constexpr uint8_t crAlone[] = {cr};
    return crAlone;
  }

 private:
  // Closes the port when the scope is left, by return or by exception, unless `kept` was set.
  struct PortBack {
    platform::SerialPorts& ports;
    int port;
    bool kept = false;
    ~PortBack() {
      if (!kept) ports.close(port);
    }
  };

  void lineEnd(Devices& devices, Channel& channel) {
    send(devices, cr);
    channel.column = 0;
    if (options_.lineFeed) send(devices, lf);
    afterCr_ = true;
  }

  // One slice of a wait that began at `start` and may last `limitMs`.
  void sliceWait(Devices& devices, uint64_t start, uint64_t limitMs) {
    platform::SerialPorts& ports = *devices.serialPorts;
    devices.waitCheck();
    // Measured after waitCheck, so the time spent there counts against the limit.
    uint64_t elapsed = ports.nowMs() - start;
    // Stops at 0; past the limit the unsigned subtraction would wrap to a huge wait.
    uint64_t left = limitMs > elapsed ? limitMs - elapsed : 0;
    ports.waitForPort(port_, static_cast<int>(std::min<uint64_t>(left, sliceMs)));
  }

  void raiseConditions(platform::SerialPorts& ports) {
    namespace line = platform::lineCondition;
    uint8_t conditions = ports.takeConditions(port_);
    // Only remembered, not raised, so that readByte can still hand out what the queue holds.
    if ((conditions & line::hangUp) != 0) hungUp_ = true;
    if ((conditions & line::overflow) != 0) raiseError(err::communicationBufferOverflow);
    // A parity error counts only with the PE option and a parity other than N; overrun, framing
    // and break conditions raise regardless.
    bool parity = (conditions & line::parity) != 0 && options_.parityErrors && options_.parity != 'N';
    if ((conditions & (line::overrun | line::framing | line::breakSignal)) != 0 || parity)
      raiseError(err::deviceIoError);
  }

  // Waits for the handshake lines within their timeouts and for room in the transmit queue.
  void send(Devices& devices, uint8_t byte) {
    platform::SerialPorts& ports = *devices.serialPorts;
    // The clock starts anew for each byte, so the timeouts limit the wait for one byte and not for
    // a whole item.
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
        // Sleeps no longer than the nearest timeout: with CS at 1000 and 980 ms gone, the wait is
        // 20 ms and not 55.
        waitMs = std::min<uint64_t>(waitMs, timeoutMs - elapsed);
      };
      line(lines.cts, options_.csTimeoutMs);
      line(lines.dsr, options_.dsTimeoutMs);
      line(lines.cd, options_.cdTimeoutMs);
      // The byte is offered only when no awaited line is missing. If the queue takes nothing, the
      // loop goes round again with the event check running.
      if (!missing && ports.send(port_, &byte, 1) == 1) return;
      devices.waitCheck();
      ports.waitForPort(port_, static_cast<int>(waitMs));
    }
  }

  int port_;
  // The options of the channel being served; writing, the handshake waits and the parity test all
  // read them.
  SerialOptions options_;
  bool serving_ = false;
  bool hungUp_ = false;
  bool afterCr_ = false;
  ChannelByte held_;
  ChannelByte last_;
};

// PIPE: nothing is ever available, and its option text is never run.
class PipeDevice final : public DeviceOperations {
 public:
  // An open raises before it takes a record, so it leaves nothing to free.
  void open(Devices&, const OpenRequest&, ChannelTable::NewRecord&) override { raiseError(err::deviceUnavailable); }
  void close(Devices&, Channel&) override { raiseError(err::deviceUnavailable); }
  FileEnd endOfFile(Devices&, Channel&) override { raiseError(err::deviceUnavailable); }
  ChannelByte readByte(Devices&, Channel&) override { raiseError(err::deviceUnavailable); }
  void unreadByte(Devices&, Channel&) override { raiseError(err::deviceUnavailable); }
  void writeByte(Devices&, Channel&, uint8_t) override { raiseError(err::deviceUnavailable); }
  uint8_t channelColumn(Devices&, Channel&) override { raiseError(err::deviceUnavailable); }
  uint8_t channelWidth(Devices&, Channel&) override { raiseError(err::deviceUnavailable); }
};

// A line without an LF is written out once this many bytes wait, which bounds the buffer.
constexpr std::size_t echoBatch = 512;

}  // namespace

std::unique_ptr<DeviceOperations> makeKeyboardDevice() { return std::make_unique<KeyboardDevice>(); }
std::unique_ptr<DeviceOperations> makeScreenDevice() { return std::make_unique<ScreenDevice>(); }
std::unique_ptr<DeviceOperations> makeConsoleDevice() { return std::make_unique<ConsoleDevice>(); }
std::unique_ptr<DeviceOperations> makeSerialDevice(int port) { return std::make_unique<SerialDevice>(port); }
std::unique_ptr<DeviceOperations> makePrinterDevice(int unit) { return std::make_unique<PrinterDevice>(unit); }
std::unique_ptr<DeviceOperations> makePipeDevice() { return std::make_unique<PipeDevice>(); }

// The echo printer.

EchoPrinterChannel::~EchoPrinterChannel() {
  // Ignores the outcome, since a destructor must not raise. Bytes still waiting are not written
  // here; close does that.
  if (channel_ && channel_->handle != noHandle) devices_.fs.close(channel_->handle);
}

void EchoPrinterChannel::echoByte(uint8_t byte) {
  // The printer is opened at the first echoed byte, and again at the next one after a close.
  if (!channel_) {
    auto channel = std::make_unique<Channel>();
    channel->mode = mode::output;
    channel->device = -6;
    channel->handle = noHandle;
    // Attached before channel_ is set, so a printer that fails leaves no half-made channel and the
    // next byte tries again.
    attachPrinter(devices_, *channel, 0);
    channel_ = std::move(channel);
  }
  bool lineDone = false;
  // Works on the row that LPT1's channels use, in text mode and with an LF after each CR, so a
  // line echoed at width 80 breaks after 80 printable bytes.
  printerRule(devices_.printers[0], byte, false, true, [&](uint8_t b) {
    channel_->buffer.push_back(b);
    lineDone = lineDone || b == lf;
  });
  // Batched by line: a whole line is one write.
  if (lineDone || channel_->buffer.size() >= echoBatch) flushEcho();
}

void EchoPrinterChannel::flushEcho() {
  if (!channel_ || channel_->buffer.empty()) return;
  // The bytes count as written from the moment the write is asked for.
  std::vector<uint8_t> bytes = std::move(channel_->buffer);
  // A moved-from vector is valid but its content is unspecified, so it is emptied explicitly
  // before more bytes are added.
  channel_->buffer.clear();
  writePrinter(devices_, *channel_, bytes.data(), bytes.size());
}

void EchoPrinterChannel::close() {
  if (!channel_) return;
  // Released first, whatever the close raises.
  std::unique_ptr<Channel> channel = std::move(channel_);
  // Declared after `channel`, so it is destroyed first and the reference still holds. It closes
  // the handle when the write below raises.
  struct HandleBack {
    Devices& devices;
    Channel& channel;
    ~HandleBack() {
      if (channel.handle != noHandle) devices.fs.close(channel.handle);
    }
  } back{devices_, *channel};
  std::vector<uint8_t> bytes = std::move(channel->buffer);
  if (!bytes.empty()) writePrinter(devices_, *channel, bytes.data(), bytes.size());
  // Takes the handle out of the channel, so HandleBack finds noHandle afterwards and does not
  // close it twice.
  detachPrinter(devices_, *channel);
}

}  // namespace indenter::files
