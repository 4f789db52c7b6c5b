#pragma once

// A line being read, outside the string store until it is whole.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "values/string_store.h"

namespace indenter::files {

// A gatherer's piece, and the longest line that a channel's buffer hands over whole.
inline constexpr std::size_t linePiece = 255;

// Gathers a line in pieces of 255 bytes; a line that fits one piece needs no string space
// until it is assigned. A longer one is joined piece by piece outside the store, with the
// length test of each join, and goes into the store once, whole: joining in the store would
// copy the gathered bytes again for every piece and hold the line twice.
class LineGatherer {
 public:
  explicit LineGatherer(values::StringStore& store) : store_(store) {}

  // Raises "Illegal function call" (5) when the gathered line would pass 32,766 bytes.
  void add(uint8_t byte) {
    piece_[count_++] = byte;
    if (count_ == piece_.size()) join();
  }
  void add(const uint8_t* bytes, std::size_t n);

  // The variable takes the line. Raises "Illegal function call" (5) for a line past 32,766 bytes,
  // "Out of string space" (14), "String formula too complex" (16).
  void assignTo(values::VariableId target);

 private:
  void join();
  void joinPiece(const uint8_t* bytes, std::size_t n);

  values::StringStore& store_;
  std::array<uint8_t, linePiece> piece_;
  std::size_t count_ = 0;
  std::unique_ptr<uint8_t[]> gathered_;
  std::size_t gatheredLength_ = 0;
};

}  // namespace indenter::files
