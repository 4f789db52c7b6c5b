#pragma once

// The output side of the console: a model of the PC text screen with its cursor and text
// window, the print operations with their fits rule, and redirected standard output as a
// byte stream with its own column count.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/events.h"
#include "base/messages.h"
#include "console/echo_printer.h"
#include "console/print_target.h"
#include "platform/platform.h"
#include "values/string_store.h"
#include "values/string_value.h"

namespace indenter::console {

struct ScreenState {
  uint8_t width = 80;
  uint8_t height = 25;
  uint8_t cursorRow = 1;
  uint8_t cursorColumn = 1;  // width + 1: the row is full, the next printable byte wraps
  uint8_t windowTop = 1;
  uint8_t windowBottom = 24;
  uint8_t textAttribute = 7;
  uint8_t fillAttribute = 7;
  bool outputRedirected = false;
  bool inputRedirected = false;
  uint8_t streamColumn = 1;
  bool printerEcho = false;
  bool functionKeyLine = false;
  bool screenTouched = false;
  bool scrollPending = false;
  bool setModeAtFirstOutput = false;
  bool lineEditing = false;  // a reply is being typed: the line editor routes its own echo
  platform::VideoState savedVideo;
  platform::CursorShape savedCursorShape;
};

class Console final : public base::PrinterEchoSwitch {
 public:
  Console(platform::Display& display, platform::StandardHandles& handles, values::StringStore& store);

  // What others may ask; every change goes through the operations below.
  const ScreenState& state() const { return state_; }

  void initConsole();
  void restoreConsole();
  // Raises "Illegal function call" (5) for a form outside -1..2.
  void clearScreen(int16_t form);
  // Raises "Illegal function call" (5) unless 1 <= top <= bottom <= H; does nothing while output is
  // redirected.
  void setTextWindow(int16_t top, int16_t bottom);

  void writeChar(uint8_t byte);
  void writeText(std::span<const uint8_t> bytes);
  void writeText(std::string_view text);
  void lineEnd();
  void writeMessage(base::MessageId id);
  int outputColumn() const;

  // Print operations: to the console, or to the selected channel for this statement.
  // A temporary item is released once its bytes are written.
  void printText(const values::StringValue& text);
  // Inline, so that the value's bytes are found where the caller made the value.
  void printLine(const values::StringValue& text) {
    std::span<const uint8_t> bytes = store_.bytes(text);
    if (target_ != nullptr) {
      std::exchange(target_, nullptr)->printLine(bytes);
      store_.release(text);
      return;
    }
    printLineOnConsole(bytes);
    store_.release(text);
  }
  void printInteger(int32_t value);
  void endPrintStatement() {
    PrintTarget* ended = target_;
    target_ = nullptr;
    if (ended != nullptr) ended->endStatement();
  }
  void drawFunctionKeyLine();

  void setPrintTarget(PrintTarget* target) { target_ = target; }
  PrintTarget* printTarget() const { return target_; }
  void setEchoPrinter(EchoPrinter* printer) { echoPrinter_ = printer; }
  EchoPrinter* echoPrinter() const { return echoPrinter_; }

  // The screen alone: a printable cell at the cursor, with the wrap and the scrolling
  // of the text window. The line editor's echo uses it.
  void screenPrintable(uint8_t byte);
  void screenPrintables(const uint8_t* bytes, std::size_t count);
  void screenNewLine();
  // A line end on the screen (and the printer) even while output is redirected.
  void consoleLineEnd();
  // What writeChar sends to redirected output or the printer, leaving the screen alone.
  void writeBesideScreen(uint8_t byte);
  // Moves the tracked cursor on the screen; the first screen output is made first.
  void placeCursor(int row, int column);

  // The line editor's step back: one column left, from the first column to the last of
  // the row above; a full row's pending wrap counts as its last column.
  void cursorBack();
  // A reply is being typed from begin to end: the key line then shows even while output
  // is redirected.
  void beginReplyEditing() { state_.lineEditing = true; }
  void endReplyEditing() { state_.lineEditing = false; }
  // The key-line key: the line on or off, drawn at once.
  void toggleFunctionKeyLine();
  // The hardware cursor at the tracked one while a reply is awaited: an underline, or a
  // half block in insert mode.
  void showReplyCursor(bool insertMode);
  void hideCursor();
  // The hardware cursor at the tracked one with the shape found at start, so that a wait
  // for a key outside a reply shows where it waits.
  void showCursor();
  // Rings the display's terminal; never a byte of redirected output.
  void bell();

  void togglePrinterEcho() override { state_.printerEcho = !state_.printerEcho; }
  void setPrinterEcho(bool on) { state_.printerEcho = on; }

  // Teletype output of the report onto the screen: CR, LF and the bell act, the rest is
  // a cell; the whole screen scrolls at its last row. The hardware cursor, hidden, follows.
  void teletype(uint8_t byte);

  // DOS's direct console output: teletype on the screen, the byte unchanged to redirected
  // output, never to the printer.
  void directOutput(uint8_t byte);

  // Writes out redirected output and the echo, and brings the display up to date; before
  // every wait. Raises what the echo printer raises, after the rest is done.
  void flush();

 private:
  void firstScreenOutput();
  void screenControl(uint8_t byte);
  void scrollWindow();
  void streamByte(uint8_t byte);
  void echoToPrinter(uint8_t byte);
  void applyFitsRule(std::size_t length);
  void printBytes(std::span<const uint8_t> bytes);
  void printLineOnConsole(std::span<const uint8_t> bytes);
  [[gnu::noinline]] void printLineInFull(std::span<const uint8_t> bytes);

  platform::Display& display_;
  platform::StandardHandles& handles_;
  values::StringStore& store_;
  ScreenState state_;
  PrintTarget* target_ = nullptr;
  EchoPrinter* echoPrinter_ = nullptr;
  // Redirected output is composed in the standard-output handle's own block: no copy
  // between the two. Taken when first needed, given back by flush().
  void openStream();
  void flushStream();
  // A line and its CR LF in one step, when nothing in it needs a byte of its own; false
  // leaves everything untouched.
  bool streamLine(std::span<const uint8_t> bytes);
  // Copies the bytes from the start that are themselves on the stream (all but NUL, CR and LF)
  // into the room, which holds all `size`, and gives their count; nothing is committed.
  std::size_t copyLineRun(const uint8_t* data, std::size_t size);
  static constexpr std::size_t lineEndBytes = 2;
  uint8_t* streamBuffer_ = nullptr;
  // A line end may take two bytes past the limit before the room is committed.
  std::size_t streamLimit_ = 0;
  std::size_t streamFill_ = 0;
  // The cells of one row's run, kept here so that a run does not blank a buffer first.
  std::array<platform::Cell, 256> rowCells_;
};

}  // namespace indenter::console
