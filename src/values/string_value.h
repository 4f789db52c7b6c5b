#pragma once

// String values and the string store that holds the bytes of variables and temporaries.
// Values in the store may move when the store compacts itself, so a StringValue names its
// owner (a variable or a temporary slot), never an address; bytes() gives the current
// address, valid until the next request to the store.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace indenter::values {

inline constexpr uint16_t maxStringLength = 32767;
inline constexpr int temporarySlotCount = 20;
// The program's store: a 32,766-byte line, the joined line of up to 32,767 bytes beside it,
// a temporary of one blank and the names and prompts, each value with its 2-byte owner
// record, come to about 65,850 bytes; 68 KiB leaves some 3.7 KiB for the short values.
inline constexpr uint32_t programStoreCapacity = 68 * 1024;

using VariableId = uint16_t;

class StringValue {
 public:
  enum class Owner : uint8_t { empty, literal, variable, temporary };

  StringValue() = default;
  // A literal of the main flow: fixed bytes outside the store, never released.
  static StringValue literal(std::string_view text);
  static StringValue literal(const uint8_t* bytes, uint16_t length);

  Owner owner() const { return owner_; }
  bool isTemporary() const { return owner_ == Owner::temporary; }
  uint16_t length() const { return length_; }
  // The variable id or the temporary slot.
  uint16_t index() const { return index_; }
  const uint8_t* literalBytes() const { return literal_; }

 private:
  friend class StringStore;
  Owner owner_ = Owner::empty;
  uint16_t length_ = 0;
  uint16_t index_ = 0;
  // Which use of a temporary slot this is, so that a stale copy is not mistaken for it.
  uint16_t serial_ = 0;
  const uint8_t* literal_ = nullptr;
};

namespace detail {
struct StoreSlot {
  uint32_t offset = 0;  // of the bytes, just past the owner record
  uint16_t length = 0;
  uint16_t serial = 0;
  int level = 0;
  bool used = false;
};
struct StoreVariable {
  uint32_t offset = 0;
  uint16_t length = 0;  // 0: no bytes in the store
};
}  // namespace detail

// The store: owner records, free blocks, merging, spare space and compaction, as the
// run time's data area holds them. Capacity is in bytes of the store's own area.
class StringStore {
 public:
  explicit StringStore(uint32_t capacityBytes);
  StringStore(const StringStore&) = delete;
  StringStore& operator=(const StringStore&) = delete;
  ~StringStore();

  // A new string variable, empty.
  VariableId newVariable();
  StringValue variable(VariableId id) const {
    if (id >= variables_->size()) corrupt();
    StringValue value;
    value.owner_ = StringValue::Owner::variable;
    value.index_ = id;
    value.length_ = (*variables_)[id].length;
    return value;
  }

  // The bytes of any value; valid until the next request that may move values.
  std::span<const uint8_t> bytes(const StringValue& value) const {
    switch (value.owner()) {
      case StringValue::Owner::empty:
        break;
      case StringValue::Owner::literal:
        return {value.literal_, value.length_};
      case StringValue::Owner::variable: {
        if (value.index_ >= variables_->size()) corrupt();
        const detail::StoreVariable& v = (*variables_)[value.index_];
        if (v.length == 0) return {};
        return {area_ + v.offset, v.length};
      }
      case StringValue::Owner::temporary: {
        const detail::StoreSlot* slot = liveSlot(value);
        if (slot == nullptr) corrupt();
        return {area_ + slot->offset, slot->length};
      }
    }
    return {};
  }

  // A temporary of `length` bytes to be filled through mutableBytes.
  // Raises 16 when no slot is free, 14 when the store has no room.
  StringValue allocateTemporary(uint16_t length);
  uint8_t* mutableBytes(const StringValue& temporary) {
    if (!temporary.isTemporary()) return nullptr;
    const detail::StoreSlot* slot = liveSlot(temporary);
    if (slot == nullptr) corrupt();
    return area_ + slot->offset;
  }
  // A temporary holding a copy of bytes that lie outside the store.
  StringValue temporaryFrom(std::span<const uint8_t> bytes);

  // Releases a temporary; anything else is left alone.
  void release(const StringValue& value) {
    // A temporary already consumed is left alone, so that a second release is harmless.
    if (value.isTemporary() && liveSlot(value) != nullptr) releaseSlot(value.index_);
  }
  void releaseAllTemporaries();
  // Nesting levels of temporaries: a service that works one level deeper can release
  // every temporary it made at once.
  void enterLevel();
  void leaveLevel();
  void releaseTemporariesOfCurrentLevel();
  int liveTemporaries() const;

  // Moves a temporary into a variable without copying; the slot is freed.
  void moveIntoVariable(const StringValue& temporary, VariableId target);

  // Bytes in use and free, for tests.
  uint32_t capacity() const;
  uint32_t freeBytes() const;

 private:
  struct Impl;

  const detail::StoreSlot* liveSlot(const StringValue& value) const {
    if (value.index_ >= temporarySlotCount) return nullptr;
    const detail::StoreSlot& slot = slots_[value.index_];
    return slot.used && slot.serial == value.serial_ ? &slot : nullptr;
  }
  void releaseSlot(uint16_t index);
  [[noreturn]] static void corrupt();

  Impl* impl_;
  // The Impl's own, held here so that the reads above need no call.
  uint8_t* area_;
  const detail::StoreSlot* slots_;
  const std::vector<detail::StoreVariable>* variables_;
};

// Ordering of a against b: negative, zero or positive. Releases temporary operands.
int compareStrings(StringStore& store, const StringValue& a, const StringValue& b);

// A temporary of n blanks, or the empty value for 0. Raises 5 for n < 0, 14, 16.
StringValue spaces(StringStore& store, int16_t n);

// A temporary of a's bytes then b's; releases temporary operands. Raises 5 when the
// result would pass 32,767 bytes (before taking anything), 14, 16.
StringValue concat(StringStore& store, const StringValue& a, const StringValue& b);

// The target variable takes the source's value; a temporary is moved, anything else
// copied first. Raises 14, 16.
void assignString(StringStore& store, const StringValue& source, VariableId target);

// Round to nearest, ties to even. Raises 6 outside -32768..32767, for infinities and NaN.
int16_t roundToInteger(float x);

}  // namespace indenter::values
