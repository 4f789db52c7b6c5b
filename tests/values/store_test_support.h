#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/base/errors.h"
#include "support/raised.h"
#include "values/string_value.h"

namespace indenter::values::testing {

using indenter::testing::raisedBy;

inline std::string text(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::span<const uint8_t> span(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

inline void assign(StringStore& store, VariableId target, std::string_view value) {
  assignString(store, store.temporaryFrom(span(value)), target);
}

inline std::string valueOf(const StringStore& store, VariableId id) { return text(store.bytes(store.variable(id))); }

}  // namespace indenter::values::testing
