#pragma once

// The operations on string values that the program's statements use: the blanks, the join,
// the assignment, the comparison, and the rounding of a count.

#include <cstdint>

#include "values/string_store.h"
#include "values/string_value.h"

namespace indenter::values {

// A temporary of n blanks, or the empty value for 0. Raises "Illegal function call" (5) for n < 0,
// "Out of string space" (14), "String formula too complex" (16).
StringValue spaces(StringStore& store, int16_t n);

// A temporary of a's bytes then b's; releases temporary operands. Raises "Illegal function call"
// (5) when the result would pass 32,767 bytes (before taking anything), "Out of string space" (14),
// "String formula too complex" (16).
StringValue concat(StringStore& store, const StringValue& a, const StringValue& b);

// The target variable takes the source's value; a temporary is moved, anything else copied first,
// so that x = x keeps x. Raises "Out of string space" (14), "String formula too complex" (16).
void assignString(StringStore& store, const StringValue& source, VariableId target);

// Ordering of a against b: -1, 0 or 1. Releases temporary operands.
int compareStrings(StringStore& store, const StringValue& a, const StringValue& b);

namespace detail {
int16_t roundInFull(float x);
}  // namespace detail

// Round to nearest, ties to even. Raises "Overflow" (6) outside -32768..32767, for infinities and
// NaN.
inline int16_t roundToInteger(float x) {
  // Whole numbers in range, the usual case, need no rounding.
  if (x >= -32768.0f && x <= 32767.0f) {
    auto whole = static_cast<int32_t>(x);
    if (static_cast<float>(whole) == x) return static_cast<int16_t>(whole);
  }
  return detail::roundInFull(x);
}

// Whether roundToInteger(x) returns without an error: x rounds into -32768..32767.
inline bool roundsWithoutError(float x) { return x >= -32768.5f && x < 32767.5f; }

}  // namespace indenter::values
