/*
 * Reads one reply and edits it on the screen as it is typed. nextCode turns a key or a redirected
 * byte into an editing code, and act either gathers it into a pending run or places that run and
 * carries out the command. Edits change the line, length and position in state_ first; redrawLine
 * then brings the screen into step, starting from where its cursor was. readReplyLine resets
 * state_, loops until accept sets done and returns the bytes, while a break, a termination or the
 * end of input leaves without returning to it.
 */
#include "console/line_editor.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"

namespace indenter::console {

namespace {

using Kind = EditingCode::Kind;

constexpr EditingCode character(uint8_t c) { return {Kind::character, c}; }
constexpr EditingCode commandCode(uint8_t c) { return {Kind::command, c}; }
constexpr EditingCode refused() { return {Kind::refused, 0}; }

bool isWordByte(uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// The three letter rows of the keyboard: 10, 9 and 7 scan codes, 26 in all.
bool isAltLetterScan(uint8_t scan) {
  return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32);
}

// Commands that switch insert mode off before they act.
bool endsInsertMode(uint8_t code) {
  // insertToggle has to be among the exceptions: were the mode cleared first, the toggle could
  // only ever switch it on. Codes not listed, accept and lineFeed among them, end the mode.
  switch (code) {
    case command::deleteLeft:
    case command::deleteAt:
    case command::tab:
    case command::keyLine:
    case command::insertToggle:
      return false;
    default:
      return true;
  }
}

}  // namespace

EditingCode translateControlByte(uint8_t byte) {
  switch (byte) {
    // translateKey sends a zero character by its scan code and not here; a NUL from redirected
    // input does arrive and enters the reply as 0xFE.
    case 0x00:
      return character(0xFE);
    case 0x02:
      return commandCode(command::wordLeft);
    case 0x03:
      return commandCode(command::breakKey);
    case 0x05:
      return commandCode(command::eraseToEnd);
    case 0x06:
      return commandCode(command::wordRight);
    case 0x07:
      return refused();
    case 0x08:
      return commandCode(command::deleteLeft);
    case 0x09:
      return commandCode(command::tab);
    case 0x0A:
      return commandCode(command::lineFeed);
    case 0x0B:
      return commandCode(command::home);
    case 0x0C:
      return refused();
    case 0x0D:
      return commandCode(command::accept);
    case 0x0E:
      return commandCode(command::end);
    case 0x12:
      return commandCode(command::insertToggle);
    case 0x14:
      return commandCode(command::keyLine);
    case 0x15:
      return commandCode(command::eraseLine);
    case 0x1B:
      return commandCode(command::eraseLine);
    case 0x1C:
      return commandCode(command::right);
    case 0x1D:
      return commandCode(command::left);
    case 0x1E:
    case 0x1F:
      return refused();
    // Control codes without a job, such as 0x01, are entered in the reply as characters.
    default:
      return character(byte);
  }
}

EditingCode translateScanCode(uint8_t scan) {
  // 0x3B gives key 1 and 0x44 gives key 10; keys 11 and 12 lie apart, at 0x85 and 0x86.
  if (scan >= 0x3B && scan <= 0x44) return {Kind::functionKey, static_cast<uint8_t>(scan - 0x3B + 1)};
  switch (scan) {
    case 0x85:
      return {Kind::functionKey, 11};
    case 0x86:
      return {Kind::functionKey, 12};
    case 0x47:
      return commandCode(command::home);
    case 0x4F:
      return commandCode(command::end);
    case 0x4B:
      return commandCode(command::left);
    case 0x4D:
      return commandCode(command::right);
    case 0x73:
      return commandCode(command::wordLeft);
    case 0x74:
      return commandCode(command::wordRight);
    case 0x75:
      return commandCode(command::eraseToEnd);
    case 0x52:
      return commandCode(command::insertToggle);
    case 0x53:
      return commandCode(command::deleteAt);
    case 0x48:
    case 0x50:
    case 0x77:
    case 0x76:
    case 0x49:
    case 0x51:
    case 0x84:
    case 0x0F:
    case 0x03:
    case 0x72:
      return refused();
    default:
      break;
  }
  if (isAltLetterScan(scan) || (scan >= 0x78 && scan <= 0x83) || (scan >= 0x54 && scan <= 0x71) ||
      (scan >= 0x87 && scan <= 0x8C))
    return refused();
  return {};
}

EditingCode translateKey(platform::Key key) {
  // Tested first, since a key with both parts zero stands for the break and would otherwise be
  // looked up as scan code 0.
  if (key.character == 0 && key.scan == 0) return commandCode(command::breakKey);
  if (key.character == 0) return translateScanCode(key.scan);
  // With a 101-key keyboard these mark the grey keys.
  if (key.character == 0xE0 || key.character == 0xF0)
    return key.scan == 0 ? EditingCode{} : translateScanCode(key.scan);
  if (key.character < 0x20) return translateControlByte(key.character);
  return character(key.character);
}

LineEditor::LineEditor(Console& console, platform::Keyboard& keyboard, platform::StandardHandles& handles,
                       base::EventState& events)
    : console_(console), keyboard_(keyboard), handles_(handles), events_(events) {}

// True when the reply is read from redirected input and output is redirected as well; echo and
// cursor movement are then left out. A given reply sets replyTyped_, so it is echoed like a typed
// one.
bool LineEditor::bothRedirected() const { return !replyTyped_ && console_.state().outputRedirected; }

void LineEditor::echo(uint8_t byte) {
  if (!bothRedirected()) console_.screenPrintable(byte);
}

void LineEditor::stepLeft() {
  if (!bothRedirected()) console_.cursorBack();
}

// Takes the pending wrap now, so that the cursor shows where the next character will go. At column
// 81 of 80 the echo wraps and ends in column 2 of the next row, and the step back leaves column 1.
// Writing the character already at that position, or a blank at the end, keeps the text intact.
void LineEditor::endOfRowRule() {
  const ScreenState& s = console_.state();
  if (bothRedirected() || s.cursorColumn != s.width + 1) return;
  echo(state_.position < state_.length ? state_.line[static_cast<std::size_t>(state_.position)] : ' ');
  stepLeft();
}

// The first changed index is `first`, and cursorAt is where the screen's cursor stands, not before
// `first`. Deleting B from "ABCD" with the cursor on C calls this with 1, 2 and 4: one step back,
// C and D echoed, a blank over the old D and a step back, then two steps to index 1.
void LineEditor::redrawLine(int first, int cursorAt, int oldLength) {
  for (int i = cursorAt; i > first; --i) stepLeft();
  for (int i = first; i < state_.length; ++i) echo(state_.line[static_cast<std::size_t>(i)]);
  if (oldLength > state_.length) {
    for (int i = state_.length; i < oldLength; ++i) echo(' ');
    for (int i = state_.length; i < oldLength; ++i) stepLeft();
  }
  int back = state_.length - state_.position;
  for (int i = 0; i < back; ++i) stepLeft();
  if (back == 0) endOfRowRule();
}

void LineEditor::placeCharacters(const uint8_t* run, int count) {
  LineEditorState& e = state_;
  int oldPosition = e.position;
  int oldLength = e.length;
  auto* line = e.line.data();
  if (e.insertMode) {
    // A run is taken whole or refused whole, which is why readReplyLine cuts a given reply to
    // maxReplyLength before it calls here.
    if (e.length + count > maxReplyLength) {
      console_.bell();
      return;
    }
    // The tail moves before the length grows, because its size is reckoned from the old length.
    // Source and target may overlap, hence memmove.
    std::memmove(line + e.position + count, line + e.position, static_cast<std::size_t>(e.length - e.position));
    e.length += count;
  } else {
    // Overwriting lengthens the line only past its end: length 5, position 3 and 4 characters give
    // 7, while 2 characters at position 1 leave 5.
    int newLength = std::max(e.length, e.position + count);
    if (newLength > maxReplyLength) {
      console_.bell();
      return;
    }
    e.length = newLength;
  }
  std::memcpy(line + e.position, run, static_cast<std::size_t>(count));
  e.position += count;
  redrawLine(oldPosition, oldPosition, oldLength);
}

// Placing the gathered keys together redraws the tail once for the run and not once for each key.
void LineEditor::placePending() {
  if (state_.pendingLength == 0) return;
  int count = state_.pendingLength;
  state_.pendingLength = 0;
  placeCharacters(state_.pendingRun.data(), count);
}

void LineEditor::showCursor() {
  if (!bothRedirected()) console_.showReplyCursor(state_.insertMode);
}

void LineEditor::hideCursor() {
  if (!bothRedirected()) console_.hideCursor();
}

EditingCode LineEditor::nextCode() {
  const ScreenState& s = console_.state();
  if (s.inputRedirected) {
    // A pipe may keep us waiting: what was written must be on show first.
    bool mayWait = !handles_.inputReady();
    if (mayWait) {
      showCursor();
      console_.flush();
    }
    platform::InputByte byte = handles_.readInputByte();
    while (byte.kind == platform::InputByte::Kind::interrupted) {
      // The break key while the program waits for redirected input: it acts here.
      base::keyboardEventCheck(events_, keyboard_, console_);
      byte = handles_.readInputByte();
    }
    if (mayWait) hideCursor();
    if (byte.kind == platform::InputByte::Kind::terminated) {
      // A termination signal: the event check ends the program. Every later read would
      // say the same, so the program ends here even if the check has not been set up.
      base::keyboardEventCheck(events_, keyboard_, console_);
      throw base::EndSignal{base::EndKind::terminated, keyboard_.terminationSignal()};
    }
    if (byte.kind == platform::InputByte::Kind::end || byte.kind == platform::InputByte::Kind::failed) {
      // As the end command: what was read so far shows before the error.
      placePending();
      console_.endReplyEditing();
      moveToEnd();
      base::raiseError(byte.kind == platform::InputByte::Kind::end ? base::error::inputPastEndOfFile
                                                                   : base::error::deviceIoError);
    }
    uint8_t b = byte.byte;
    // A redirected byte has no scan code, so 0xE0 and 0xF0 are plain characters here, unlike in
    // translateKey.
    return b < 0x20 ? translateControlByte(b) : character(b);
  }
  showCursor();
  while (!keyboard_.keyWaiting()) {
    base::keyboardEventCheck(events_, keyboard_, console_);
    // The check may have held the program in a pause, so the keyboard is asked again before
    // blocking. The wait also ends on an event, which the next turn's check then handles.
    if (keyboard_.keyWaiting()) break;
    console_.flush();
    keyboard_.waitForKeyOrEvent();
  }
  platform::Key key = keyboard_.takeKey();
  hideCursor();
  return translateKey(key);
}

// Echoing the character under the cursor is what moves the screen's cursor, wrap included. The
// position must be below the length, which both callers test.
void LineEditor::moveRight() {
  echo(state_.line[static_cast<std::size_t>(state_.position)]);
  ++state_.position;
  endOfRowRule();
}

void LineEditor::moveToEnd() {
  int old = state_.position;
  // Set before the redraw, so that redrawLine finds no steps to take back and applies the
  // end-of-row rule.
  state_.position = state_.length;
  redrawLine(old, old, state_.length);
}

// Writes no line end after the reply; setting done is what stops the loop in readReplyLine.
void LineEditor::accept() {
  const ScreenState& s = console_.state();
  // The screen already shows the reply; the other destinations get it once, whole.
  if ((s.outputRedirected || s.printerEcho) && !bothRedirected())
    for (int i = 0; i < state_.length; ++i) console_.writeBesideScreen(state_.line[static_cast<std::size_t>(i)]);
  // The move to the end is the editor's own and shows on the screen only.
  moveToEnd();
  console_.endReplyEditing();
  state_.done = true;
}

void LineEditor::actOnCommand(uint8_t code) {
  LineEditorState& e = state_;
  if (endsInsertMode(code)) e.insertMode = false;
  // The values before the edit tell redrawLine where the screen's cursor is and how many cells
  // need blanking.
  int oldLength = e.length;
  int old = e.position;
  auto* line = e.line.data();
  switch (code) {
    case command::accept:
      accept();
      break;
    case command::deleteLeft:
      if (e.position > 0) {
        std::memmove(line + e.position - 1, line + e.position, static_cast<std::size_t>(e.length - e.position));
        --e.length;
        --e.position;
        redrawLine(e.position, old, oldLength);
      } else if (e.length > 0) {
        // At the start of the line there is nothing to the left, so the first character goes
        // instead: "ABC" becomes "BC".
        std::memmove(line, line + 1, static_cast<std::size_t>(e.length - 1));
        --e.length;
        redrawLine(0, 0, oldLength);
      }
      break;
    case command::deleteAt:
      if (e.position < e.length) {
        std::memmove(line + e.position, line + e.position + 1, static_cast<std::size_t>(e.length - e.position - 1));
        --e.length;
        redrawLine(e.position, e.position, oldLength);
      }
      break;
    case command::tab: {
      uint8_t blanks[8];
      std::memset(blanks, ' ', sizeof blanks);
      // Stops are counted from the start of the reply, not of the screen row: position 5 gets 3
      // blanks, position 8 gets 8. Outside insert mode they overwrite what is there.
      placeCharacters(blanks, 8 - e.position % 8);
      break;
    }
    case command::eraseLine:
      e.length = 0;
      e.position = 0;
      redrawLine(0, old, oldLength);
      break;
    case command::eraseToEnd:
      e.length = e.position;
      redrawLine(e.position, e.position, oldLength);
      break;
    case command::home:
      // Only the tail from the old position is rewritten; the cursor then steps back.
      e.position = 0;
      redrawLine(old, old, oldLength);
      break;
    case command::end:
      moveToEnd();
      break;
    case command::left:
      if (e.position > 0) {
        stepLeft();
        --e.position;
      }
      break;
    case command::right:
      // At the end of the line the key types a blank, which joins the pending run like any other
      // character.
      if (e.position < e.length)
        moveRight();
      else
        act(character(' '));
      break;
    case command::wordLeft: {
      // Bytes outside words are skipped first, then the word itself: in "AB  CD" position 6 goes
      // to 4, and 4 goes to 0.
      int target = e.position;
      while (target > 0 && !isWordByte(line[target - 1])) --target;
      while (target > 0 && isWordByte(line[target - 1])) --target;
      while (e.position > target) {
        stepLeft();
        --e.position;
      }
      break;
    }
    case command::wordRight: {
      // The rest of the word is skipped, then the gap, so in "AB  CD" position 0 goes to 4, the
      // start of the next word.
      int target = e.position;
      while (target < e.length && isWordByte(line[target])) ++target;
      while (target < e.length && !isWordByte(line[target])) ++target;
      while (e.position < target) moveRight();
      break;
    }
    case command::insertToggle:
      e.insertMode = !e.insertMode;
      break;
    case command::keyLine:
      console_.toggleFunctionKeyLine();
      break;
    // An LF does not end a reply. After a CR LF pair the CR accepts, and the LF, read at the start
    // of the next reply, leaves the line as it is.
    case command::lineFeed:
      break;
    case command::breakKey:
      moveToEnd();
      console_.endReplyEditing();
      // Does not return, so the case needs no break; the cursor is moved and the reply closed
      // beforehand for that reason.
      base::breakHandling(keyboard_);
    default:
      break;
  }
}

void LineEditor::act(EditingCode code) {
  switch (code.kind) {
    case Kind::character:
      // A full run is placed first, which empties it and makes room for this character.
      if (state_.pendingLength == static_cast<int>(state_.pendingRun.size())) placePending();
      state_.pendingRun[static_cast<std::size_t>(state_.pendingLength++)] = code.value;
      break;
    case Kind::functionKey:
      placePending();
      break;
    case Kind::refused:
      placePending();
      console_.bell();
      break;
    case Kind::nothing:
      break;
    case Kind::command:
      // The gathered characters go in before the command acts, so that it sees the line and
      // position as typed.
      placePending();
      actOnCommand(code.value);
      break;
  }
}

std::vector<uint8_t> LineEditor::readReplyLine(std::optional<std::span<const uint8_t>> given) {
  state_ = LineEditorState{};
  const ScreenState& s = console_.state();
  // Set before the first screen step, because bothRedirected reads it to decide whether there is
  // an echo.
  replyTyped_ = given.has_value() || !s.inputRedirected;
  console_.beginReplyEditing();
  // A prompt may have filled its row exactly; the cursor then moves to the next row before typing
  // begins.
  endOfRowRule();
  hideCursor();
  if (given) {
    // What does not fit the reply is refused, as typed keys are, with one bell.
    std::size_t fits = std::min(given->size(), static_cast<std::size_t>(maxReplyLength));
    if (fits > 0) placeCharacters(given->data(), static_cast<int>(fits));
    if (fits < given->size()) console_.bell();
    // This sets done, so the loop below is passed over and no input is read.
    actOnCommand(command::accept);
  }
  while (!state_.done) {
    // With no key waiting nextCode may block, so the typed run is shown first. While keys keep
    // coming it goes on growing.
    if (!s.inputRedirected && !keyboard_.keyWaiting()) placePending();
    act(nextCode());
  }
  hideCursor();
  return {state_.line.begin(), state_.line.begin() + state_.length};
}

}  // namespace indenter::console
