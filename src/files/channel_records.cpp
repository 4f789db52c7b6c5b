#include "files/channel_records.h"

#include <utility>

#include "base/errors.h"

namespace indenter::files {
namespace {

// What a record costs the pool besides its buffer and path.
constexpr uint32_t recordOverhead = 24;

}  // namespace

ChannelRecords::NewRecord::~NewRecord() {
  if (record_) records_.used_ -= cost_;
}

Channel& ChannelRecords::NewRecord::take(uint16_t bufferSize) {
  uint32_t cost = recordOverhead + bufferSize + static_cast<uint32_t>(request_.path.size() + 1);
  if (cost > records_.capacity_ - records_.used_) base::raiseError(base::error::outOfMemory);
  record_ = std::make_unique<Channel>();
  record_->row = &row_;
  record_->buffer.assign(bufferSize, 0);
  record_->recordLength = bufferSize;
  record_->path = request_.path;
  record_->owner = static_cast<uint8_t>(request_.number);
  records_.used_ += cost;
  cost_ = cost;
  return *record_;
}

void ChannelRecords::NewRecord::keep() {
  if (!record_) return;
  uint8_t number = record_->owner;
  records_.costs_[number] = cost_;
  records_.byNumber_[number] = std::move(record_);
}

std::unique_ptr<Channel> ChannelRecords::detach(Channel& channel) {
  std::unique_ptr<Channel>& slot = byNumber_[channel.owner];
  if (slot.get() != &channel) return nullptr;
  if (current_ == &channel) {
    current_ = nullptr;
    if (currentReleased) currentReleased();
  }
  used_ -= std::exchange(costs_[channel.owner], 0);
  return std::move(slot);
}

void ChannelRecords::ensureNotOpen(const std::string& path) const {
  // A named device's path is its whole name (COM1:9600 and the like), never a full DOS path,
  // so only a channel of the DOS driver can hold one.
  for (const auto& slot : byNumber_)
    if (slot && slot->path == path) base::raiseError(base::error::fileAlreadyOpen);
}

Channel* ChannelRecords::first() const {
  for (const auto& slot : byNumber_)
    if (slot) return slot.get();
  return nullptr;
}

}  // namespace indenter::files
