#pragma once

// The records of the open channels by number, with the pool that their records, buffers and
// paths come from, the channel chosen for the statement under way, and the name each number
// was opened by.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "files/channel.h"
#include "files/on_file.h"
#include "files/open_request.h"

namespace indenter::files {

class ChannelRecords {
 public:
  explicit ChannelRecords(uint32_t poolBytes) : capacity_(poolBytes) {}

  // The record of an open under way: given back unless the open completes.
  class NewRecord {
   public:
    NewRecord(ChannelRecords& records, const OpenRequest& request, DeviceOperations& row)
        : records_(records), request_(request), row_(row) {}
    ~NewRecord();
    NewRecord(const NewRecord&) = delete;
    NewRecord& operator=(const NewRecord&) = delete;
    // A record with a buffer of that size, run by the open's row. Raises "Out of memory" (7) when
    // the pool has no room for it.
    Channel& take(uint16_t bufferSize);
    // The open completed: the record joins the table.
    void keep();

   private:
    ChannelRecords& records_;
    const OpenRequest& request_;
    DeviceOperations& row_;
    std::unique_ptr<Channel> record_;
    uint32_t cost_ = 0;
  };

  // The record that bears the number; null for none, and for a number outside 1 to 255.
  Channel* find(int16_t number) const {
    return number < 1 || number > 255 ? nullptr : byNumber_[static_cast<std::size_t>(number)].get();
  }
  template <class Visit>
  void forEachOpen(Visit visit) const {
    for (const auto& slot : byNumber_)
      if (slot) visit(*slot);
  }
  Channel* first() const;
  // Takes the record out of the table, the pool credited; it lives as long as the holder.
  // The chosen channel is no longer chosen once taken out.
  std::unique_ptr<Channel> detach(Channel& channel);
  // Frees the record if the table still holds it.
  void release(Channel& channel) { detach(channel).reset(); }
  // Raises "File already open" (55) when a channel holds exactly this full DOS path.
  void ensureNotOpen(const std::string& path) const;

  // The channel chosen for the statement under way, if any.
  Channel* current() const { return current_; }
  void choose(Channel* channel) { current_ = channel; }
  // Run when the chosen channel is taken out, so that printing stops going to it.
  std::function<void()> currentReleased;

  // The name the number was last opened by, as given: what its channel's errors tell. It
  // outlives a record that a failed write releases.
  void setGivenName(int16_t number, std::string name) {
    givenNames_[static_cast<std::size_t>(number)] = std::move(name);
  }
  // Runs `body`, an operation on the channel: an error it raises tells the channel's name, also
  // when the operation has released the record.
  template <class Body>
  decltype(auto) onChannel(const Channel& channel, Body&& body) const {
    const uint8_t owner = channel.owner;
    return onFile([this, owner]() -> const std::string& { return givenNames_[owner]; }, std::forward<Body>(body));
  }

 private:
  uint32_t capacity_;
  uint32_t used_ = 0;
  std::array<std::unique_ptr<Channel>, 256> byNumber_;
  std::array<uint32_t, 256> costs_{};
  Channel* current_ = nullptr;
  std::array<std::string, 256> givenNames_;
};

}  // namespace indenter::files
