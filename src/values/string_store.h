#pragma once

// The string store that holds the bytes of variables and temporaries: owner records, free
// blocks, merging, spare space and compaction, as the run time's data area holds them. The
// steady path of each request (open space at the top, a slot free) is inline, in
// string_store_inline.h; everything that walks or moves blocks is out of line.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "values/string_value.h"

namespace indenter::values {

inline constexpr int temporarySlotCount = 20;
// The program's store. Its fullest moment in the conversion loop is joining n blanks to a
// line of m bytes, n + m <= 32,767: line, blanks and joined line with their 2-byte owner
// records take at most 65,542 bytes, the two names 516 more; 68 KiB holds them, so a
// padded line of up to 32,767 bytes never runs out of string space.
inline constexpr uint32_t programStoreCapacity = 68 * 1024;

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

class StringStore;
template <class StepBegins>
void padLine(StringStore& store, VariableId target, int16_t n, StepBegins&& stepBegins);
namespace detail {
template <class StepBegins>
void padInThreeSteps(StringStore& store, VariableId target, int16_t n, StepBegins& stepBegins);
}  // namespace detail

class StringStore {
 public:
  // Capacity in bytes of the store's own area.
  explicit StringStore(uint32_t capacityBytes);
  StringStore(const StringStore&) = delete;
  StringStore& operator=(const StringStore&) = delete;
  ~StringStore();

  // A new string variable, empty. Raises "Out of memory" (7) past the last owner code.
  VariableId newVariable();
  // The variable's value. Raises "String space corrupt" (0x9000) for an id it never gave.
  StringValue variable(VariableId id) const;

  // The bytes of any value; valid until the next request that may move values. Raises "String space
  // corrupt" (0x9000) for a stale temporary or an unknown variable.
  std::span<const uint8_t> bytes(const StringValue& value) const;

  // A temporary of `length` bytes to be filled through mutableBytes, or the empty value for 0.
  // Raises "Illegal function call" (5) past 32,767 bytes, "String formula too complex" (16) when no
  // slot is free, "Out of string space" (14) when the store has no room, all before taking
  // anything.
  StringValue allocateTemporary(uint16_t length);
  // The same, with the new bytes' address at hand for filling them at once.
  StringValue allocateTemporary(uint16_t length, uint8_t*& filled);
  // Where a live temporary's bytes are, to fill them; null for any other value. Raises "String
  // space corrupt" (0x9000) for a stale temporary.
  uint8_t* mutableBytes(const StringValue& temporary);
  // A temporary holding a copy of the bytes, which may lie in the store. Raises "Illegal function
  // call" (5), "String formula too complex" (16), "Out of string space" (14).
  StringValue temporaryFrom(std::span<const uint8_t> source);

  // The variable takes a copy of bytes that lie outside the store, as temporaryFrom and
  // moveIntoVariable would give it, without the temporary's slot. Raises "Illegal function call"
  // (5), "Out of string space" (14), "String formula too complex" (16).
  void assignBytes(VariableId target, std::span<const uint8_t> source);

  // Releases a temporary; anything else is left alone, and so is a temporary released
  // already.
  void release(const StringValue& value);
  void releaseAllTemporaries();
  // Nesting levels of temporaries: a service that works one level deeper can release
  // every temporary it made at once.
  void enterLevel();
  void leaveLevel();
  void releaseTemporariesOfCurrentLevel();
  int liveTemporaries() const { return std::popcount(usedSlots_); }

  // Moves a temporary into a variable without copying, the slot freed; the empty value empties the
  // variable. Raises "String space corrupt" (0x9000) for anything else.
  void moveIntoVariable(const StringValue& temporary, VariableId target);

  // Changes whenever values may have moved, so that a caller holding bytes() of its
  // operands across a request knows whether to look them up again.
  uint32_t moves() const { return moves_; }

  // For tests: the same values and bookkeeping as the other store, wherever their blocks lie:
  // every variable's bytes, every live temporary's bytes, serial and level, the bytes in use,
  // the serials used and the level. Whether a later request fails depends on nothing else.
  bool sameValues(const StringStore& other) const;

  // Bytes in use and free, for tests.
  uint32_t capacity() const { return capacity_; }
  uint32_t freeBytes() const { return capacity_ - liveBytes_; }

 private:
  // The pad of a line is one request when it can be (values/pad_line.h).
  template <class StepBegins>
  friend void padLine(StringStore& store, VariableId target, int16_t n, StepBegins&& stepBegins);
  template <class StepBegins>
  friend void detail::padInThreeSteps(StringStore& store, VariableId target, int16_t n, StepBegins& stepBegins);

  // n blanks put in front of a variable's bytes, the store left with the values and the
  // bookkeeping that spaces, concat and assignString in turn leave, two serials used: in the
  // line's own block when it is the last one and the three values would have fitted in the
  // store side by side, else in one block at the top when the blanks and the join would
  // have been made in the open space, the old one freed. An empty line takes the blanks' own
  // block, one serial used. Done only then (n not empty, the slots the steps need free, room
  // for the blocks); false, and nothing changed, otherwise, so that the three steps give
  // their errors.
  bool prefixBlanks(VariableId target, uint16_t n);
  // The pad of an empty line: the blanks are the joined value and move into the variable.
  bool blanksAsValue(detail::StoreVariable& variable, VariableId target, uint16_t n, uint32_t unused);
  // Joins `more` to the bytes of a live temporary in place when the temporary is the last block
  // before the open space and a block for the joined value would have fitted in the open space too,
  // so that nothing fails or moves where a new block would not have. The old value is consumed;
  // false, and nothing changed, otherwise. Raises "String space corrupt" (0x9000).
  bool appendInPlace(const StringValue& temporary, std::span<const uint8_t> more, StringValue& joined);

  // The new value over the old one in its block when that is the last one; false, and nothing
  // changed, otherwise. The bytes lie outside the store, a slot is free and the target is known.
  bool assignOverLastBlock(VariableId target, std::span<const uint8_t> source);
  // The new value in a block of its own, where place puts it; the same conditions.
  void assignInNewBlock(VariableId target, std::span<const uint8_t> source);
  void assignBytesInFull(VariableId target, std::span<const uint8_t> source);
  // The pad of a line that is not the last block: at the top.
  bool prefixBlanksAtTheTop(VariableId target, uint16_t n);
  bool live(const StringValue& value) const;
  bool inStore(const uint8_t* bytes) const;
  // Where a new block of `bytes` bytes goes, counted as live: the open space when it holds
  // it, else wherever take finds room.
  uint32_t place(uint32_t bytes);
  // The last block ends at `at` now, its value changed in place.
  void setTop(uint32_t at);
  uint16_t recordAt(uint32_t at) const;
  void setRecord(uint32_t at, uint16_t record) { std::memcpy(area_ + at, &record, sizeof record); }

  // Gives back the block of a value whose bytes are at `offset`.
  void freeBlock(uint32_t offset, uint16_t length, uint16_t owner);
  void releaseSlot(uint16_t index);

  // The variable's bytes are now the block at `at`; the old ones are given back.
  void replaceBlock(VariableId target, uint32_t at, uint16_t length);
  // The longest line that assignBytes takes inline: what a channel's buffer hands over whole.
  static constexpr std::size_t shortCopy = 255;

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

}  // namespace indenter::values

#include "values/string_store_inline.h"
