#pragma once

// In-memory platform for tests: a screen of cells, scripted keys and standard input,
// captured standard output, a settable DOS version and injectable start-up faults.

#include <deque>
#include <string>
#include <vector>

#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_serial_ports.h"
#include "platform/platform.h"

namespace indenter::platform::fake {

class FakeProcess final : public Process {
 public:
  Version version{5, 0};
  bool floatingPoint = true;
  bool storeRoom = true;
  bool storeSetUp = true;
  bool ctrlC = true;

  Version dosVersion() override { return version; }
  bool initialiseFloatingPoint() override { return floatingPoint; }
  bool stringStoreRoom() override { return storeRoom; }
  bool setUpStringStore() override { return storeSetUp; }
  bool ctrlCChecking() override { return ctrlC; }
  void setCtrlCChecking(bool on) override { ctrlC = on; }
  std::string signalName(int signal) override;
};

class FakeKeyboard;

class FakeHandles final : public StandardHandles {
 public:
  bool inputIsConsole = true;
  bool outputIsConsole = true;
  std::string input;  // what redirected standard input holds
  std::size_t inputPosition = 0;
  // A pipe whose writer stays: at the end of `input` a read waits instead of ending. The
  // events here arrive just as that wait begins; a pending event cuts it short, and a
  // wait that nothing would end throws ScriptExhausted.
  bool stalled = false;
  bool failsAtTheEnd = false;  // at the end of `input` a read fails, as on an I/O error
  std::deque<KeyboardEvent> arrivingAtTheWait;
  FakeKeyboard* keyboard = nullptr;  // where those events are recorded
  std::string output;                // what reached redirected standard output
  std::string pending;               // written but not yet flushed
  std::string failure;               // set: standard output fails with this, and takes nothing more
  bool errorIsTheScreen = false;     // standard error is the terminal that shows the screen
  std::string errorLines;            // what reached standard error, each line ended by LF

  uint16_t deviceInformation(int handle) override;
  InputByte readInputByte() override;
  // A read that fails does not wait.
  bool inputReady() override { return inputPosition < input.size() || failsAtTheEnd; }
  void writeOutput(const uint8_t* bytes, std::size_t count) override;
  std::span<uint8_t> outputRoom() override { return room_; }
  void commitOutput(std::size_t count) override { writeOutput(room_.data(), count); }
  void flushOutput() override;
  std::string outputFailure() override { return failure; }
  void writeErrorLine(std::string_view line, ErrorLine kind) override;
  // Everything written so far, flushed or not.
  std::string written() const { return output + pending; }

 private:
  std::vector<uint8_t> room_ = std::vector<uint8_t>(64 * 1024);
};

class FakeDisplay final : public Display {
 public:
  FakeDisplay(int columns = 80, int rows = 25);

  VideoState state;
  int cursorRow = 1;
  int cursorColumn = 1;
  CursorShape shape{6, 7};
  int bells = 0;
  int presents = 0;
  std::vector<Cell> cells;

  VideoState videoState() override { return state; }
  void setVideoMode(uint8_t mode) override { state.mode = mode; }
  void cursorPosition(int& row, int& column) override;
  void setCursorPosition(int row, int column) override;
  CursorShape cursorShape() override { return shape; }
  void setCursorShape(CursorShape newShape) override { shape = newShape; }
  void scrollUp(int top, int bottom, int lines, uint8_t fillAttribute) override;
  void storeCells(int row, int column, const Cell* stored, int count) override;
  Cell cellAt(int row, int column) override;
  void bell() override { ++bells; }
  void present() override { ++presents; }

  // Row `row` as text, trailing blanks kept.
  std::string rowText(int row) const;
  // Row `row` as text with trailing blanks removed.
  std::string trimmedRow(int row) const;
};

// Keys and events are scripted: each entry is a key or an event that the interception
// would have recorded at that point of the key stream.
class FakeKeyboard final : public Keyboard {
 public:
  struct Entry {
    Key key;
    KeyboardEvent event = KeyboardEvent::none;
    bool late = false;  // typed while the program waits: no discard of typed-ahead keys takes it
  };
  std::deque<Entry> script;
  bool interceptionInstalled = false;
  bool paused = false;
  int discards = 0;
  int pendingEvents = 0;    // bit set of the events recorded and not yet taken
  int signal = 15;          // what a scripted terminate event stands for
  bool terminated = false;  // a terminate event was recorded

  void typeText(const std::string& text);
  void typeKey(uint8_t character, uint8_t scan = 0) { script.push_back({{character, scan}}); }
  // A key typed while the program waits for it, after any discard of the keys typed ahead.
  void typeLateKey(uint8_t character) { script.push_back({{character, 0}, KeyboardEvent::none, true}); }
  void queueEvent(KeyboardEvent event) { script.push_back({{}, event}); }

  bool keyWaiting() override;
  Key takeKey() override;
  void discardTypedAhead() override;
  // Scripted keys are all there already.
  void letKeysArrive(int) override {}
  void waitForKeyOrEvent() override;
  void installInterception() override { interceptionInstalled = true; }
  void removeInterception() override { interceptionInstalled = false; }
  KeyboardEvent takeEvent() override;
  void setPaused(bool isPaused) override { paused = isPaused; }
  // Whether an event is recorded or next in the script.
  bool eventWaiting();
  int terminationSignal() override { return terminated ? signal : 0; }

 private:
  // Moves scripted events at the head of the script into the pending set.
  void collectEvents();
};

// Raised by the fake keyboard when a test's script runs dry while the program waits:
// the test did not expect the wait.
struct ScriptExhausted {};

struct FakePlatform {
  FakePlatform() { handles.keyboard = &keyboard; }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  FakeProcess process;
  FakeHandles handles;
  FakeDisplay display;
  FakeKeyboard keyboard;
  FakeFileSystem files;
  FakeSerialPorts serialPorts;

  Services services() { return {process, handles, display, keyboard, files, serialPorts}; }
};

}  // namespace indenter::platform::fake
