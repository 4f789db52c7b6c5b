/*
 * Collects bytes in a fixed piece and moves each full piece to a heap buffer. assignTo takes the
 * line from the piece when nothing was joined, else from the buffer after joining the rest.
 * Between calls the piece is never full.
 */
#include "files/line_gatherer.h"

#include <cstring>

#include "base/byte_scan.h"
#include "base/errors.h"

namespace indenter::files {
namespace {

constexpr std::size_t longestLine = 32766;

void checkLength(std::size_t total) {
  if (total > longestLine) base::raiseError(base::error::illegalFunctionCall);
}

}  // namespace

void LineGatherer::add(const uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    // A full piece skips the copy through piece_, but only when that is empty, or bytes would
    // change order. Of 300 bytes, 255 go straight on and 45 wait.
    if (count_ == 0 && n >= piece_.size()) {
      joinPiece(bytes, piece_.size());
      bytes += piece_.size();
      n -= piece_.size();
      continue;
    }
    std::size_t room = piece_.size() - count_;
    std::size_t taken = n < room ? n : room;
    base::copyBytes(piece_.data() + count_, bytes, taken);
    count_ += taken;
    bytes += taken;
    n -= taken;
    if (count_ == piece_.size()) join();
  }
}

void LineGatherer::assignTo(values::VariableId target) {
  if (gatheredLength_ == 0) {
    checkLength(count_);
    store_.assignBytes(target, std::span(piece_.data(), count_));
  } else {
    if (count_ > 0) join();
    store_.assignBytes(target, std::span(gathered_.get(), gatheredLength_));
  }
}

void LineGatherer::join() {
  joinPiece(piece_.data(), count_);
  count_ = 0;
}

void LineGatherer::joinPiece(const uint8_t* bytes, std::size_t n) {
  // Testing before the copy keeps it within the buffer's 32,766 bytes.
  checkLength(gatheredLength_ + n);
  if (!gathered_) gathered_ = std::make_unique_for_overwrite<uint8_t[]>(longestLine);
  std::memcpy(gathered_.get() + gatheredLength_, bytes, n);
  gatheredLength_ += n;
}

}  // namespace indenter::files
