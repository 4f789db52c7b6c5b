#include "values/string_operations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/byte_scan.h"
#include "base/errors.h"

namespace indenter::values {

using base::raiseError;
namespace error = base::error;

StringValue spaces(StringStore& store, int16_t n) {
  if (n <= 0) {
    if (n < 0) raiseError(error::illegalFunctionCall);
    return {};
  }
  uint8_t* bytes;
  StringValue blanks = store.allocateTemporary(static_cast<uint16_t>(n), bytes);
  detail::fillBlanks(bytes, static_cast<std::size_t>(n));
  return blanks;
}

StringValue concat(StringStore& store, const StringValue& a, const StringValue& b) {
  std::span<const uint8_t> left = store.bytes(a);
  std::span<const uint8_t> right = store.bytes(b);
  std::size_t total = left.size() + right.size();
  if (total > maxStringLength) raiseError(error::illegalFunctionCall);
  if (total == 0) return {};
  // A temporary joined to nothing already is the result.
  if (right.empty() && a.isTemporary()) return a;
  if (left.empty() && b.isTemporary()) return b;
  uint32_t moves = store.moves();
  uint8_t* out;
  StringValue joined = store.allocateTemporary(static_cast<uint16_t>(total), out);
  // The request may have compacted the store: then find the operands where they are now.
  if (store.moves() != moves) {
    left = store.bytes(a);
    right = store.bytes(b);
  }
  base::copyBytes(out, left.data(), left.size());
  base::copyBytes(out + left.size(), right.data(), right.size());
  store.release(a);
  store.release(b);
  return joined;
}

void assignString(StringStore& store, const StringValue& source, VariableId target) {
  if (source.isTemporary()) {
    store.moveIntoVariable(source, target);
    return;
  }
  std::size_t length = store.bytes(source).size();
  if (length == 0) {
    store.moveIntoVariable(StringValue{}, target);
    return;
  }
  // The copy exists before the target lets go of its old bytes, so x = x keeps x.
  StringValue copy = store.allocateTemporary(static_cast<uint16_t>(length));
  std::memcpy(store.mutableBytes(copy), store.bytes(source).data(), length);
  store.moveIntoVariable(copy, target);
}

int compareStrings(StringStore& store, const StringValue& a, const StringValue& b) {
  std::span<const uint8_t> left = store.bytes(a);
  std::span<const uint8_t> right = store.bytes(b);
  std::size_t common = std::min(left.size(), right.size());
  int order = common == 0 ? 0 : std::memcmp(left.data(), right.data(), common);
  if (order == 0) order = left.size() < right.size() ? -1 : (left.size() > right.size() ? 1 : 0);
  store.release(a);
  store.release(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Every value but a whole number in range, which roundToInteger answers inline.
int16_t detail::roundInFull(float x) {
  if (!std::isfinite(x)) raiseError(error::overflow);
  // Every float is exact as a double, and so are its floor and the distance to it.
  double value = x;
  double below = std::floor(value);
  double fraction = value - below;
  double rounded = below;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded = below + 1.0;
  if (rounded < -32768.0 || rounded > 32767.0) raiseError(error::overflow);
  return static_cast<int16_t>(rounded);
}

}  // namespace indenter::values
