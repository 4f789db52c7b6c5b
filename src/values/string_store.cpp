#include "values/string_value.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/errors.h"

namespace indenter::values {

namespace {

using runtime::raiseError;
namespace error = runtime::error;

// Every block starts with a 2-byte record. A live block's record is its owner code, always
// even; a free block's record is its size in bytes (even) with the low bit set.
constexpr uint32_t recordBytes = 2;
constexpr uint32_t largestFreeBlock = 0x7FFF * 2;
// The store starts with part of its area and takes in the rest when a request needs it.
constexpr uint32_t initialClaim = 8 * 1024;
constexpr uint32_t claimStep = 2 * 1024;
constexpr uint32_t firstVariableOwner = temporarySlotCount;
constexpr uint32_t lastOwner = 0x7FFF;

uint32_t blockBytes(uint16_t length) { return ((uint32_t{length} + 1) & ~uint32_t{1}) + recordBytes; }
bool isFreeRecord(uint16_t record) { return (record & 1) != 0; }
uint32_t freeRecordBytes(uint16_t record) { return uint32_t{record} & ~uint32_t{1}; }
uint16_t freeRecord(uint32_t bytes) { return static_cast<uint16_t>(bytes | 1); }
uint16_t slotOwner(int slot) { return static_cast<uint16_t>(slot << 1); }
uint16_t variableOwner(VariableId id) { return static_cast<uint16_t>((firstVariableOwner + id) << 1); }

}  // namespace

struct StringStore::Impl {
  using Slot = detail::StoreSlot;
  using Variable = detail::StoreVariable;

  explicit Impl(uint32_t capacityBytes)
      : capacity(capacityBytes & ~uint32_t{1}),
        area(std::make_unique<uint8_t[]>(capacity == 0 ? 1 : capacity)),
        end(std::min(capacity, initialClaim)) {}

  uint32_t capacity;
  std::unique_ptr<uint8_t[]> area;
  uint32_t end;      // the claimed part; [end, capacity) is spare
  uint32_t top = 0;  // blocks lie in [0, top); [top, end) is open space
  // A block boundary (or top) with only live blocks below it: the search for a free
  // block starts here, since the blocks below could not have served it.
  uint32_t firstFree = 0;
  uint32_t usedSlots = 0;  // bit i: slots[i].used
  uint32_t liveBytes = 0;
  std::array<Slot, temporarySlotCount> slots{};
  std::vector<Variable> variables;
  int level = 0;
  uint16_t nextSerial = 0;

  uint16_t recordAt(uint32_t at) const {
    uint16_t record;
    std::memcpy(&record, &area[at], sizeof record);
    return record;
  }
  void setRecord(uint32_t at, uint16_t record) { std::memcpy(&area[at], &record, sizeof record); }

  // The owner's offset and length fields for an owner record, checked against the block.
  std::pair<uint32_t*, uint16_t*> ownerOf(uint16_t record, uint32_t blockAt) {
    uint32_t owner = record >> 1;
    uint32_t* offset;
    uint16_t* length;
    if (owner < firstVariableOwner) {
      Slot& slot = slots[owner];
      if (!slot.used) corrupt();
      offset = &slot.offset;
      length = &slot.length;
    } else {
      uint32_t id = owner - firstVariableOwner;
      if (id >= variables.size()) corrupt();
      offset = &variables[id].offset;
      length = &variables[id].length;
    }
    if (*length == 0 || *offset != blockAt + recordBytes) corrupt();
    return {offset, length};
  }

  uint32_t liveBlockBytes(uint16_t record, uint32_t at) { return blockBytes(*ownerOf(record, at).second); }

  // Gives back the block of a value whose bytes are at `offset`.
  void freeBlock(uint32_t offset, uint16_t length, uint16_t owner) {
    uint32_t at = offset - recordBytes;
    if (recordAt(at) != owner) corrupt();
    uint32_t bytes = blockBytes(length);
    setRecord(at, freeRecord(bytes));
    liveBytes -= bytes;
    if (at < firstFree) firstFree = at;
    if (at + bytes == top) top = at;
  }

  void lowerTop(uint32_t to) {
    top = to;
    if (firstFree > top) firstFree = top;
  }

  std::optional<uint32_t> bump(uint32_t bytes) {
    if (end - top < bytes) return std::nullopt;
    uint32_t at = top;
    top += bytes;
    if (firstFree == at) firstFree = top;
    return at;
  }

  // Walks the blocks, merging each run of free neighbours, and takes the first free block
  // that fits. A free run that reaches the open space joins it.
  std::optional<uint32_t> mergeAndFit(uint32_t bytes) {
    uint32_t at = firstFree;
    bool freeSeen = false;
    while (at < top) {
      uint16_t record = recordAt(at);
      if (!isFreeRecord(record)) {
        at += liveBlockBytes(record, at);
        if (!freeSeen) firstFree = at;
        continue;
      }
      freeSeen = true;
      uint32_t size = freeRecordBytes(record);
      if (size == 0) corrupt();
      while (at + size < top && isFreeRecord(recordAt(at + size))) {
        uint32_t next = freeRecordBytes(recordAt(at + size));
        if (size + next > largestFreeBlock) {
          // The record cannot say more; the rest stays a block of its own behind this one.
          uint32_t rest = size + next - largestFreeBlock;
          size = largestFreeBlock;
          setRecord(at + size, freeRecord(rest));
          break;
        }
        size += next;
      }
      if (at + size == top) {
        lowerTop(at);
        return std::nullopt;
      }
      setRecord(at, freeRecord(size));
      if (size >= bytes) {
        if (size > bytes) setRecord(at + bytes, freeRecord(size - bytes));
        if (firstFree == at) firstFree = at + bytes;
        return at;
      }
      at += size;
    }
    return std::nullopt;
  }

  // Moves every live value down so that all free space is open space after the last one.
  void compact() {
    uint32_t from = 0;
    uint32_t to = 0;
    while (from < top) {
      uint16_t record = recordAt(from);
      if (isFreeRecord(record)) {
        if (freeRecordBytes(record) == 0) corrupt();
        from += freeRecordBytes(record);
        continue;
      }
      auto [offset, length] = ownerOf(record, from);
      uint32_t bytes = blockBytes(*length);
      if (from != to) std::memmove(&area[to], &area[from], bytes);
      *offset = to + recordBytes;
      from += bytes;
      to += bytes;
    }
    top = to;
    firstFree = to;
  }

  // A block of `bytes` bytes, record included; its record is left for the caller.
  uint32_t take(uint32_t bytes) {
    if (auto at = bump(bytes)) return *at;
    if (auto at = mergeAndFit(bytes)) return *at;
    if (auto at = bump(bytes)) return *at;
    uint32_t wanted = std::max(top + bytes, end + claimStep);
    end = std::min(capacity, (wanted + claimStep - 1) / claimStep * claimStep);
    if (auto at = bump(bytes)) return *at;
    compact();
    if (auto at = bump(bytes)) return *at;
    raiseError(error::outOfStringSpace);
  }

  int freeSlot() const {
    uint32_t unused = ~usedSlots & ((uint32_t{1} << temporarySlotCount) - 1);
    if (unused == 0) raiseError(error::stringFormulaTooComplex);
    return std::countr_zero(unused);
  }

  void markSlot(int index, bool used) {
    slots[index].used = used;
    if (used)
      usedSlots |= uint32_t{1} << index;
    else
      usedSlots &= ~(uint32_t{1} << index);
  }

  Slot* liveSlot(const StringValue& value) {
    if (value.index() >= temporarySlotCount) return nullptr;
    Slot& slot = slots[value.index()];
    return slot.used && slot.serial == value.serial_ ? &slot : nullptr;
  }

  Variable& variable(VariableId id) {
    if (id >= variables.size()) corrupt();
    return variables[id];
  }

  void releaseSlot(int index) {
    Slot& slot = slots[index];
    freeBlock(slot.offset, slot.length, slotOwner(index));
    markSlot(index, false);
  }
};

StringValue StringValue::literal(std::string_view text) {
  return literal(reinterpret_cast<const uint8_t*>(text.data()),
                 static_cast<uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF)));
}

StringValue StringValue::literal(const uint8_t* bytes, uint16_t length) {
  if (length > maxStringLength) raiseError(error::illegalFunctionCall);
  StringValue value;
  if (length == 0) return value;
  value.owner_ = Owner::literal;
  value.length_ = length;
  value.literal_ = bytes;
  return value;
}

StringStore::StringStore(uint32_t capacityBytes)
    : impl_(new Impl(capacityBytes)),
      area_(impl_->area.get()),
      slots_(impl_->slots.data()),
      variables_(&impl_->variables) {}

void StringStore::corrupt() { raiseError(error::stringSpaceCorrupt); }

void StringStore::releaseSlot(uint16_t index) { impl_->releaseSlot(index); }

StringStore::~StringStore() { delete impl_; }

VariableId StringStore::newVariable() {
  if (impl_->variables.size() > lastOwner - firstVariableOwner) raiseError(error::outOfMemory);
  impl_->variables.emplace_back();
  return static_cast<VariableId>(impl_->variables.size() - 1);
}

StringValue StringStore::allocateTemporary(uint16_t length) {
  if (length > maxStringLength) raiseError(error::illegalFunctionCall);
  StringValue value;
  if (length == 0) return value;
  int index = impl_->freeSlot();
  uint32_t bytes = blockBytes(length);
  uint32_t at = impl_->take(bytes);
  impl_->setRecord(at, slotOwner(index));
  impl_->liveBytes += bytes;
  Impl::Slot& slot = impl_->slots[index];
  slot = {at + recordBytes, length, ++impl_->nextSerial, impl_->level, true};
  impl_->markSlot(index, true);
  value.owner_ = StringValue::Owner::temporary;
  value.length_ = length;
  value.index_ = static_cast<uint16_t>(index);
  value.serial_ = slot.serial;
  return value;
}

StringValue StringStore::temporaryFrom(std::span<const uint8_t> source) {
  if (source.size() > maxStringLength) raiseError(error::illegalFunctionCall);
  const uint8_t* base = impl_->area.get();
  std::less_equal<const uint8_t*> atOrBefore;
  if (!source.empty() && atOrBefore(base, source.data()) && atOrBefore(source.data(), base + impl_->capacity)) {
    // Bytes of the store itself may move with the request; hold them elsewhere first.
    std::vector<uint8_t> held(source.begin(), source.end());
    StringValue value = allocateTemporary(static_cast<uint16_t>(held.size()));
    std::memcpy(mutableBytes(value), held.data(), held.size());
    return value;
  }
  StringValue value = allocateTemporary(static_cast<uint16_t>(source.size()));
  // The slot was just filled in: its bytes are where it says.
  if (!source.empty()) std::memcpy(&impl_->area[impl_->slots[value.index()].offset], source.data(), source.size());
  return value;
}

void StringStore::releaseAllTemporaries() {
  for (int i = 0; i < temporarySlotCount; ++i)
    if (impl_->slots[i].used) impl_->releaseSlot(i);
}

void StringStore::enterLevel() { ++impl_->level; }

void StringStore::leaveLevel() {
  if (impl_->level > 0) --impl_->level;
}

void StringStore::releaseTemporariesOfCurrentLevel() {
  // Anything made deeper still and not consumed belongs to the level being abandoned too.
  for (int i = 0; i < temporarySlotCount; ++i)
    if (impl_->slots[i].used && impl_->slots[i].level >= impl_->level) impl_->releaseSlot(i);
}

int StringStore::liveTemporaries() const {
  return static_cast<int>(
      std::count_if(impl_->slots.begin(), impl_->slots.end(), [](const Impl::Slot& s) { return s.used; }));
}

void StringStore::moveIntoVariable(const StringValue& temporary, VariableId target) {
  Impl::Variable& variable = impl_->variable(target);
  Impl::Slot* slot = nullptr;
  if (temporary.owner() != StringValue::Owner::empty) {
    if (!temporary.isTemporary()) corrupt();
    slot = impl_->liveSlot(temporary);
    if (slot == nullptr || impl_->recordAt(slot->offset - recordBytes) != slotOwner(temporary.index())) corrupt();
  }
  if (variable.length != 0) impl_->freeBlock(variable.offset, variable.length, variableOwner(target));
  if (slot == nullptr) {
    variable = {};
    return;
  }
  impl_->setRecord(slot->offset - recordBytes, variableOwner(target));
  variable = {slot->offset, slot->length};
  impl_->markSlot(temporary.index(), false);
}

uint32_t StringStore::capacity() const { return impl_->capacity; }

uint32_t StringStore::freeBytes() const { return impl_->capacity - impl_->liveBytes; }

}  // namespace indenter::values
