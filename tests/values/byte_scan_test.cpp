#include "values/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace indenter::values {
namespace {

std::size_t firstBelowByteByByte(const std::vector<uint8_t>& data, std::size_t at, uint8_t limit) {
  while (at < data.size() && data[at] >= limit) ++at;
  return at;
}

// Every length up to a few words, every start, one byte below the limit at each place or
// none: the word-wise search must agree with the plain one, whichever way it reads the tail.
TEST(FindBelow, AgreesWithAByteByByteSearchForEveryPlaceAndStart) {
  struct Case {
    uint8_t limit;
    uint8_t plain;  // a byte at or above the limit
    uint8_t low;    // a byte below it
  };
  const Case cases[] = {{0x0E, 'x', 0x0D}, {0x1B, 0x1B, 0x1A}, {0x1B, 0xFF, 0x00}, {0x80, 0x80, 0x7F}, {1, 0xFF, 0}};
  for (const Case& c : cases) {
    for (std::size_t size = 0; size <= 70; ++size) {
      for (std::size_t place = 0; place <= size; ++place) {
        std::vector<uint8_t> data(size, c.plain);
        if (place < size) data[place] = c.low;
        for (std::size_t at = 0; at <= size; ++at)
          ASSERT_EQ(findBelow(data.data(), at, size, c.limit), firstBelowByteByByte(data, at, c.limit))
              << "limit " << int{c.limit} << " size " << size << " low byte at " << place << " from " << at;
      }
    }
  }
}

}  // namespace
}  // namespace indenter::values
