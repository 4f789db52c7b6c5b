#pragma once

// Conversion of the items of a reply line: pure functions over the reply's bytes, so that
// tests and fuzzers can call them directly.

#include <cstddef>
#include <cstdint>
#include <span>

namespace indenter::console {

// The terminator of an item: the next byte, upper-cased for a to z, or endOfReply.
inline constexpr int endOfReply = -1;

struct StringItem {
  std::span<const uint8_t> bytes;  // the item's bytes inside the reply
  std::size_t next = 0;            // read position past the item and the blanks behind it
  int terminator = endOfReply;
};

struct NumberItem {
  float value = 0;
  std::size_t next = 0;
  int terminator = endOfReply;
};

// A string item from `position`: quoted, or up to a comma with trailing spaces removed.
StringItem scanStringItem(std::span<const uint8_t> reply, std::size_t position);

// A single-precision number item from `position`: radix forms &H and &O, decimals with blanks
// skipped inside them, exponents E and D, suffixes ! # % &. Raises "Overflow" (6) and "Type
// mismatch" (13).
NumberItem convertNumberItem(std::span<const uint8_t> reply, std::size_t position);

}  // namespace indenter::console
