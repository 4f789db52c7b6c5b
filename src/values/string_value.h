#pragma once

// A string value as the program holds it: empty, a literal, or the bytes of a variable or a
// temporary in the string store. Values in the store may move when the store compacts itself,
// so a StringValue names its owner, never an address; StringStore::bytes gives the current
// address, valid until the next request to the store.

#include <cstdint>
#include <string_view>

namespace indenter::values {

inline constexpr uint16_t maxStringLength = 32767;

using VariableId = uint16_t;

class StringValue {
 public:
  enum class Owner : uint8_t { empty, literal, variable, temporary };

  StringValue() = default;
  // A literal of the main flow: fixed bytes outside the store, never released. Raises "Illegal
  // function call" (5) for more than 32,767 bytes.
  static StringValue literal(std::string_view text);
  static StringValue literal(const uint8_t* bytes, uint16_t length);

  Owner owner() const { return owner_; }
  bool isTemporary() const { return owner_ == Owner::temporary; }
  uint16_t length() const { return length_; }
  // The variable id or the temporary slot.
  uint16_t index() const { return index_; }

 private:
  friend class StringStore;
  Owner owner_ = Owner::empty;
  uint16_t length_ = 0;
  uint16_t index_ = 0;
  // Which use of a temporary slot this is, so that a stale copy is not mistaken for it.
  uint16_t serial_ = 0;
  const uint8_t* literal_ = nullptr;
};

}  // namespace indenter::values
