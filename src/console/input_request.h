#pragma once

// What prompted input asks for: the items of a reply and how the prompt stands.

#include <cstddef>
#include <cstdint>
#include <span>

namespace indenter::console {

namespace itemType {
inline constexpr uint8_t string = 3;
inline constexpr uint8_t single = 4;
}  // namespace itemType

namespace requestFlag {
inline constexpr uint8_t noQuestionMark = 1;
inline constexpr uint8_t noLineEnd = 2;
}  // namespace requestFlag

// The request record as stored: a 16-bit count (items + 1, low byte first), the flags
// byte, then one item type per item.
struct InputRequest {
  // One string item, or one number item, after a prompt without a question mark.
  static InputRequest oneString() {
    static constexpr uint8_t record[] = {2, 0, requestFlag::noQuestionMark, itemType::string};
    return {record};
  }
  static InputRequest oneNumber() {
    static constexpr uint8_t record[] = {2, 0, requestFlag::noQuestionMark, itemType::single};
    return {record};
  }

  std::span<const uint8_t> bytes;
  int itemCount() const { return (bytes[0] | bytes[1] << 8) - 1; }
  uint8_t flags() const { return bytes[2]; }
  uint8_t kind(int item) const { return bytes[static_cast<std::size_t>(3 + item)]; }
  bool noQuestionMark() const { return (flags() & requestFlag::noQuestionMark) != 0; }
  bool noLineEnd() const { return (flags() & requestFlag::noLineEnd) != 0; }
};

}  // namespace indenter::console
