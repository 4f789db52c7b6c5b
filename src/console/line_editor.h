#pragma once

// The keyboard line editor that reads one reply. From the keyboard it edits the reply in
// place on the screen; from redirected standard input it takes bytes one at a time and
// gives control bytes the meanings of the keys that produce them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/events.h"
#include "console/console.h"
#include "platform/platform.h"

namespace indenter::console {

inline constexpr int maxReplyLength = 255;

// What a key or an input byte becomes before the editor acts on it.
struct EditingCode {
  enum class Kind : uint8_t { character, command, functionKey, refused, nothing };
  Kind kind = Kind::nothing;
  uint8_t value = 0;  // the character, the command code or the function key number
};

namespace command {
inline constexpr uint8_t wordLeft = 0x02;
inline constexpr uint8_t breakKey = 0x03;
inline constexpr uint8_t eraseToEnd = 0x05;
inline constexpr uint8_t wordRight = 0x06;
inline constexpr uint8_t deleteLeft = 0x08;
inline constexpr uint8_t tab = 0x09;
inline constexpr uint8_t lineFeed = 0x0A;
inline constexpr uint8_t home = 0x0B;
inline constexpr uint8_t accept = 0x0D;
inline constexpr uint8_t end = 0x0E;
inline constexpr uint8_t insertToggle = 0x12;
inline constexpr uint8_t keyLine = 0x14;
inline constexpr uint8_t eraseLine = 0x15;
inline constexpr uint8_t right = 0x1C;
inline constexpr uint8_t left = 0x1D;
inline constexpr uint8_t deleteAt = 0x7F;
}  // namespace command

// Bytes below 0x20, typed with Ctrl or read from redirected input.
EditingCode translateControlByte(uint8_t byte);
// Special keys by scan code.
EditingCode translateScanCode(uint8_t scan);
// A key as the keyboard BIOS delivers it.
EditingCode translateKey(platform::Key key);

struct LineEditorState {
  std::array<uint8_t, maxReplyLength> line{};
  int length = 0;
  int position = 0;
  bool insertMode = false;
  std::array<uint8_t, 16> pendingRun{};
  int pendingLength = 0;
  bool done = false;
};

class LineEditor {
 public:
  LineEditor(Console& console, platform::Keyboard& keyboard, platform::StandardHandles& handles,
             base::EventState& events);

  // One reply line. Raises "Input past end of file" (62) when redirected input ends first; a break
  // ends the program. A `given` reply (a program argument) is taken as the same bytes typed at the
  // keyboard, each a character, and accepted: it shows where a typed reply shows.
  std::vector<uint8_t> readReplyLine(std::optional<std::span<const uint8_t>> given = std::nullopt);
  // Whether the last reply was typed (or given), not read from redirected standard input.
  bool replyTyped() const { return replyTyped_; }

 private:
  EditingCode nextCode();
  void act(EditingCode code);
  void actOnCommand(uint8_t code);
  void placePending();
  void placeCharacters(const uint8_t* run, int count);
  void redrawLine(int first, int cursorAt, int oldLength);
  void endOfRowRule();
  void echo(uint8_t byte);
  void stepLeft();
  void moveRight();
  void moveToEnd();
  void accept();
  void showCursor();
  void hideCursor();
  // The reply comes from redirected standard input and output is redirected too: nothing
  // shows it.
  bool bothRedirected() const;

  Console& console_;
  platform::Keyboard& keyboard_;
  platform::StandardHandles& handles_;
  base::EventState& events_;
  LineEditorState state_;
  bool replyTyped_ = false;
};

}  // namespace indenter::console
