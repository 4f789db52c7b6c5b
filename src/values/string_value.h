#pragma once

// String values and the string store that holds the bytes of variables and temporaries.
// Values in the store may move when the store compacts itself, so a StringValue names its
// owner (a variable or a temporary slot), never an address; bytes() gives the current
// address, valid until the next request to the store.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_scan.h"

namespace indenter::values {

inline constexpr uint16_t maxStringLength = 32767;
inline constexpr int temporarySlotCount = 20;
// The program's store. Its fullest moment in the conversion loop is joining n blanks to a
// line of m bytes, n + m <= 32,767: line, blanks and joined line with their 2-byte owner
// records take at most 65,542 bytes, the two names 516 more; 68 KiB holds them, so a
// padded line of up to 32,767 bytes never runs out of string space.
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
// Every block starts with a 2-byte record. A live block's record is its owner code, always
// even; a free block's record is its size in bytes (even) with the low bit set.
inline constexpr uint32_t recordBytes = 2;
inline constexpr uint32_t allSlots = (uint32_t{1} << temporarySlotCount) - 1;
inline constexpr uint32_t firstVariableOwner = temporarySlotCount;

inline uint32_t blockBytes(uint16_t length) { return ((uint32_t{length} + 1) & ~uint32_t{1}) + recordBytes; }
inline uint16_t freeRecord(uint32_t bytes) { return static_cast<uint16_t>(bytes | 1); }
inline uint16_t slotOwner(uint32_t slot) { return static_cast<uint16_t>(slot << 1); }
inline uint16_t variableOwner(VariableId id) { return static_cast<uint16_t>((firstVariableOwner + id) << 1); }

// A pad of a line is a handful of blanks, filled without a call.
inline void fillBlanks(uint8_t* to, std::size_t n) {
  constexpr uint64_t blanks = 0x2020202020202020;
  if (n > 16) {
    std::memset(to, ' ', n);
  } else if (n >= 8) {
    std::memcpy(to, &blanks, 8);
    std::memcpy(to + n - 8, &blanks, 8);
  } else if (n >= 4) {
    std::memcpy(to, &blanks, 4);
    std::memcpy(to + n - 4, &blanks, 4);
  } else if (n > 0) {
    to[0] = ' ';
    to[n / 2] = ' ';
    to[n - 1] = ' ';
  }
}
struct StoreSlot {
  uint32_t offset = 0;  // of the bytes, just past the owner record
  uint16_t length = 0;
  uint16_t serial = 0;
  int level = 0;
};
struct StoreVariable {
  uint32_t offset = 0;
  uint16_t length = 0;  // 0: no bytes in the store
};
}  // namespace detail

// The store: owner records, free blocks, merging, spare space and compaction, as the
// run time's data area holds them. Capacity is in bytes of the store's own area.
// The steady path of each request (open space at the top, a slot free) is inline here;
// everything that walks or moves blocks is out of line.
class StringStore {
 public:
  explicit StringStore(uint32_t capacityBytes);
  StringStore(const StringStore&) = delete;
  StringStore& operator=(const StringStore&) = delete;
  ~StringStore();

  // A new string variable, empty.
  VariableId newVariable();
  StringValue variable(VariableId id) const {
    if (id >= variableCount_) corrupt();
    StringValue value;
    value.owner_ = StringValue::Owner::variable;
    value.index_ = id;
    value.length_ = variables_[id].length;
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
        if (value.index_ >= variableCount_) corrupt();
        const detail::StoreVariable& v = variables_[value.index_];
        if (v.length == 0) return {};
        return {area_ + v.offset, v.length};
      }
      case StringValue::Owner::temporary: {
        if (!live(value)) corrupt();
        const detail::StoreSlot& slot = slots_[value.index_];
        return {area_ + slot.offset, slot.length};
      }
    }
    return {};
  }

  // A temporary of `length` bytes to be filled through mutableBytes.
  // Raises 16 when no slot is free, 14 when the store has no room.
  StringValue allocateTemporary(uint16_t length) {
    uint8_t* ignored;
    return allocateTemporary(length, ignored);
  }
  // The same, with the new bytes' address at hand for filling them at once.
  StringValue allocateTemporary(uint16_t length, uint8_t*& filled) {
    if (length > maxStringLength) tooLong();
    StringValue value;
    filled = nullptr;
    if (length == 0) return value;
    uint32_t unused = ~usedSlots_ & detail::allSlots;
    if (unused == 0) noFreeSlot();
    auto index = static_cast<uint16_t>(std::countr_zero(unused));
    uint32_t bytes = detail::blockBytes(length);
    uint32_t at = place(bytes);
    setRecord(at, detail::slotOwner(index));
    usedSlots_ |= uint32_t{1} << index;
    uint16_t serial = ++nextSerial_;
    slots_[index] = {at + detail::recordBytes, length, serial, level_};
    filled = area_ + at + detail::recordBytes;
    value.owner_ = StringValue::Owner::temporary;
    value.length_ = length;
    value.index_ = index;
    value.serial_ = serial;
    return value;
  }
  uint8_t* mutableBytes(const StringValue& temporary) {
    if (!temporary.isTemporary()) return nullptr;
    if (!live(temporary)) corrupt();
    return area_ + slots_[temporary.index_].offset;
  }
  // A temporary holding a copy of bytes that lie outside the store.
  StringValue temporaryFrom(std::span<const uint8_t> source) {
    if (source.size() > maxStringLength) tooLong();
    if (source.empty()) return allocateTemporary(0);
    // Bytes of the store itself may move with the request; they are held elsewhere first.
    if (inStore(source.data())) return temporaryFromStore(source);
    uint8_t* bytes;
    StringValue value = allocateTemporary(static_cast<uint16_t>(source.size()), bytes);
    base::copyBytes(bytes, source.data(), source.size());
    return value;
  }

  // The variable takes a copy of bytes that lie outside the store, as temporaryFrom and
  // moveIntoVariable would give it, without the temporary's slot. Raises 5, 14, 16.
  void assignBytes(VariableId target, std::span<const uint8_t> source) {
    // A line of a text file: short, and the open space holds it.
    const std::size_t length = source.size();
    if (length - 1 >= shortCopy || inStore(source.data()) || target >= variableCount_ ||
        usedSlots_ == detail::allSlots || end_ - top_ < detail::blockBytes(static_cast<uint16_t>(length))) {
      assignBytesInFull(target, source);
      return;
    }
    const uint32_t at = place(detail::blockBytes(static_cast<uint16_t>(length)));
    base::copyBytes(area_ + at + detail::recordBytes, source.data(), length);
    replaceBlock(target, at, static_cast<uint16_t>(length));
  }
  void assignBytesInFull(VariableId target, std::span<const uint8_t> source);

  // Joins `more` to the bytes of a live temporary in place when the temporary is the last
  // block before the open space and a block for the joined value would have fitted in the
  // open space too, so that nothing fails or moves where a new block would not have. The
  // old value is consumed; false, and nothing changed, otherwise. Raises 0x9000.
  bool appendInPlace(const StringValue& temporary, std::span<const uint8_t> more, StringValue& joined) {
    if (!live(temporary) || usedSlots_ == detail::allSlots) return false;
    detail::StoreSlot& slot = slots_[temporary.index_];
    uint32_t total = uint32_t{slot.length} + static_cast<uint32_t>(more.size());
    if (total > maxStringLength) return false;
    uint32_t at = slot.offset - detail::recordBytes;
    uint32_t bytes = detail::blockBytes(static_cast<uint16_t>(total));
    if (at + detail::blockBytes(slot.length) != top_ || end_ - top_ < bytes) return false;
    if (recordAt(at) != detail::slotOwner(temporary.index_)) corrupt();
    base::copyBytes(area_ + slot.offset + slot.length, more.data(), more.size());
    liveBytes_ += at + bytes - top_;
    if (firstFree_ == top_) firstFree_ = at + bytes;
    top_ = at + bytes;
    slot.length = static_cast<uint16_t>(total);
    slot.serial = ++nextSerial_;
    slot.level = level_;
    joined = temporary;
    joined.length_ = slot.length;
    joined.serial_ = slot.serial;
    return true;
  }

  // n blanks put in front of a variable's bytes, the store left exactly as spaces, concat
  // and assignString in turn leave it when the blanks are made in the open space and the
  // line is joined to them there: one block at the top, the old one freed, two serials
  // used. An empty line takes the blanks' own block, one serial used. Done only then (n
  // not empty, the slots the steps need free, room for the blocks); false, and nothing
  // changed, otherwise, so that the three steps give their errors.
  bool prefixBlanks(VariableId target, uint16_t n) {
    if (n == 0 || target >= variableCount_) return false;
    detail::StoreVariable& variable = variables_[target];
    const uint32_t length = variable.length;
    const uint32_t total = length + n;
    if (total > maxStringLength) return false;
    const uint32_t unused = ~usedSlots_ & detail::allSlots;
    if (length == 0) return blanksAsValue(variable, target, n, unused);
    // One slot for the blanks, and one more left over, or the join would have failed.
    if ((unused & (unused - 1)) == 0) return false;
    const uint32_t at = top_;
    const uint32_t bytes = detail::blockBytes(static_cast<uint16_t>(total));
    if (end_ - at < detail::blockBytes(n) + bytes) return false;
    const uint16_t owner = detail::variableOwner(target);
    if (recordAt(variable.offset - detail::recordBytes) != owner) return false;
    uint8_t* out = area_ + at + detail::recordBytes;
    detail::fillBlanks(out, n);
    base::copyBytes(out + n, area_ + variable.offset, length);
    setRecord(at, owner);
    // The blanks' slot is free again once the variable has the value, and a free slot is
    // never read: only the serials it used remain.
    nextSerial_ = static_cast<uint16_t>(nextSerial_ + 2);
    place(bytes);
    freeBlock(variable.offset, static_cast<uint16_t>(length), owner);
    variable = {at + detail::recordBytes, static_cast<uint16_t>(total)};
    return true;
  }

  // Releases a temporary; anything else is left alone.
  void release(const StringValue& value) {
    // A temporary already consumed is left alone, so that a second release is harmless.
    if (value.isTemporary() && live(value)) releaseSlot(value.index_);
  }
  void releaseAllTemporaries();
  // Nesting levels of temporaries: a service that works one level deeper can release
  // every temporary it made at once.
  void enterLevel();
  void leaveLevel();
  void releaseTemporariesOfCurrentLevel();
  int liveTemporaries() const { return std::popcount(usedSlots_); }

  // Moves a temporary into a variable without copying; the slot is freed.
  void moveIntoVariable(const StringValue& temporary, VariableId target) {
    if (target >= variableCount_) corrupt();
    detail::StoreVariable& variable = variables_[target];
    if (temporary.owner() == StringValue::Owner::empty) {
      if (variable.length != 0) freeBlock(variable.offset, variable.length, detail::variableOwner(target));
      variable = {};
      return;
    }
    if (!temporary.isTemporary() || !live(temporary)) corrupt();
    const detail::StoreSlot& slot = slots_[temporary.index_];
    uint32_t at = slot.offset - detail::recordBytes;
    if (recordAt(at) != detail::slotOwner(temporary.index_)) corrupt();
    if (variable.length != 0) freeBlock(variable.offset, variable.length, detail::variableOwner(target));
    setRecord(at, detail::variableOwner(target));
    variable = {slot.offset, slot.length};
    usedSlots_ &= ~(uint32_t{1} << temporary.index_);
  }

  // Changes whenever values may have moved, so that a caller holding bytes() of its
  // operands across a request knows whether to look them up again.
  uint32_t moves() const { return moves_; }

  // For tests: the same blocks, bytes and bookkeeping as the other store; a free slot's
  // record is never read, and is not compared.
  bool sameLayout(const StringStore& other) const;

  // Bytes in use and free, for tests.
  uint32_t capacity() const { return capacity_; }
  uint32_t freeBytes() const { return capacity_ - liveBytes_; }

 private:
  // The pad of an empty line: the blanks are the joined value and move into the variable.
  bool blanksAsValue(detail::StoreVariable& variable, VariableId target, uint16_t n, uint32_t unused) {
    const uint32_t at = top_;
    const uint32_t bytes = detail::blockBytes(n);
    if (unused == 0 || end_ - at < bytes) return false;
    detail::fillBlanks(area_ + at + detail::recordBytes, n);
    setRecord(at, detail::variableOwner(target));
    ++nextSerial_;
    place(bytes);
    variable = {at + detail::recordBytes, n};
    return true;
  }

  bool live(const StringValue& value) const {
    return value.index_ < temporarySlotCount && (usedSlots_ >> value.index_ & 1) != 0 &&
           slots_[value.index_].serial == value.serial_;
  }
  bool inStore(const uint8_t* bytes) const {
    auto from = reinterpret_cast<std::uintptr_t>(bytes);
    auto base = reinterpret_cast<std::uintptr_t>(area_);
    return from >= base && from <= base + capacity_;
  }
  // Where a new block of `bytes` bytes goes, counted as live: the open space when it holds
  // it, else wherever take finds room.
  uint32_t place(uint32_t bytes) {
    uint32_t at = top_;
    if (end_ - at >= bytes) {
      top_ = at + bytes;
      if (firstFree_ == at) firstFree_ = top_;
    } else {
      at = take(bytes);
    }
    liveBytes_ += bytes;
    return at;
  }
  uint16_t recordAt(uint32_t at) const {
    uint16_t record;
    std::memcpy(&record, area_ + at, sizeof record);
    return record;
  }
  void setRecord(uint32_t at, uint16_t record) { std::memcpy(area_ + at, &record, sizeof record); }

  // Gives back the block of a value whose bytes are at `offset`.
  void freeBlock(uint32_t offset, uint16_t length, uint16_t owner) {
    uint32_t at = offset - detail::recordBytes;
    if (recordAt(at) != owner) corrupt();
    uint32_t bytes = detail::blockBytes(length);
    setRecord(at, detail::freeRecord(bytes));
    liveBytes_ -= bytes;
    if (at < firstFree_) firstFree_ = at;
    if (at + bytes == top_) top_ = at;
  }
  void releaseSlot(uint16_t index) {
    const detail::StoreSlot& slot = slots_[index];
    freeBlock(slot.offset, slot.length, detail::slotOwner(index));
    usedSlots_ &= ~(uint32_t{1} << index);
  }

  // The variable's bytes are now the block at `at`; the old ones are given back.
  void replaceBlock(VariableId target, uint32_t at, uint16_t length) {
    detail::StoreVariable& variable = variables_[target];
    if (variable.length != 0) freeBlock(variable.offset, variable.length, detail::variableOwner(target));
    setRecord(at, detail::variableOwner(target));
    variable = {at + detail::recordBytes, length};
  }
  static constexpr std::size_t shortCopy = 128;

  // A block of `bytes` bytes, record included, when the open space is too small for it.
  uint32_t take(uint32_t bytes);
  bool bump(uint32_t bytes, uint32_t& at);
  bool mergeAndFit(uint32_t bytes, uint32_t& at);
  void compact();
  std::pair<uint32_t*, uint16_t*> ownerOf(uint16_t record, uint32_t blockAt);
  StringValue temporaryFromStore(std::span<const uint8_t> source);
  [[noreturn]] static void corrupt();
  [[noreturn]] static void tooLong();
  [[noreturn]] static void noFreeSlot();

  uint32_t capacity_;
  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* area_;
  uint32_t end_;      // the claimed part; [end_, capacity_) is spare
  uint32_t top_ = 0;  // blocks lie in [0, top_); [top_, end_) is open space
  // A block boundary (or top) with only live blocks below it: the search for a free
  // block starts here, since the blocks below could not have served it.
  uint32_t firstFree_ = 0;
  uint32_t usedSlots_ = 0;  // bit i: slots_[i] holds a live temporary
  uint32_t liveBytes_ = 0;
  int level_ = 0;
  uint16_t nextSerial_ = 0;
  uint32_t moves_ = 0;
  std::array<detail::StoreSlot, temporarySlotCount> slots_{};
  std::vector<detail::StoreVariable> variables_;
  uint32_t variableCount_ = 0;  // variables_.size(), at hand without a subtraction
};

// Ordering of a against b: negative, zero or positive. Releases temporary operands.
int compareStrings(StringStore& store, const StringValue& a, const StringValue& b);

namespace detail {
[[noreturn]] void raiseIllegalFunctionCall();
}  // namespace detail

// A temporary of n blanks, or the empty value for 0. Raises 5 for n < 0, 14, 16.
inline StringValue spaces(StringStore& store, int16_t n) {
  if (n <= 0) {
    if (n < 0) detail::raiseIllegalFunctionCall();
    return {};
  }
  uint8_t* bytes;
  StringValue blanks = store.allocateTemporary(static_cast<uint16_t>(n), bytes);
  detail::fillBlanks(bytes, static_cast<std::size_t>(n));
  return blanks;
}

// A temporary of a's bytes then b's; releases temporary operands. Raises 5 when the
// result would pass 32,767 bytes (before taking anything), 14, 16.
inline StringValue concat(StringStore& store, const StringValue& a, const StringValue& b) {
  std::span<const uint8_t> left = store.bytes(a);
  std::span<const uint8_t> right = store.bytes(b);
  std::size_t total = left.size() + right.size();
  if (total > maxStringLength) detail::raiseIllegalFunctionCall();
  if (total == 0) return {};
  // A temporary joined to nothing already is the result.
  if (right.empty() && a.isTemporary()) return a;
  if (left.empty() && b.isTemporary()) return b;

  // Blanks just made are usually the last block: the line is joined to them where they lie.
  if (a.isTemporary() && !right.empty()) {
    StringValue joined;
    if (store.appendInPlace(a, right, joined)) {
      store.release(b);
      return joined;
    }
  }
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

// The target variable takes the source's value; a temporary is moved, anything else
// copied first. Raises 14, 16.
void assignCopy(StringStore& store, const StringValue& source, VariableId target);
inline void assignString(StringStore& store, const StringValue& source, VariableId target) {
  if (source.isTemporary())
    store.moveIntoVariable(source, target);
  else
    assignCopy(store, source, target);
}

// Round to nearest, ties to even. Raises 6 outside -32768..32767, for infinities and NaN.
namespace detail {
int16_t roundInFull(float x);
}  // namespace detail
inline int16_t roundToInteger(float x) {
  // Whole numbers in range, the usual case, need no rounding.
  if (x >= -32768.0f && x <= 32767.0f) {
    auto whole = static_cast<int32_t>(x);
    if (static_cast<float>(whole) == x) return static_cast<int16_t>(whole);
  }
  return detail::roundInFull(x);
}

}  // namespace indenter::values
