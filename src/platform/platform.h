#pragma once

// The DOS and PC services the program relies on, as one set of interfaces with DOS
// semantics: DOS paths in, DOS error codes out. The host implementation maps them onto
// Linux; the fake keeps everything in memory for tests.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace indenter::platform {

// DOS error codes as DOS functions return them.
namespace dosError {
inline constexpr uint16_t none = 0;
inline constexpr uint16_t invalidFunction = 1;
inline constexpr uint16_t fileNotFound = 2;
inline constexpr uint16_t pathNotFound = 3;
inline constexpr uint16_t tooManyOpenFiles = 4;
inline constexpr uint16_t accessDenied = 5;
inline constexpr uint16_t invalidHandle = 6;
inline constexpr uint16_t invalidAccessCode = 12;
inline constexpr uint16_t invalidDrive = 15;
inline constexpr uint16_t noMoreFiles = 18;
// 27h, from a close: bytes written before it did not fit on the disk. The drive writes
// behind the program's writes, so a full disk can be met after the last of them.
inline constexpr uint16_t diskFull = 39;
}  // namespace dosError

// Critical-error codes (interrupt 24h) as DOS hands them to the handler.
namespace criticalError {
inline constexpr int writeProtect = 0;
inline constexpr int unknownUnit = 1;
inline constexpr int notReady = 2;
inline constexpr int unknownMedia = 7;
inline constexpr int outOfPaper = 9;
inline constexpr int writeFault = 10;
inline constexpr int generalFailure = 12;
}  // namespace criticalError

// Bits of the device-information word (function 4400h).
namespace deviceInfo {
inline constexpr uint16_t consoleInput = 0x01;
inline constexpr uint16_t consoleOutput = 0x02;
inline constexpr uint16_t nulDevice = 0x04;
inline constexpr uint16_t rawMode = 0x20;
inline constexpr uint16_t characterDevice = 0x80;
}  // namespace deviceInfo

// What a DOS call that can fail reports: success, a DOS error code, or a critical
// error that the program's interrupt 24h handler would have received.
struct Outcome {
  uint16_t error = dosError::none;
  int critical = -1;           // >= 0: a critical error with this code arose instead
  bool criticalOnDisk = true;  // the critical error came from a disk, not a character device
  uint16_t extendedError = 0;  // what function 59h would answer for this failure

  bool ok() const { return error == dosError::none && critical < 0; }
  // Function 59h answers the code itself, unless the failure says more.
  static Outcome failure(uint16_t code, uint16_t extended) { return {code, -1, true, extended}; }
  static Outcome failure(uint16_t code) { return failure(code, code); }
  static Outcome criticalFailure(int code, bool onDisk) { return {0, code, onDisk, 0}; }
};

struct Version {
  uint8_t major = 5;
  uint8_t minor = 0;
};

// Process services: DOS version and the start-up facilities that can be missing.
class Process {
 public:
  virtual ~Process() = default;
  virtual Version dosVersion() = 0;            // function 30h
  virtual bool initialiseFloatingPoint() = 0;  // false: no floating-point support
  virtual bool stringStoreRoom() = 0;          // false: the data area leaves no room above the stack
  virtual bool setUpStringStore() = 0;         // false: the store cannot be set up
  virtual bool ctrlCChecking() = 0;            // function 33h, subfunction 00h
  virtual void setCtrlCChecking(bool on) = 0;  // function 33h, subfunction 01h
  // The name a shell gives the signal that ended the run, such as SIGTERM.
  virtual std::string signalName(int signal) = 0;
};

// One read of standard input: a byte, its end, a wait that a termination signal or a
// keyboard event (the break) cut short, or a read that failed (an I/O error).
struct InputByte {
  enum class Kind : uint8_t { byte, end, terminated, interrupted, failed };
  Kind kind = Kind::end;
  uint8_t byte = 0;  // for Kind::byte
  bool operator==(const InputByte&) const = default;
};

// What a line for standard error tells.
enum class ErrorLine : uint8_t {
  // How the run ended: left out where standard error is the terminal that shows the screen,
  // whose report tells the same.
  ending,
  // That standard output could not be written: nothing else tells of it.
  transcript,
};

// The standard handles 0 (input) and 1 (output), and standard error for the end.
class StandardHandles {
 public:
  virtual ~StandardHandles() = default;
  virtual uint16_t deviceInformation(int handle) = 0;  // function 4400h on handle 0 or 1
  // Function 3Fh, one byte.
  virtual InputByte readInputByte() = 0;
  virtual bool inputReady() = 0;  // function 4406h on handle 0
  // Function 40h on handle 1. Write-behind: the bytes may wait until flushOutput.
  virtual void writeOutput(const uint8_t* bytes, std::size_t count) = 0;
  // The free part of the block that writeOutput fills, for output composed in place: bytes
  // put there count once commitOutput takes them, and the room is then void. Anything
  // else written to handle 1 meanwhile voids it too.
  virtual std::span<uint8_t> outputRoom() = 0;
  virtual void commitOutput(std::size_t count) = 0;
  virtual void flushOutput() = 0;
  // Why redirected standard output could not be written (a full disk, an I/O error, a file-size
  // limit), once a write has failed; from then on nothing more is written. Empty while all was
  // written, and after a closed pipe, which only stops the echo.
  virtual std::string outputFailure() = 0;
  // A line for a script or a log, without its line end; written once the program is done with
  // the screen and standard output.
  virtual void writeErrorLine(std::string_view line, ErrorLine kind) = 0;
};

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

struct VideoState {
  uint8_t mode = 3;
  uint8_t columns = 80;
  uint8_t rows = 25;
  uint8_t page = 0;
  bool monochrome = false;
};

// Scan lines of the cursor; a start line with bit 5 set hides it.
struct CursorShape {
  uint8_t start = 6;
  uint8_t end = 7;
  bool hidden() const { return (start & 0x20) != 0; }
  bool operator==(const CursorShape&) const = default;
};
inline constexpr CursorShape hiddenCursor{0x20, 0};

// The text display. Rows and columns count from 1.
class Display {
 public:
  virtual ~Display() = default;
  virtual VideoState videoState() = 0;                      // int 10h 0Fh and 11h/30h
  virtual void setVideoMode(uint8_t mode) = 0;              // int 10h 00h
  virtual void cursorPosition(int& row, int& column) = 0;   // int 10h 03h
  virtual void setCursorPosition(int row, int column) = 0;  // int 10h 02h
  virtual CursorShape cursorShape() = 0;                    // int 10h 03h
  virtual void setCursorShape(CursorShape shape) = 0;       // int 10h 01h
  // Int 10h 06h over the full width: lines 0 blanks rows top..bottom, 1 scrolls them up.
  virtual void scrollUp(int top, int bottom, int lines, uint8_t fillAttribute) = 0;
  virtual void storeCells(int row, int column, const Cell* cells, int count) = 0;
  virtual Cell cellAt(int row, int column) = 0;
  virtual void bell() = 0;
  // Brings what a person sees up to date; called before every wait and at the end.
  virtual void present() = 0;
};

struct Key {
  uint8_t character = 0;  // AL
  uint8_t scan = 0;       // AH
  bool operator==(const Key&) const = default;
};

// What a character device that reads the keyboard takes of a key: its character, or for an
// extended key (character 0, or 0xE0 for a grey key) 0 and then its scan code. The count, 1
// or 2.
inline int keyBytes(Key key, uint8_t (&bytes)[2]) {
  if (key.character == 0 || key.character == 0xE0) {
    bytes[0] = 0;
    bytes[1] = key.scan;
    return 2;
  }
  bytes[0] = key.character;
  return 1;
}

// terminate: SIGTERM or SIGHUP arrived; it outranks the keys.
enum class KeyboardEvent : int { none = 0, breakKey = -1, pauseToggle = -2, printerEchoToggle = -3, terminate = -4 };

// The keyboard BIOS and the keyboard interception.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool keyWaiting() = 0;         // int 16h 11h
  virtual Key takeKey() = 0;             // int 16h 10h: waits for a key; {0, 0} after a termination
  virtual void discardTypedAhead() = 0;  // function 0Ch
  // Waits about this long for keys already on their way, before a discard.
  virtual void letKeysArrive(int milliseconds) = 0;
  // Blocks until a key waits or an event is pending; returns at once if either holds.
  virtual void waitForKeyOrEvent() = 0;
  virtual void installInterception() = 0;
  virtual void removeInterception() = 0;
  // One event per call: termination first, then printer echo, pause, break.
  virtual KeyboardEvent takeEvent() = 0;
  // A word that is zero whenever takeEvent would answer none, so that the check before every
  // statement can look at it instead of calling; nullptr where takeEvent must always be asked.
  virtual const std::atomic<unsigned>* pendingEvents() const { return nullptr; }
  // The signal that told the program to end (SIGTERM, SIGHUP and the like); 0 while none did.
  virtual int terminationSignal() = 0;
  // The interception treats keys differently while the program is paused.
  virtual void setPaused(bool paused) = 0;
};

using Handle = uint16_t;

// One entry found by findFirst or findNext.
struct FoundEntry {
  uint8_t attribute = 0;  // offset 15h of the find buffer
  std::string name;       // offset 1Eh: NAME.EXT, the dot only with an extension
  uint32_t size = 0;
};

// The disk transfer area of a search; the platform keeps its search state here.
struct FindBuffer {
  FoundEntry entry;
  std::vector<FoundEntry> remaining;
  std::size_t next = 0;
  // Set by a caller that reads only each entry's name and directory bit, as a listing does:
  // the read-only bit and the size may then be left out, which spares the host a look at
  // every entry. A search keeps it.
  bool namesAndKindsOnly = false;
};

struct FreeSpace {
  uint16_t sectorsPerCluster = 64;
  uint16_t bytesPerSector = 512;
  uint16_t availableClusters = 0;
};

namespace attribute {
inline constexpr uint8_t readOnly = 0x01;
inline constexpr uint8_t hidden = 0x02;
inline constexpr uint8_t system = 0x04;
inline constexpr uint8_t volumeLabel = 0x08;
inline constexpr uint8_t directory = 0x10;
inline constexpr uint8_t archive = 0x20;
}  // namespace attribute

enum class SeekFrom : uint8_t { start = 0, current = 1, end = 2 };

// DOS file services. Paths are full DOS paths such as C:\DOCS\READ.ME.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual char currentDrive() = 0;  // 19h
  // 47h: the current directory without a leading backslash, empty for the root.
  virtual Outcome currentDirectory(char drive, std::string& directory) = 0;
  // 3Dh; access code: bits 0-2 access (0 read, 1 write, 2 both), bits 4-7 sharing.
  virtual Outcome open(const std::string& path, uint8_t accessCode, Handle& handle) = 0;
  virtual Outcome create(const std::string& path, uint8_t attributes, Handle& handle) = 0;  // 3Ch
  virtual Outcome close(Handle handle) = 0;                                                 // 3Eh
  virtual Outcome read(Handle handle, uint8_t* buffer, uint16_t count, uint16_t& got) = 0;  // 3Fh
  // 3Fh for a file opened for reading only, the bytes lent instead of copied: the drive's own
  // copy of the next `count` bytes, read past as read would, or nullptr and nothing done where
  // read alone gives them (a device, the end of what the drive holds, a short read). The bytes
  // stay as they are until the handle's next read, seek or close; a lent read changes no
  // bytes lent before it.
  virtual const uint8_t* lendRead(Handle handle, uint16_t count) {
    (void)handle;
    (void)count;
    return nullptr;
  }
  // Where the next `count` bytes for write (40h) may be put before that write takes them from
  // there, so that it copies nothing, or nullptr where the drive keeps no such room. The write
  // answers as it would with its bytes anywhere else. Only the handle's next write, read or
  // close may touch the room's bytes; they are the caller's until then.
  virtual uint8_t* writeRoom(Handle handle, uint16_t count) {
    (void)handle;
    (void)count;
    return nullptr;
  }
  // 40h; a count of 0 cuts the file at the current position.
  virtual Outcome write(Handle handle, const uint8_t* bytes, uint16_t count, uint16_t& written) = 0;
  // 42h. The position is the host file's, which may pass the 32 bits of a DOS position: a
  // caller that goes on to use it tests that; one that does not (the close) takes any.
  virtual Outcome seek(Handle handle, int64_t offset, SeekFrom from, uint64_t& position) = 0;
  virtual Outcome deviceInformation(Handle handle, uint16_t& info) = 0;                               // 4400h
  virtual Outcome setDeviceInformation(Handle handle, uint16_t info) = 0;                             // 4401h
  virtual Outcome remove(const std::string& path) = 0;                                                // 41h
  virtual Outcome findFirst(const std::string& pattern, uint8_t attributes, FindBuffer& buffer) = 0;  // 4Eh
  virtual Outcome findNext(FindBuffer& buffer) = 0;                                                   // 4Fh
  virtual Outcome freeSpace(char drive, FreeSpace& space) = 0;                                        // 36h
  virtual void resetDisk() = 0;                                                                       // 0Dh
  // Run before a read that has to wait (a named pipe, a device), so that what the program
  // has written shows while it waits.
  virtual void setBeforeWait(std::function<void()> beforeWait) { (void)beforeWait; }
  // Whether two full paths name one existing file (on the host: the same device and inode).
  // No DOS call does this; the program uses it to refuse converting a file onto itself.
  virtual bool sameFile(const std::string& a, const std::string& b) {
    (void)a;
    (void)b;
    return false;
  }
  // What remove (41h) would answer for the path, with nothing removed: the trial of an output
  // name checks an existing file this way and leaves it in place.
  virtual Outcome checkRemove(const std::string& path) = 0;
};

// The serial adapters COM1 and COM2 (port 0 and 1) with their receive and transmit
// queues. The receive side runs apart from the program's thread and only fills the queue
// and records line conditions; the program only takes from it.
struct SerialSettings {
  uint32_t speed = 300;
  char parity = 'E';  // N, O, E, M or S
  uint8_t dataBits = 7;
  uint8_t stopBits = 1;  // 1, 2, or 15 for one and a half
  bool raiseRts = true;
  uint16_t receiveQueueBytes = 512;
  uint16_t transmitQueueBytes = 512;
};

struct ModemLines {
  bool cts = true;
  bool dsr = true;
  bool cd = true;
};

// Conditions the receive side has met since they were last taken.
namespace lineCondition {
inline constexpr uint8_t overrun = 0x01;
inline constexpr uint8_t parity = 0x02;
inline constexpr uint8_t framing = 0x04;
inline constexpr uint8_t breakSignal = 0x08;
inline constexpr uint8_t overflow = 0x10;  // the host reported bytes lost
inline constexpr uint8_t hangUp = 0x20;    // the line is gone; nothing more will come
}  // namespace lineCondition

enum class PortOpen : uint8_t { opened, noSuchPort };

class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  // Sets the port up (DTR raised, RTS as asked); a port the host lacks opens nothing.
  virtual PortOpen open(int port, const SerialSettings& settings) = 0;
  // Drops DTR and RTS, puts the host's settings back and frees the queues. Never fails.
  virtual void close(int port) = 0;
  virtual ModemLines modemLines(int port) = 0;
  // Takes up to `count` queued bytes without waiting.
  virtual std::size_t receive(int port, uint8_t* bytes, std::size_t count) = 0;
  virtual std::size_t received(int port) = 0;  // bytes waiting in the receive queue
  virtual uint8_t takeConditions(int port) = 0;
  // Puts as many bytes as the transmit queue takes; returns how many.
  virtual std::size_t send(int port, const uint8_t* bytes, std::size_t count) = 0;
  virtual bool transmitEmpty(int port) = 0;
  // Sleeps up to `milliseconds`, or less when a byte or a condition arrives.
  virtual void waitForPort(int port, int milliseconds) = 0;
  // The clock that device timeouts count on, in milliseconds.
  virtual uint64_t nowMs() = 0;
};

// Everything the program reaches of DOS and the PC; main builds it and passes it down.
struct Services {
  Process& process;
  StandardHandles& handles;
  Display& display;
  Keyboard& keyboard;
  FileSystem& files;
  SerialPorts& serialPorts;
};

}  // namespace indenter::platform
