/*
 * Sends printed bytes either to a modelled text screen or, when standard output is redirected,
 * into a block borrowed from the output handle. writeChar and writeText make that choice; the
 * print operations first apply the fits rule, which may end the current line. On the screen side
 * state_ holds the cursor, window and attributes, and firstScreenOutput has to come before drawing
 * because it makes the mode change and scroll that initConsole put off. On the stream side
 * openStream takes the block, flushStream commits it and takes the next, and flush commits the
 * rest and gives it back.
 */
#include "console/console.h"

#include <algorithm>
#include <cstring>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/byte_scan.h"
#include "base/errors.h"

namespace indenter::console {

namespace {

bool isTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }

// Bytes that redirected output treats other than as one column: NUL, tab, LF, VT, FF, CR.
bool streamControl(uint8_t byte) { return byte <= 0x0D && ((0x3E01u >> byte) & 1u) != 0; }

// Where the run of bytes from `at` that only move the column ends: at the first stream
// control, or at size.
std::size_t runWithoutStreamControl(const uint8_t* data, std::size_t at, std::size_t size) {
  // The search stops at bytes below 0x0E, but 0x01 to 0x08 count as ordinary columns here, so the
  // loop steps past them. For 'A', 0x07, 'B', 0x09 it halts at index 1, goes on, and returns 3,
  // the tab.
  for (;;) {
    at = base::findBelow(data, at, size, 0x0E);
    if (at >= size || streamControl(data[at])) return at;
    ++at;
  }
}

// A row's run as cells of one attribute: sixteen at a time, the last sixteen overlapping the
// ones before where the run is no multiple of them.
void cellsOf(platform::Cell* cells, const uint8_t* bytes, std::size_t n, uint8_t attribute) {
#ifdef __SSE2__
  // The stores below write raw bytes, so a cell has to be exactly two: the character, then the
  // attribute, in the order the interleaving gives them.
  static_assert(sizeof(platform::Cell) == 2);
  if (n >= 16) {
    const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
    auto put = [&](std::size_t at) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at), _mm_unpacklo_epi8(x, attributes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at + 8), _mm_unpackhi_epi8(x, attributes));
    };
    std::size_t at = 0;
    for (; at + 16 <= n; at += 16) put(at);
    // With n = 20 the loop has written cells 0 to 15 and this block writes 4 to 19, giving the
    // shared cells the same values again. A run under sixteen cannot do this, as the block would
    // begin before the buffer, so it takes the plain loop.
    if (at < n) put(n - 16);
    return;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) cells[i] = {bytes[i], attribute};
}

// These codes have cases of their own in screenControl; other bytes below 0x20 are drawn as
// glyphs. The two lists must agree, since a code added here alone would fall to screenControl's
// default and be drawn.
constexpr bool isScreenControl(uint8_t byte) {
  switch (byte) {
    case 0x07:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
      return true;
    default:
      return false;
  }
}

// A character device that is neither console input nor console output counts as redirected, just
// as a file does.
bool notTheConsole(uint16_t info) {
  using namespace platform::deviceInfo;
  return (info & characterDevice) == 0 || (info & (consoleInput | consoleOutput)) == 0;
}

}  // namespace

Console::Console(platform::Display& display, platform::StandardHandles& handles, values::StringStore& store)
    : display_(display), handles_(handles), store_(store) {}

// Changes the display needs are noted in state_ and left for firstScreenOutput, so starting up
// alone draws nothing.
void Console::initConsole() {
  state_.outputRedirected = notTheConsole(handles_.deviceInformation(1));
  state_.inputRedirected = notTheConsole(handles_.deviceInformation(0));

  platform::VideoState video = display_.videoState();
  state_.savedVideo = video;
  state_.savedCursorShape = display_.cursorShape();
  bool rowsKept = video.rows == 25 || video.rows == 43 || video.rows == 50;
  // Other modes and sizes are not worked in: mode 3 is set at the first output, and the model
  // takes 80 by 25 from here on.
  if (isTextMode(video.mode) && rowsKept && (video.columns == 40 || video.columns == 80)) {
    state_.width = video.columns;
    state_.height = video.rows;
  } else {
    state_.setModeAtFirstOutput = true;
    state_.width = 80;
    state_.height = 25;
  }
  state_.windowTop = 1;
  // The last row is kept out of the window for the function-key line: with 25 rows the window is 1
  // to 24.
  state_.windowBottom = static_cast<uint8_t>(state_.height - 1);
  state_.textAttribute = 7;
  state_.fillAttribute = 7;

  int row = 1;
  int column = 1;
  display_.cursorPosition(row, column);
  state_.cursorRow = static_cast<uint8_t>(std::clamp(row, 1, int{state_.height}));
  state_.cursorColumn = static_cast<uint8_t>(std::clamp(column, 1, int{state_.width}));
  // A cursor found on the last row lies below the window. It is tracked one row higher and a
  // scroll is owed, so the text above moves up with it: row 25 of 25 becomes 24, and
  // firstScreenOutput scrolls rows 1 to 24 by one.
  if (state_.cursorRow == state_.height) {
    state_.cursorRow = static_cast<uint8_t>(state_.height - 1);
    state_.scrollPending = true;
  }
  // The position found belongs to the mode that will be replaced, so it is dropped.
  if (state_.setModeAtFirstOutput) {
    state_.cursorRow = 1;
    state_.cursorColumn = 1;
  }
}

// The flag lets the work happen once, however many screen operations call this. The mode is set
// before the owed scroll, which would otherwise act on the screen about to be replaced.
void Console::firstScreenOutput() {
  if (state_.screenTouched) return;
  state_.screenTouched = true;
  if (state_.setModeAtFirstOutput) display_.setVideoMode(3);
  // The hardware cursor stays hidden while output is written.
  display_.setCursorShape(platform::hiddenCursor);
  if (state_.scrollPending) {
    state_.scrollPending = false;
    scrollWindow();
  }
}

void Console::restoreConsole() {
  if (!state_.screenTouched) return;
  if (state_.setModeAtFirstOutput) display_.setVideoMode(state_.savedVideo.mode);
  state_.windowTop = 1;
  state_.windowBottom = static_cast<uint8_t>(state_.height - 1);
  // With the flag already off, drawFunctionKeyLine blanks the last row instead of drawing the
  // keys.
  if (state_.functionKeyLine) {
    state_.functionKeyLine = false;
    drawFunctionKeyLine();
  }
  // A full row is tracked as column width + 1, which is not a place on the screen: 81 is clamped
  // to 80.
  display_.setCursorPosition(state_.cursorRow, std::min<int>(state_.cursorColumn, state_.width));
  display_.setCursorShape(state_.savedCursorShape);
  flush();
}

void Console::clearScreen(int16_t form) {
  // The form is checked before firstScreenOutput, so a refused call changes neither the screen nor
  // the state.
  if (form < -1 || form > 2) base::raiseError(base::error::illegalFunctionCall);
  firstScreenOutput();
  // Form 0 also clears the rows outside the window; the other forms act as the default.
  if (form == 0)
    display_.scrollUp(1, state_.height, 0, state_.fillAttribute);
  else
    display_.scrollUp(state_.windowTop, state_.windowBottom, 0, state_.fillAttribute);
  drawFunctionKeyLine();
  state_.cursorRow = state_.windowTop;
  state_.cursorColumn = 1;
}

void Console::setTextWindow(int16_t top, int16_t bottom) {
  // This comes before the range check, so bad rows raise no error while output is redirected.
  if (state_.outputRedirected) return;
  if (top < 1 || top > bottom || bottom > state_.height) base::raiseError(base::error::illegalFunctionCall);
  state_.windowTop = static_cast<uint8_t>(top);
  state_.windowBottom = static_cast<uint8_t>(bottom);
  placeCursor(top, 1);
}

// Row and column are stored unchecked, so callers must pass a place on the screen. The display's
// own cursor is not moved here.
void Console::placeCursor(int row, int column) {
  firstScreenOutput();
  state_.cursorRow = static_cast<uint8_t>(row);
  state_.cursorColumn = static_cast<uint8_t>(column);
}

void Console::scrollWindow() {
  // A one-row window has no row to move up, so it is blanked with a count of 0, as clearScreen
  // does.
  if (state_.windowTop == state_.windowBottom)
    display_.scrollUp(state_.windowTop, state_.windowBottom, 0, state_.fillAttribute);
  else
    display_.scrollUp(state_.windowTop, state_.windowBottom, 1, state_.fillAttribute);
}

void Console::screenNewLine() {
  firstScreenOutput();
  state_.cursorColumn = 1;
  // The last row normally lies below the window. A line end there moves into the window's bottom
  // row and scrolls the window, so row 25 becomes 24 with the default window. From other rows
  // below the window the cursor just steps down.
  if (state_.cursorRow == state_.height) state_.cursorRow = state_.windowBottom;
  if (state_.cursorRow == state_.windowBottom)
    scrollWindow();
  else if (state_.cursorRow < state_.height)
    ++state_.cursorRow;
}

void Console::screenPrintable(uint8_t byte) {
  firstScreenOutput();
  // The wrap waits for the next byte. The 80th byte of a row leaves the column at 81, and a line
  // end after it goes down one row, where wrapping at once would have taken two.
  if (state_.cursorColumn > state_.width) screenNewLine();
  platform::Cell cell{byte, state_.textAttribute};
  display_.storeCells(state_.cursorRow, state_.cursorColumn, &cell, 1);
  ++state_.cursorColumn;
}

// As screenPrintable for each byte, with the bytes that share a row stored in one step.
void Console::screenPrintables(const uint8_t* bytes, std::size_t count) {
  firstScreenOutput();
  platform::Cell* cells = rowCells_.data();
  const uint8_t attribute = state_.textAttribute;
  while (count > 0) {
    if (state_.cursorColumn > state_.width) screenNewLine();
    // At column 75 of 80 with 10 bytes left, n is min(10, 256, 6) = 6. The column becomes 81, and
    // the next turn wraps and stores the other 4.
    std::size_t n = std::min({count, rowCells_.size(), std::size_t{state_.width} + 1 - state_.cursorColumn});
    cellsOf(cells, bytes, n, attribute);
    display_.storeCells(state_.cursorRow, state_.cursorColumn, cells, static_cast<int>(n));
    state_.cursorColumn = static_cast<uint8_t>(state_.cursorColumn + n);
    bytes += n;
    count -= n;
  }
}

void Console::screenControl(uint8_t byte) {
  ScreenState& s = state_;
  // The cursor codes 0x1C to 0x1F change rows only inside the window and stop at its edges without
  // scrolling; with the cursor outside it the row stays.
  bool inWindow = s.cursorRow >= s.windowTop && s.cursorRow <= s.windowBottom;
  switch (byte) {
    case 0x07:
      display_.bell();
      break;
    case 0x09: {
      // Blanks up to the next tab stop; they wrap as any printable does. The widths, 40 and
      // 80, are multiples of 8, so a stop is never past the row's end.
      static constexpr uint8_t blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
      // Column 10 gives 8 - 9 % 8 = 7 blanks and ends at 17. A full row counts as column 1 because
      // the blanks wrap first, so 81 gives 8 blanks on the next row.
      int column = s.cursorColumn > s.width ? 1 : s.cursorColumn;
      screenPrintables(blanks, static_cast<std::size_t>(8 - (column - 1) % 8));
      break;
    }
    // Each of the two is a complete line end, so the pair CR LF moves down two rows.
    case 0x0A:
    case 0x0D:
      screenNewLine();
      break;
    case 0x0B:
      placeCursor(s.windowTop, 1);
      break;
    case 0x0C:
      firstScreenOutput();
      display_.scrollUp(s.windowTop, s.windowBottom, 0, s.fillAttribute);
      drawFunctionKeyLine();
      placeCursor(s.windowTop, 1);
      break;
    case 0x1C:
      firstScreenOutput();
      if (s.cursorColumn < s.width) {
        ++s.cursorColumn;
      } else if (inWindow && s.cursorRow < s.windowBottom) {
        ++s.cursorRow;
        s.cursorColumn = 1;
      }
      break;
    case 0x1D:
      firstScreenOutput();
      if (s.cursorColumn > 1) {
        s.cursorColumn = static_cast<uint8_t>(std::min<int>(s.cursorColumn, s.width + 1) - 1);
      } else if (inWindow && s.cursorRow > s.windowTop) {
        --s.cursorRow;
        s.cursorColumn = s.width;
      }
      break;
    case 0x1E:
      firstScreenOutput();
      if (inWindow && s.cursorRow > s.windowTop) --s.cursorRow;
      break;
    case 0x1F:
      firstScreenOutput();
      if (inWindow && s.cursorRow < s.windowBottom) ++s.cursorRow;
      break;
    default:
      screenPrintable(byte);
  }
}

// streamFill_ is below streamLimit_ on entry, one call adds at most two bytes, and the limit lies
// two before the block's end, so nothing needs checking before the store. The test at the end
// restores that rule for the next call.
void Console::streamByte(uint8_t byte) {
  if (streamBuffer_ == nullptr) openStream();
  switch (byte) {
    case 0x0D:
    case 0x0A:
      streamBuffer_[streamFill_++] = 0x0D;
      streamBuffer_[streamFill_++] = 0x0A;
      state_.streamColumn = 1;
      break;
    // A NUL is dropped: it is neither written nor counted as a column.
    case 0x00:
      break;
    case 0x09:
      streamBuffer_[streamFill_++] = byte;
      // Column 10 gives (9 / 8 + 1) * 8 + 1 = 17. The column has eight bits and wraps: 250 gives
      // 257, stored as 1.
      state_.streamColumn = static_cast<uint8_t>(((state_.streamColumn - 1) / 8 + 1) * 8 + 1);
      break;
    case 0x0B:
    case 0x0C:
      streamBuffer_[streamFill_++] = byte;
      state_.streamColumn = 1;
      break;
    default:
      streamBuffer_[streamFill_++] = byte;
      ++state_.streamColumn;
  }
  if (streamFill_ >= streamLimit_) flushStream();
}

std::size_t Console::copyLineRun(const uint8_t* data, std::size_t size) {
  // A tab, VT or FF is its own byte on the stream: only the column, which the line end
  // resets, tells it from any other.
  uint8_t* out = streamBuffer_ + streamFill_;
  std::size_t at = 0;
  for (;;) {
    // Copying stops at a byte below 0x0E; one that is not NUL, CR or LF is copied singly and the
    // loop goes on. 'A', tab, 'B' gives 3, while 'A', CR, 'B' gives 1, which streamLine takes as a
    // refusal.
    at += base::copyUntilBelow(out + at, data + at, size - at, 0x0E);
    if (at == size || data[at] == 0x00 || data[at] == 0x0A || data[at] == 0x0D) return at;
    out[at] = data[at];
    ++at;
  }
}

void Console::openStream() {
  std::span<uint8_t> room = handles_.outputRoom();
  streamBuffer_ = room.data();
  // A block of 1024 bytes has the limit 1022, so a line that fills it exactly that far still has
  // bytes 1022 and 1023 for its CR LF.
  streamLimit_ = room.size() - lineEndBytes;
}

void Console::flushStream() {
  handles_.commitOutput(streamFill_);
  streamFill_ = 0;
  // A new block is taken at once, so writeText can go on copying in the middle of its loop without
  // testing for one.
  openStream();
}

void Console::echoToPrinter(uint8_t byte) {
  if (echoPrinter_ == nullptr) base::raiseError(base::error::deviceUnavailable);
  echoPrinter_->echoByte(byte);
}

void Console::writeChar(uint8_t byte) {
  if (state_.outputRedirected) {
    streamByte(byte);
    return;
  }
  if (isScreenControl(byte))
    screenControl(byte);
  else
    screenPrintable(byte);
  // The screen goes first, so a byte the printer refuses has already been shown. Redirected output
  // returned above and is not echoed.
  if (state_.printerEcho) echoToPrinter(byte);
}

void Console::consoleLineEnd() {
  screenNewLine();
  if (state_.printerEcho) echoToPrinter(0x0D);
}

void Console::writeBesideScreen(uint8_t byte) {
  if (state_.outputRedirected)
    streamByte(byte);
  else if (state_.printerEcho)
    echoToPrinter(byte);
}

void Console::writeText(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (state_.outputRedirected) {
    if (streamBuffer_ == nullptr) openStream();
    // Runs of bytes that only move the column are copied in one step.
    const uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    while (at < size) {
      std::size_t end = runWithoutStreamControl(data, at, size);
      if (end > at) {
        // The narrowing wraps the column exactly as counting byte by byte in streamByte would.
        state_.streamColumn = static_cast<uint8_t>(state_.streamColumn + (end - at));
        while (at < end) {
          // A run longer than the room is split at the limit. The room here is at least one byte,
          // because a block that reaches its limit is flushed at once, so the loop advances.
          std::size_t n = std::min(end - at, streamLimit_ - streamFill_);
          std::memcpy(streamBuffer_ + streamFill_, data + at, n);
          streamFill_ += n;
          at += n;
          if (streamFill_ >= streamLimit_) flushStream();
        }
      }
      if (at < size) streamByte(data[at++]);
    }
    return;
  }
  if (state_.printerEcho) {
    // Going byte by byte keeps the printer in step with the screen and passes it the control codes
    // too.
    for (uint8_t b : bytes) writeChar(b);
    return;
  }
  // Runs of printable bytes between the screen's control codes, a row at a time.
  const uint8_t* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t start = 0;
  std::size_t at = 0;
  for (;;) {
    at = base::findBelow(data, at, size, 0x20);
    if (at < size && !isScreenControl(data[at])) {
      // A low byte shown as a glyph belongs to the run, also as its last byte.
      ++at;
      continue;
    }
    // The start moves only past a control code, so 'A', 0x01, 'B', CR goes out as one run of three
    // cells and then a line end.
    if (at > start) screenPrintables(data + start, at - start);
    if (at == size) return;
    screenControl(data[at++]);
    start = at;
  }
}

void Console::writeText(std::string_view text) {
  writeText(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void Console::lineEnd() {
  if (!state_.outputRedirected) {
    consoleLineEnd();
    return;
  }
  // The room keeps two bytes beyond its limit for this.
  if (streamBuffer_ == nullptr) openStream();
  streamBuffer_[streamFill_] = 0x0D;
  streamBuffer_[streamFill_ + 1] = 0x0A;
  streamFill_ += 2;
  state_.streamColumn = 1;
  if (streamFill_ >= streamLimit_) flushStream();
}

void Console::writeMessage(base::MessageId id) {
  auto text = base::lookupMessage(base::widenMessageId(id));
  // An id the catalogue lacks writes nothing. Ids below 256 are looked up from 0x1000 on: 5
  // becomes 0x1005.
  if (!text) return;
  for (char c : *text) writeChar(static_cast<uint8_t>(c));
}

int Console::outputColumn() const {
  // After 255 bytes on a line the stored column has wrapped to 0; the cast makes 0 - 1 read 255
  // and not -1.
  if (state_.outputRedirected) return static_cast<uint8_t>(state_.streamColumn - 1);
  return state_.cursorColumn - 1;
}

void Console::applyFitsRule(std::size_t length) {
  int p = outputColumn();
  // At the start of a line there is no line to end.
  if (length == 0 || p == 0) return;
  int w = state_.width;
  // With width 80 and 70 columns used, 10 bytes stay on the line and 11 go to a new one; more than
  // 255 never fit. p <= w is tested before the subtraction because a stream line may run past the
  // width, and a negative difference would turn into a huge size.
  bool fits = length <= 255 && p <= w && static_cast<std::size_t>(w - p) >= length;
  if (!fits) lineEnd();
}

void Console::printBytes(std::span<const uint8_t> bytes) {
  // A selected channel gets the bytes as they are; the fits rule works from the console's column
  // and is not applied.
  if (target_ != nullptr) {
    target_->printItem(bytes);
    return;
  }
  applyFitsRule(bytes.size());
  writeText(bytes);
}

void Console::printText(const values::StringValue& text) {
  printBytes(store_.bytes(text));
  store_.release(text);
}

[[gnu::always_inline]] inline bool Console::streamLine(std::span<const uint8_t> bytes) {
  // The usual echoed line: no NUL, CR or LF, and room for it and its line end.
  if (streamBuffer_ == nullptr) openStream();
  const std::size_t size = bytes.size();
  if (size > streamLimit_ - streamFill_) return false;
  uint8_t* out = streamBuffer_ + streamFill_;
  // The quick copy is tried first, and copyLineRun then allows tabs and the like. After a refusal
  // the copied bytes lie beyond streamFill_, so they are not part of the output and later writes
  // go over them.
  if (!base::copyCleanRun(out, bytes.data(), size, 0x0E) && copyLineRun(bytes.data(), size) != size) return false;
  out[size] = 0x0D;
  out[size + 1] = 0x0A;
  streamFill_ += size + lineEndBytes;
  state_.streamColumn = 1;
  if (streamFill_ >= streamLimit_) flushStream();
  return true;
}

void Console::printLineOnConsole(std::span<const uint8_t> bytes) {
  // At the start of a line the fits rule has nothing to do.
  if (state_.outputRedirected && state_.streamColumn == 1 && streamLine(bytes)) return;
  printLineInFull(bytes);
}

void Console::printLineInFull(std::span<const uint8_t> bytes) {
  applyFitsRule(bytes.size());
  // The fits rule may just have ended the line, and streamLine needs no particular column, so it
  // is tried here as well. What it refuses, such as a line longer than the room, writeText sends
  // in parts.
  if (state_.outputRedirected && streamLine(bytes)) return;
  writeText(bytes);
  lineEnd();
}

void Console::printInteger(int32_t value) {
  // The sign's place is a blank for zero and above, and a blank follows the digits: 42 prints as "
  // 42 ", -7 as "-7 ".
  std::string text(1, value < 0 ? '-' : ' ');
  // Widened before the sign changes, since -2147483648 has no positive 32-bit counterpart.
  int64_t magnitude = value < 0 ? -int64_t{value} : int64_t{value};
  text += std::to_string(magnitude);
  text += ' ';
  printBytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void Console::drawFunctionKeyLine() {
  ScreenState& s = state_;
  firstScreenOutput();
  if (!s.functionKeyLine) {
    display_.scrollUp(s.height, s.height, 0, s.fillAttribute);
    return;
  }
  // Switching the line off clears its row even while output is redirected; drawing the keys then
  // needs a reply being typed.
  if (s.outputRedirected && !s.lineEditing) return;
  uint8_t row = s.cursorRow;
  uint8_t column = s.cursorColumn;
  s.cursorRow = s.height;
  s.cursorColumn = 1;
  // Width 80 shows keys 1 to 10, width 40 shows 1 to 5. The last field fills the row and leaves a
  // wrap pending; restoring the cursor afterwards drops it, so nothing scrolls.
  for (int key = 1; key <= s.width / 8; ++key) {
    std::string field = std::to_string(key);
    field.resize(8, ' ');
    for (char c : field) screenPrintable(static_cast<uint8_t>(c));
  }
  s.cursorRow = row;
  s.cursorColumn = column;
}

void Console::cursorBack() {
  ScreenState& s = state_;
  if (s.cursorColumn > 1) {
    s.cursorColumn = static_cast<uint8_t>(std::min<int>(s.cursorColumn, s.width + 1) - 1);
  } else {
    // In row 1 there is no row above, so the cursor lands on that row's own last column. The text
    // window plays no part, unlike for the code 0x1D.
    s.cursorColumn = s.width;
    if (s.cursorRow > 1) --s.cursorRow;
  }
}

void Console::toggleFunctionKeyLine() {
  state_.functionKeyLine = !state_.functionKeyLine;
  drawFunctionKeyLine();
}

void Console::showReplyCursor(bool insertMode) {
  display_.setCursorPosition(state_.cursorRow, std::min<int>(state_.cursorColumn, state_.width));
  uint8_t bottom = state_.savedVideo.monochrome ? 12 : 7;
  display_.setCursorShape(insertMode ? platform::CursorShape{4, bottom} : platform::CursorShape{bottom, bottom});
}

void Console::hideCursor() { display_.setCursorShape(platform::hiddenCursor); }

void Console::showCursor() {
  display_.setCursorPosition(state_.cursorRow, std::min<int>(state_.cursorColumn, state_.width));
  display_.setCursorShape(state_.savedCursorShape);
}

void Console::bell() { display_.bell(); }

void Console::teletype(uint8_t byte) {
  ScreenState& s = state_;
  firstScreenOutput();
  auto down = [&] {
    // The last row is tested first: a window reaching down to it would otherwise scroll alone and
    // leave the rows above it in place.
    if (s.cursorRow == s.height)
      display_.scrollUp(1, s.height, 1, s.fillAttribute);
    else if (s.cursorRow == s.windowBottom)
      scrollWindow();
    else
      ++s.cursorRow;
  };
  switch (byte) {
    case 0x07:
      display_.bell();
      return;
    // CR keeps the row and LF keeps the column, whereas through writeChar either one is a whole
    // line end.
    case 0x0D:
      s.cursorColumn = 1;
      break;
    case 0x0A:
      down();
      break;
    case 0x08:
      if (s.cursorColumn > 1) --s.cursorColumn;
      break;
    default:
      if (s.cursorColumn > s.width) {
        s.cursorColumn = 1;
        down();
      }
      platform::Cell cell{byte, s.textAttribute};
      display_.storeCells(s.cursorRow, s.cursorColumn, &cell, 1);
      ++s.cursorColumn;
  }
  // The display's cursor follows, hidden, so that a frame shows it where the text goes on.
  display_.setCursorShape(platform::hiddenCursor);
  display_.setCursorPosition(s.cursorRow, std::min<int>(s.cursorColumn, s.width));
}

void Console::directOutput(uint8_t byte) {
  if (!state_.outputRedirected) {
    teletype(byte);
    return;
  }
  if (streamBuffer_ == nullptr) openStream();
  // An LF stays a single byte here, and the stream column is not advanced.
  streamBuffer_[streamFill_++] = byte;
  if (streamFill_ >= streamLimit_) flushStream();
}

void Console::flush() {
  if (streamBuffer_ != nullptr) {
    // The room is given back whole: the report and the waits write to the handle directly.
    handles_.commitOutput(streamFill_);
    streamFill_ = 0;
    // The null pointer makes the next stream write take a new block.
    streamBuffer_ = nullptr;
  }
  handles_.flushOutput();
  display_.present();
  // Last: a printer that fails has left the screen and the output up to date.
  if (echoPrinter_ != nullptr) echoPrinter_->flushEcho();
}

}  // namespace indenter::console
