#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "support/bytes.h"
#include "support/raised.h"
#include "values/string_operations.h"

namespace indenter::values::testing {

using indenter::testing::raisedBy;

using indenter::testing::bytesOf;
using indenter::testing::textOf;

inline void assign(StringStore& store, VariableId target, std::string_view value) {
  assignString(store, store.temporaryFrom(bytesOf(value)), target);
}

// A value of its own for each variable, so that a value moved onto the wrong owner shows.
inline std::string pattern(int seed, std::size_t length) {
  std::string s(length, '\0');
  for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>((seed * 37 + i * 11) & 0xFF);
  return s;
}

inline std::string valueOf(const StringStore& store, VariableId id) { return textOf(store.bytes(store.variable(id))); }

}  // namespace indenter::values::testing
