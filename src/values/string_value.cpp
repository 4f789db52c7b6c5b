/*
 * Makes literal values that point at the caller's bytes without copying them; both forms meet in
 * one length check, and length 0 gives the empty value.
 */
#include "values/string_value.h"

#include <algorithm>

#include "base/errors.h"

namespace indenter::values {

StringValue StringValue::literal(std::string_view text) {
  // Capped, not just cast: 65,537 bytes become 65,535 and still raise, where a cast would give 1.
  return literal(reinterpret_cast<const uint8_t*>(text.data()),
                 static_cast<uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF)));
}

StringValue StringValue::literal(const uint8_t* bytes, uint16_t length) {
  if (length > maxStringLength) base::raiseError(base::error::illegalFunctionCall);
  StringValue value;
  if (length == 0) return value;
  value.owner_ = Owner::literal;
  value.length_ = length;
  value.literal_ = bytes;
  return value;
}

}  // namespace indenter::values
