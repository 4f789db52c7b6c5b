/*
 * Each request first tries to claim bytes at top_, so the usual cost is a bump, a record and a
 * copy. A value is normally built as a temporary, whose block then passes to a variable by
 * rewriting its owner record; the assign and pad shortcuts skip the temporary but leave the
 * serials it would have used. The bodies share top_, firstFree_, liveBytes_ and usedSlots_, which
 * must change together with the records. A block's size is derived from its value's length, so a
 * length and its block must agree too.
 */
#pragma once

// The inline bodies of StringStore: the steady path of each request. Included by
// values/string_store.h alone.

#include "base/byte_scan.h"

namespace indenter::values {

inline StringValue StringStore::variable(VariableId id) const {
  if (id >= variableCount_) corrupt();
  StringValue value;
  value.owner_ = StringValue::Owner::variable;
  value.index_ = id;
  value.length_ = variables_[id].length;
  return value;
}

inline std::span<const uint8_t> StringStore::bytes(const StringValue& value) const {
  switch (value.owner()) {
    case StringValue::Owner::empty:
      break;
    case StringValue::Owner::literal:
      return {value.literal_, value.length_};
    case StringValue::Owner::variable: {
      if (value.index_ >= variableCount_) corrupt();
      // The length comes from the variable as it is now; value.length_ is only a snapshot from
      // when the value was made.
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

inline StringValue StringStore::allocateTemporary(uint16_t length) {
  uint8_t* ignored;
  return allocateTemporary(length, ignored);
}

inline StringValue StringStore::allocateTemporary(uint16_t length, uint8_t*& filled) {
  if (length > maxStringLength) tooLong();
  StringValue value;
  filled = nullptr;
  if (length == 0) return value;
  // A set bit is a free slot, and the lowest one is taken: with slots 0, 1 and 3 in use,
  // countr_zero gives 2.
  uint32_t unused = ~usedSlots_ & detail::allSlots;
  if (unused == 0) noFreeSlot();
  auto index = static_cast<uint16_t>(std::countr_zero(unused));
  uint32_t bytes = detail::blockBytes(length);
  // The slot is marked only after the block is found, so a request that fails for want of room
  // leaves no slot in use.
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

inline uint8_t* StringStore::mutableBytes(const StringValue& temporary) {
  if (!temporary.isTemporary()) return nullptr;
  if (!live(temporary)) corrupt();
  return area_ + slots_[temporary.index_].offset;
}

inline StringValue StringStore::temporaryFrom(std::span<const uint8_t> source) {
  // Tested at full width, before the cast to 16 bits below could turn 65,537 bytes into 1.
  if (source.size() > maxStringLength) tooLong();
  if (source.empty()) return allocateTemporary(0);
  // Bytes of the store itself may move with the request; they are held elsewhere first.
  if (inStore(source.data())) return temporaryFromStore(source);
  uint8_t* bytes;
  StringValue value = allocateTemporary(static_cast<uint16_t>(source.size()), bytes);
  base::copyBytes(bytes, source.data(), source.size());
  return value;
}

inline void StringStore::assignBytes(VariableId target, std::span<const uint8_t> source) {
  // A line of a text file: short, and it goes where the last one was. Its bytes lie in a
  // channel's buffer, the drive's read-ahead or a gatherer, never in the store.
  const std::size_t length = source.size();
  // Length 0 wraps to the largest size_t and 256 gives 255, so both go the full way; 1 to 255 stay
  // inline.
  if (length - 1 >= shortCopy || target >= variableCount_ || usedSlots_ == detail::allSlots) {
    assignBytesInFull(target, source);
    return;
  }
  if (!assignOverLastBlock(target, source)) assignInNewBlock(target, source);
}

inline bool StringStore::assignOverLastBlock(VariableId target, std::span<const uint8_t> source) {
  const auto length = static_cast<uint16_t>(source.size());
  const uint32_t bytes = detail::blockBytes(length);
  detail::StoreVariable& variable = variables_[target];
  // For an empty variable this wraps below zero, but the length test comes first and the result is
  // then not used.
  const uint32_t at = variable.offset - detail::recordBytes;
  // The new value takes the old one's block when that is the last one, where the request
  // made with the old value still live would have found room.
  if (variable.length == 0 || at + detail::blockBytes(variable.length) != top_ || liveBytes_ + bytes > capacity_ ||
      end_ - at < bytes || recordAt(at) != detail::variableOwner(target))
    return false;
  base::copyBytes(area_ + variable.offset, source.data(), length);
  // Unsigned wrap makes this right for a shorter value as well: going from 9 bytes to 5 adds 8 -
  // 12, which takes 4 off.
  liveBytes_ += bytes - detail::blockBytes(variable.length);
  setTop(at + bytes);
  variable.length = length;
  // The serial a temporary would have used is counted here too, since sameValues compares the
  // serials used.
  ++nextSerial_;
  return true;
}

inline void StringStore::release(const StringValue& value) {
  // A temporary already consumed is left alone, so that a second release is harmless.
  if (value.isTemporary() && live(value)) releaseSlot(value.index_);
}

inline void StringStore::moveIntoVariable(const StringValue& temporary, VariableId target) {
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
  // The old block goes only after the temporary has passed its checks. Freeing moves nothing, so
  // `at` and the slot stay valid.
  if (variable.length != 0) freeBlock(variable.offset, variable.length, detail::variableOwner(target));
  setRecord(at, detail::variableOwner(target));
  variable = {slot.offset, slot.length};
  // Only the bit is cleared: releaseSlot would free the block that the variable has just taken
  // over. liveBytes_ stays as it is for the same reason.
  usedSlots_ &= ~(uint32_t{1} << temporary.index_);
}

inline bool StringStore::prefixBlanks(VariableId target, uint16_t n) {
  if (n == 0 || target >= variableCount_) return false;
  detail::StoreVariable& variable = variables_[target];
  const uint32_t length = variable.length;
  const uint32_t total = length + n;
  // One bit for each free slot. Below, unused & (unused - 1) drops the lowest bit, so zero means
  // fewer than two are free: 0b100 gives 0, 0b110 gives 0b100.
  const uint32_t unused = ~usedSlots_ & detail::allSlots;
  if (length == 0) return blanksAsValue(variable, target, n, unused);
  // A total past 16 bits is cut short by the cast, but the test of total below comes first and
  // rejects it.
  const uint32_t bytes = detail::blockBytes(static_cast<uint16_t>(total));
  const uint32_t lineAt = variable.offset - detail::recordBytes;
  // The padded line takes the line's block when that is the last one, where the blanks and
  // the join, made with the line still live, would have found room. They take one slot for
  // the blanks and one more left over, or the join would have failed.
  if (total > maxStringLength || (unused & (unused - 1)) == 0 ||
      lineAt + detail::blockBytes(static_cast<uint16_t>(length)) != top_ ||
      liveBytes_ + detail::blockBytes(n) + bytes > capacity_ || end_ - lineAt < bytes ||
      recordAt(lineAt) != detail::variableOwner(target))
    return prefixBlanksAtTheTop(target, n);
  uint8_t* out = area_ + variable.offset;
  // The line moves up before the blanks are written, or they would overwrite its start. For 5
  // bytes and n = 3 the two ranges overlap, and the block grows from 8 bytes to 10.
  base::moveBytes(out + n, out, length);
  detail::fillBlanks(out, n);
  liveBytes_ += bytes - detail::blockBytes(static_cast<uint16_t>(length));
  setTop(lineAt + bytes);
  variable.length = static_cast<uint16_t>(total);
  // The blanks' slot is free again once the variable has the value, and a free slot is
  // never read: only the serials it used remain.
  nextSerial_ = static_cast<uint16_t>(nextSerial_ + 2);
  return true;
}

inline bool StringStore::blanksAsValue(detail::StoreVariable& variable, VariableId target, uint16_t n,
                                       uint32_t unused) {
  const uint32_t at = top_;
  const uint32_t bytes = detail::blockBytes(n);
  if (unused == 0 || end_ - at < bytes) return false;
  detail::fillBlanks(area_ + at + detail::recordBytes, n);
  setRecord(at, detail::variableOwner(target));
  ++nextSerial_;
  // The test above has shown that the open space holds the block, so place takes it at `at`, where
  // the blanks already lie, and moves nothing.
  place(bytes);
  variable = {at + detail::recordBytes, n};
  return true;
}

inline bool StringStore::appendInPlace(const StringValue& temporary, std::span<const uint8_t> more,
                                       StringValue& joined) {
  if (!live(temporary) || usedSlots_ == detail::allSlots) return false;
  detail::StoreSlot& slot = slots_[temporary.index_];
  uint32_t total = uint32_t{slot.length} + static_cast<uint32_t>(more.size());
  if (total > maxStringLength) return false;
  uint32_t at = slot.offset - detail::recordBytes;
  uint32_t bytes = detail::blockBytes(static_cast<uint16_t>(total));
  // The whole joined block must fit above top_, though only the growth is used. Adding 4 bytes to
  // 3 at block 50 needs 10 free bytes, while top_ goes from 56 to 60.
  if (at + detail::blockBytes(slot.length) != top_ || end_ - top_ < bytes) return false;
  if (recordAt(at) != detail::slotOwner(temporary.index_)) corrupt();
  base::copyBytes(area_ + slot.offset + slot.length, more.data(), more.size());
  // Uses the old top_, as does the firstFree_ test, so both come before top_ is changed.
  liveBytes_ += at + bytes - top_;
  if (firstFree_ == top_) firstFree_ = at + bytes;
  top_ = at + bytes;
  slot.length = static_cast<uint16_t>(total);
  // The new serial makes the caller's old value stale, so releasing that one later does nothing;
  // only `joined` names the slot now.
  slot.serial = ++nextSerial_;
  slot.level = level_;
  joined = temporary;
  joined.length_ = slot.length;
  joined.serial_ = slot.serial;
  return true;
}

inline bool StringStore::live(const StringValue& value) const {
  // The index is tested first because it guards both the shift and the array access. The serial
  // tells a value from an earlier use of the same slot.
  return value.index_ < temporarySlotCount && (usedSlots_ >> value.index_ & 1) != 0 &&
         slots_[value.index_].serial == value.serial_;
}

inline bool StringStore::inStore(const uint8_t* bytes) const {
  auto from = reinterpret_cast<std::uintptr_t>(bytes);
  auto base = reinterpret_cast<std::uintptr_t>(area_);
  return from >= base && from <= base + capacity_;
}

inline void StringStore::setTop(uint32_t at) {
  // firstFree_ equal to top_ means that no free block lies below. It has to follow top_, or it
  // would point into a grown block or past a shrunk one.
  if (firstFree_ == top_) firstFree_ = at;
  top_ = at;
}

inline uint32_t StringStore::place(uint32_t bytes) {
  uint32_t at = top_;
  if (end_ - at >= bytes) {
    top_ = at + bytes;
    if (firstFree_ == at) firstFree_ = top_;
  } else {
    at = take(bytes);
  }
  // Counted after take, so a request that fails there leaves liveBytes_ unchanged.
  liveBytes_ += bytes;
  return at;
}

inline uint16_t StringStore::recordAt(uint32_t at) const {
  uint16_t record;
  std::memcpy(&record, area_ + at, sizeof record);
  return record;
}

inline void StringStore::freeBlock(uint32_t offset, uint16_t length, uint16_t owner) {
  uint32_t at = offset - detail::recordBytes;
  if (recordAt(at) != owner) corrupt();
  uint32_t bytes = detail::blockBytes(length);
  // Block sizes are even, so the low bit is free to mark the record: a 5-byte value has a block of
  // 8 and leaves the record 9.
  setRecord(at, detail::freeRecord(bytes));
  liveBytes_ -= bytes;
  if (at < firstFree_) firstFree_ = at;
  // The last block goes back to the open space at once. firstFree_ is at most `at` by now, so it
  // never ends up above top_.
  if (at + bytes == top_) top_ = at;
}

inline void StringStore::releaseSlot(uint16_t index) {
  const detail::StoreSlot& slot = slots_[index];
  // The block is freed while the slot still counts as used, so a wrong record raises before the
  // slot is given up.
  freeBlock(slot.offset, slot.length, detail::slotOwner(index));
  usedSlots_ &= ~(uint32_t{1} << index);
}

inline void StringStore::replaceBlock(VariableId target, uint32_t at, uint16_t length) {
  detail::StoreVariable& variable = variables_[target];
  // The new block must already be placed and counted at `at`; here only the old one is given back
  // and the record rewritten.
  if (variable.length != 0) freeBlock(variable.offset, variable.length, detail::variableOwner(target));
  setRecord(at, detail::variableOwner(target));
  variable = {at + detail::recordBytes, length};
}

}  // namespace indenter::values
