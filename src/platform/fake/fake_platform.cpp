/*
 * Plays the standard handles, screen and keyboard from memory, so that a test sets fields, runs
 * the program and reads back what it did. Keys and events share one script: the keyboard methods
 * that look at it first move events at its head into a pending bit set, and an event further back
 * stays hidden until the keys before it are gone. A stalled read of standard input polls that same
 * script. A wait that nothing scripted would end throws ScriptExhausted instead of hanging.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <string>

namespace indenter::platform::fake {

uint16_t FakeHandles::deviceInformation(int handle) {
  bool console = handle == 0 ? inputIsConsole : outputIsConsole;
  if (console) return deviceInfo::characterDevice | deviceInfo::consoleInput | deviceInfo::consoleOutput;
  return 0;  // a disk file
}

InputByte FakeHandles::readInputByte() {
  if (inputPosition < input.size()) return {InputByte::Kind::byte, static_cast<unsigned char>(input[inputPosition++])};
  if (failsAtTheEnd) return {InputByte::Kind::failed};
  if (!stalled) return {InputByte::Kind::end};
  if (keyboard != nullptr && !arrivingAtTheWait.empty()) {
    // Ahead of any keys still in the script: it is the latest thing to happen.
    keyboard->script.push_front({{}, arrivingAtTheWait.front()});
    arrivingAtTheWait.pop_front();
  }
  // The event stays pending for takeEvent; polling here only decides how the read ends.
  if (keyboard != nullptr && keyboard->eventWaiting())
    return {keyboard->terminationSignal() != 0 ? InputByte::Kind::terminated : InputByte::Kind::interrupted};
  throw ScriptExhausted{};
}

std::string FakeProcess::signalName(int signal) {
  switch (signal) {
    case 1:
      return "SIGHUP";
    case 2:
      return "SIGINT";
    case 15:
      return "SIGTERM";
    default:
      return "SIG" + std::to_string(signal);
  }
}

void FakeHandles::writeOutput(const uint8_t* bytes, std::size_t count) {
  if (!failure.empty()) return;
  pending.append(reinterpret_cast<const char*>(bytes), count);
}

void FakeHandles::writeErrorLine(std::string_view line, ErrorLine kind) {
  if (kind == ErrorLine::ending && errorIsTheScreen) return;
  errorLines.append(line);
  errorLines += '\n';
}

void FakeHandles::flushOutput() {
  output += pending;
  pending.clear();
}

FakeDisplay::FakeDisplay(int columns, int rows) {
  state.columns = static_cast<uint8_t>(columns);
  state.rows = static_cast<uint8_t>(rows);
  cells.assign(static_cast<std::size_t>(columns * rows), Cell{});
}

void FakeDisplay::cursorPosition(int& row, int& column) {
  row = cursorRow;
  column = cursorColumn;
}

void FakeDisplay::setCursorPosition(int row, int column) {
  cursorRow = row;
  cursorColumn = column;
}

void FakeDisplay::scrollUp(int top, int bottom, int lines, uint8_t fillAttribute) {
  int w = state.columns;
  auto at = [&](int row) { return cells.begin() + (row - 1) * w; };
  // For rows 2 to 5 and one line, rows 3 to 5 move to 2 to 4 and row 5 is blanked; any other line
  // count blanks the whole window.
  if (lines == 1 && bottom > top) std::copy(at(top + 1), at(bottom + 1), at(top));
  int firstBlank = (lines == 1 && bottom > top) ? bottom : top;
  std::fill(at(firstBlank), at(bottom + 1), Cell{' ', fillAttribute});
}

void FakeDisplay::storeCells(int row, int column, const Cell* stored, int count) {
  // Rows and columns count from 1: with 80 columns, row 2 column 3 is cell 82.
  std::size_t at = static_cast<std::size_t>((row - 1) * state.columns + column - 1);
  std::copy(stored, stored + count, cells.begin() + static_cast<std::ptrdiff_t>(at));
}

Cell FakeDisplay::cellAt(int row, int column) {
  return cells[static_cast<std::size_t>((row - 1) * state.columns + column - 1)];
}

std::string FakeDisplay::rowText(int row) const {
  std::string text;
  for (int c = 0; c < state.columns; ++c)
    text += static_cast<char>(cells[static_cast<std::size_t>((row - 1) * state.columns + c)].character);
  return text;
}

std::string FakeDisplay::trimmedRow(int row) const {
  std::string text = rowText(row);
  // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void FakeKeyboard::typeText(const std::string& text) {
  for (unsigned char c : text) script.push_back({{c, 0}});
}

void FakeKeyboard::collectEvents() {
  while (!script.empty()) {
    KeyboardEvent event = script.front().event;
    // While paused the interception swallows an ordinary key and resumes.
    bool resumingKey = event == KeyboardEvent::none && paused && interceptionInstalled;
    if (resumingKey) event = KeyboardEvent::pauseToggle;
    if (event == KeyboardEvent::none) break;
    // Event values must be zero or negative, as the negated value is the shift.
    int bit = 1 << -static_cast<int>(event);
    // A second press of a kind still pending is seen at the next poll.
    if ((pendingEvents & bit) != 0) break;
    pendingEvents |= bit;
    if (event == KeyboardEvent::terminate) terminated = true;
    script.pop_front();
    // Whatever follows the resuming key is left for a later poll, as paused is not cleared here.
    if (resumingKey) break;
  }
}

bool FakeKeyboard::keyWaiting() {
  collectEvents();
  // A pending event hides the keys behind it until takeEvent has taken it.
  return !script.empty() && pendingEvents == 0;
}

Key FakeKeyboard::takeKey() {
  collectEvents();
  // As on the host, a termination ends the wait.
  if (terminated) return {};
  if (script.empty()) throw ScriptExhausted{};
  Key key = script.front().key;
  script.pop_front();
  return key;
}

void FakeKeyboard::discardTypedAhead() {
  ++discards;
  // Events at the head go to the pending set first, or they would stop the discard at once.
  collectEvents();
  while (!script.empty() && script.front().event == KeyboardEvent::none && !script.front().late) script.pop_front();
  // Picks up an event that stopped the discard; the keys behind it stay in the script.
  collectEvents();
}

void FakeKeyboard::waitForKeyOrEvent() {
  collectEvents();
  if (script.empty() && pendingEvents == 0) throw ScriptExhausted{};
}

bool FakeKeyboard::eventWaiting() {
  collectEvents();
  return pendingEvents != 0 || terminated;
}

KeyboardEvent FakeKeyboard::takeEvent() {
  if (!interceptionInstalled) return KeyboardEvent::none;
  collectEvents();
  // One event a call, a termination before the others. Its bit is cleared but terminated stays
  // set, so takeKey keeps returning an empty key.
  for (KeyboardEvent e : {KeyboardEvent::terminate, KeyboardEvent::printerEchoToggle, KeyboardEvent::pauseToggle,
                          KeyboardEvent::breakKey}) {
    int bit = 1 << -static_cast<int>(e);
    if (pendingEvents & bit) {
      pendingEvents &= ~bit;
      return e;
    }
  }
  return KeyboardEvent::none;
}

}  // namespace indenter::platform::fake
