#include "values/string_value.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/errors.h"

namespace indenter::values {

using base::raiseError;
namespace error = base::error;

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

namespace detail {
void raiseIllegalFunctionCall() { raiseError(error::illegalFunctionCall); }
}  // namespace detail

void assignCopy(StringStore& store, const StringValue& source, VariableId target) {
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
