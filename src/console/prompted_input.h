#pragma once

// Prompted input: shows a prompt, reads a reply, converts its items and hands the values
// over only when the whole reply is good; otherwise "Redo from start" and ask again.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "console/line_editor.h"
#include "console/screen.h"
#include "values/string_value.h"

namespace indenter::console {

namespace itemType {
inline constexpr uint8_t string = 3;
inline constexpr uint8_t single = 4;
}  // namespace itemType

// The request record as stored: a 16-bit count (items + 1, low byte first), the flags
// byte, then one item type per item.
struct InputRequest {
  std::span<const uint8_t> bytes;
  int itemCount() const { return (bytes[0] | bytes[1] << 8) - 1; }
  uint8_t flags() const { return bytes[2]; }
  uint8_t kind(int item) const { return bytes[static_cast<std::size_t>(3 + item)]; }
  bool noQuestionMark() const { return (flags() & 1) != 0; }
  bool noLineEnd() const { return (flags() & 2) != 0; }
};

class PromptedInput {
 public:
  PromptedInput(Console& console, LineEditor& editor, values::StringStore& store);

  // Asks until a reply is accepted. Errors of the line editor (62) and the break pass. A
  // `given` reply answers the first asking as though typed, and goes through the same checks.
  void beginPromptedInput(const values::StringValue& prompt, InputRequest request,
                          std::optional<std::span<const uint8_t>> given = std::nullopt);
  void storeInputString(values::VariableId target);
  void storeInputNumber(float& target);
  void endPromptedInput();

  // The line end after a reply; every reader of a typed line ends it this way.
  void endReplyLine();

 private:
  bool convert(InputRequest request, std::span<const uint8_t> reply);
  void releasePending();

  Console& console_;
  LineEditor& editor_;
  values::StringStore& store_;
  std::vector<std::variant<values::StringValue, float>> pending_;
  std::size_t nextPending_ = 0;
};

}  // namespace indenter::console
