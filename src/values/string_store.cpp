/*
 * Keeps strings as blocks laid end to end in one area, from offset 0 up to top_, with open space
 * from there to end_. A block's record is odd for a free block, giving its size, or even for a
 * live one, giving its owner's number doubled; the owner, a temporary slot or a variable, holds
 * the offset and length. The walks need both directions to agree, since a live record has no
 * length. A request the open space cannot meet goes to take, which may compact the store, so
 * pointers into it do not outlast a request.
 */
#include "values/string_store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "base/byte_scan.h"
#include "base/errors.h"

namespace indenter::values {

namespace {

using base::raiseError;
namespace error = base::error;
using detail::blockBytes;
using detail::freeRecord;
using detail::recordBytes;

// The largest even size that still fits a 16-bit record beside the free flag in bit 0.
constexpr uint32_t largestFreeBlock = 0x7FFF * 2;
// The store starts with part of its area and takes in the rest when a request needs it.
constexpr uint32_t initialClaim = 32 * 1024;
constexpr uint32_t claimStep = 2 * 1024;
// An owner's number shares its record with the free flag, which leaves it 15 bits.
constexpr uint32_t lastOwner = 0x7FFF;

bool isFreeRecord(uint16_t record) { return (record & 1) != 0; }
uint32_t freeRecordBytes(uint16_t record) { return uint32_t{record} & ~uint32_t{1}; }

}  // namespace

// An odd capacity is rounded down, 1001 to 1000, so that bit 0 of a block size stays free for the
// flag. The area is not initialised: bytes from top_ on mean nothing.
StringStore::StringStore(uint32_t capacityBytes)
    : capacity_(capacityBytes & ~uint32_t{1}),
      storage_(std::make_unique_for_overwrite<uint8_t[]>(capacity_ == 0 ? 1 : capacity_)),
      area_(storage_.get()),
      end_(std::min(capacity_, initialClaim)) {}

StringStore::~StringStore() = default;

void StringStore::corrupt() { raiseError(error::stringSpaceCorrupt); }
void StringStore::tooLong() { raiseError(error::illegalFunctionCall); }
void StringStore::noFreeSlot() { raiseError(error::stringFormulaTooComplex); }

VariableId StringStore::newVariable() {
  // The size is the new variable's id, and that id plus firstVariableOwner must not pass
  // lastOwner.
  if (variables_.size() > lastOwner - detail::firstVariableOwner) raiseError(error::outOfMemory);
  variables_.emplace_back();
  variableCount_ = static_cast<uint32_t>(variables_.size());
  return static_cast<VariableId>(variables_.size() - 1);
}

// The owner's offset and length fields for an owner record, checked against the block.
std::pair<uint32_t*, uint16_t*> StringStore::ownerOf(uint16_t record, uint32_t blockAt) {
  uint32_t owner = record >> 1;
  uint32_t* offset;
  uint16_t* length;
  if (owner < detail::firstVariableOwner) {
    if ((usedSlots_ >> owner & 1) == 0) corrupt();
    offset = &slots_[owner].offset;
    length = &slots_[owner].length;
  } else {
    uint32_t id = owner - detail::firstVariableOwner;
    if (id >= variables_.size()) corrupt();
    offset = &variables_[id].offset;
    length = &variables_[id].length;
  }
  // An empty value owns no block, and a live block and its owner must point at each other;
  // anything else means that the walk has lost its way.
  if (*length == 0 || *offset != blockAt + recordBytes) corrupt();
  return {offset, length};
}

bool StringStore::bump(uint32_t bytes, uint32_t& at) {
  if (end_ - top_ < bytes) return false;
  at = top_;
  top_ += bytes;
  // firstFree_ equal to the old top means there is no free block, so it moves up with the top.
  if (firstFree_ == at) firstFree_ = top_;
  return true;
}

// Walks the blocks, merging each run of free neighbours, and takes the first free block
// that fits. A free run that reaches the open space joins it.
bool StringStore::mergeAndFit(uint32_t bytes, uint32_t& taken) {
  uint32_t at = firstFree_;
  bool freeSeen = false;
  while (at < top_) {
    uint16_t record = recordAt(at);
    if (!isFreeRecord(record)) {
      // The record names only the owner; the length that leads to the next block comes from there.
      at += blockBytes(*ownerOf(record, at).second);
      if (!freeSeen) firstFree_ = at;
      continue;
    }
    freeSeen = true;
    uint32_t size = freeRecordBytes(record);
    if (size == 0) corrupt();
    while (at + size < top_ && isFreeRecord(recordAt(at + size))) {
      uint32_t next = freeRecordBytes(recordAt(at + size));
      // For example, 60000 and 10000 bytes make one block of 65534 and a rest of 4466.
      if (size + next > largestFreeBlock) {
        // The record cannot say more; the rest stays a block of its own behind this one.
        uint32_t rest = size + next - largestFreeBlock;
        size = largestFreeBlock;
        setRecord(at + size, freeRecord(rest));
        break;
      }
      size += next;
    }
    // The run becomes open space instead of a block, so take tries bump again after a false
    // result.
    if (at + size == top_) {
      top_ = at;
      if (firstFree_ > top_) firstFree_ = top_;
      return false;
    }
    setRecord(at, freeRecord(size));
    if (size >= bytes) {
      // The taken block keeps its free record with the old size, so an owner record must replace
      // it before the next walk.
      if (size > bytes) setRecord(at + bytes, freeRecord(size - bytes));
      if (firstFree_ == at) firstFree_ = at + bytes;
      taken = at;
      return true;
    }
    at += size;
  }
  return false;
}

// Moves every live value down so that all free space is open space after the last one.
void StringStore::compact() {
  uint32_t from = 0;
  uint32_t to = 0;
  while (from < top_) {
    uint16_t record = recordAt(from);
    if (isFreeRecord(record)) {
      if (freeRecordBytes(record) == 0) corrupt();
      from += freeRecordBytes(record);
      continue;
    }
    auto [offset, length] = ownerOf(record, from);
    uint32_t bytes = blockBytes(*length);
    // Blocks only move down and may overlap their old place, hence memmove. The record moves along
    // unchanged; only the owner's offset needs correcting.
    if (from != to) std::memmove(area_ + to, area_ + from, bytes);
    *offset = to + recordBytes;
    from += bytes;
    to += bytes;
  }
  top_ = to;
  firstFree_ = to;
  // Lets a caller such as concat see that its spans are out of date.
  ++moves_;
}

// Reached only when the open space cannot hold the block: the inline path tried it first.
uint32_t StringStore::take(uint32_t bytes) {
  uint32_t at = 0;
  if (mergeAndFit(bytes, at)) return at;
  if (bump(bytes, at)) return at;
  // With top_ 30000, end_ 32768 and a request of 5000, wanted is 35000 and end_ becomes 36864. If
  // the block still does not fit, end_ has reached capacity_, so compaction comes only once the
  // whole area is claimed.
  uint32_t wanted = std::max(top_ + bytes, end_ + claimStep);
  end_ = std::min(capacity_, (wanted + claimStep - 1) / claimStep * claimStep);
  if (bump(bytes, at)) return at;
  compact();
  if (bump(bytes, at)) return at;
  raiseError(error::outOfStringSpace);
}

void StringStore::assignBytesInFull(VariableId target, std::span<const uint8_t> source) {
  if (source.size() > maxStringLength) tooLong();
  // Bytes inside the store could move or be overwritten during the assignment, so they go through
  // a temporary.
  if (source.empty() || inStore(source.data())) {
    moveIntoVariable(temporaryFrom(source), target);
    return;
  }
  if (target >= variableCount_) corrupt();
  // The temporary would have needed a slot.
  if (usedSlots_ == detail::allSlots) noFreeSlot();
  if (!assignOverLastBlock(target, source)) assignInNewBlock(target, source);
}

void StringStore::assignInNewBlock(VariableId target, std::span<const uint8_t> source) {
  const auto length = static_cast<uint16_t>(source.size());
  // The request may compact the store, so the source must lie outside it. The target keeps its old
  // value until the new block is filled.
  const uint32_t at = place(blockBytes(length));
  base::copyBytes(area_ + at + recordBytes, source.data(), length);
  replaceBlock(target, at, length);
  // Counts the temporary that was skipped, as sameValues compares the serials too.
  ++nextSerial_;
}

// Every false return comes before the first change, so padLine can still take the three steps from
// the same state, and they raise any error.
bool StringStore::prefixBlanksAtTheTop(VariableId target, uint16_t n) {
  detail::StoreVariable& variable = variables_[target];
  const uint32_t length = variable.length;
  const uint32_t total = length + n;
  if (total > maxStringLength) return false;
  const uint32_t unused = ~usedSlots_ & detail::allSlots;
  // Clearing the lowest set bit leaves zero when fewer than two slots are unused: 0100 gives 0,
  // 0110 gives 0100. The blanks and the joined line would need one each.
  if ((unused & (unused - 1)) == 0) return false;
  // At the top, where the three steps would have made their blocks.
  const uint32_t at = top_;
  const uint32_t bytes = blockBytes(static_cast<uint16_t>(total));
  // Asks for room for the blanks' block as well, though only the padded one is written.
  if (end_ - at < blockBytes(n) + bytes) return false;
  const uint16_t owner = detail::variableOwner(target);
  if (recordAt(variable.offset - recordBytes) != owner) return false;
  uint8_t* out = area_ + at + recordBytes;
  detail::fillBlanks(out, n);
  base::copyBytes(out + n, area_ + variable.offset, length);
  setRecord(at, owner);
  nextSerial_ = static_cast<uint16_t>(nextSerial_ + 2);
  place(bytes);
  // The old block is let go only after its bytes are copied, and while the variable still holds
  // its offset.
  freeBlock(variable.offset, static_cast<uint16_t>(length), owner);
  variable = {at + recordBytes, static_cast<uint16_t>(total)};
  return true;
}

StringValue StringStore::temporaryFromStore(std::span<const uint8_t> source) {
  // Held outside the store because allocateTemporary may compact it and move the source.
  std::vector<uint8_t> held(source.begin(), source.end());
  StringValue value = allocateTemporary(static_cast<uint16_t>(held.size()));
  std::memcpy(mutableBytes(value), held.data(), held.size());
  return value;
}

// Compares contents and bookkeeping but not offsets, so two stores with different layouts can be
// equal.
bool StringStore::sameValues(const StringStore& other) const {
  auto bytesAt = [](const StringStore& store, uint32_t offset, uint16_t length) {
    return std::span<const uint8_t>(store.area_ + offset, length);
  };
  auto sameBytes = [&](uint32_t offset, uint16_t length, uint32_t otherOffset, uint16_t otherLength) {
    return length == otherLength &&
           std::ranges::equal(bytesAt(*this, offset, length), bytesAt(other, otherOffset, otherLength));
  };
  if (capacity_ != other.capacity_ || usedSlots_ != other.usedSlots_ || liveBytes_ != other.liveBytes_ ||
      level_ != other.level_ || nextSerial_ != other.nextSerial_ || variables_.size() != other.variables_.size())
    return false;
  for (int i = 0; i < temporarySlotCount; ++i) {
    const detail::StoreSlot& a = slots_[i];
    const detail::StoreSlot& b = other.slots_[i];
    // An unused slot is skipped, as its fields are leftovers.
    if ((usedSlots_ >> i & 1) != 0 &&
        (a.serial != b.serial || a.level != b.level || !sameBytes(a.offset, a.length, b.offset, b.length)))
      return false;
  }
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    const detail::StoreVariable& a = variables_[i];
    const detail::StoreVariable& b = other.variables_[i];
    if (!sameBytes(a.offset, a.length, b.offset, b.length)) return false;
  }
  return true;
}

void StringStore::releaseAllTemporaries() {
  for (uint16_t i = 0; i < temporarySlotCount; ++i)
    if ((usedSlots_ >> i & 1) != 0) releaseSlot(i);
}

void StringStore::enterLevel() { ++level_; }

void StringStore::leaveLevel() {
  if (level_ > 0) --level_;
}

// At level 2 this releases temporaries of levels 2 and 3 and keeps those of level 1; level_ itself
// stays as it is.
void StringStore::releaseTemporariesOfCurrentLevel() {
  // Anything made deeper still and not consumed belongs to the level being abandoned too.
  for (uint16_t i = 0; i < temporarySlotCount; ++i)
    if ((usedSlots_ >> i & 1) != 0 && slots_[i].level >= level_) releaseSlot(i);
}

}  // namespace indenter::values
