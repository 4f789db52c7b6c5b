#include "base/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace indenter::base {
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

// Every length across the sizes the copy treats apart: each byte lands where it belongs,
// and nothing before or after the target is touched.
TEST(CopyBytes, CopiesEveryLengthExactlyAndNothingAround) {
  constexpr std::size_t margin = 16;
  for (std::size_t n = 0; n <= 300; ++n) {
    std::vector<uint8_t> from(n);
    for (std::size_t i = 0; i < n; ++i) from[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> to(n + 2 * margin, 0xEE);
    copyBytes(to.data() + margin, from.data(), n);
    for (std::size_t i = 0; i < to.size(); ++i) {
      uint8_t expected = i >= margin && i < margin + n ? from[i - margin] : 0xEE;
      ASSERT_EQ(to[i], expected) << "length " << n << " at " << i;
    }
  }
}

// The move within one area: for every length the move treats apart and every shift either
// way, overlapping or not, the bytes land as a plain memmove puts them.
TEST(MoveBytes, MovesEveryLengthAndShiftAsMemmoveDoes) {
  for (std::size_t n = 0; n <= 150; ++n) {
    for (int shift = -20; shift <= 20; ++shift) {
      std::vector<uint8_t> area(n + 48), expected;
      for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<uint8_t>(i * 7 + 1);
      expected = area;
      const std::size_t from = 24;
      const auto to = static_cast<std::size_t>(static_cast<int>(from) + shift);
      std::memmove(expected.data() + to, expected.data() + from, n);
      moveBytes(area.data() + to, area.data() + from, n);
      ASSERT_EQ(area, expected) << "length " << n << ", shift " << shift;
    }
  }
}

// The copy that stops at the first low byte: it must find what findBelow finds, and the
// bytes before it must be in place, for every length and place of the low byte.
TEST(CopyUntilBelow, StopsWhereTheSearchStopsWithTheRunBeforeItCopied) {
  for (std::size_t n = 0; n <= 80; ++n) {
    for (std::size_t place = 0; place <= n; ++place) {
      std::vector<uint8_t> from(n);
      for (std::size_t i = 0; i < n; ++i) from[i] = static_cast<uint8_t>(0x20 + i % 90);
      if (place < n) from[place] = 0x0D;
      std::vector<uint8_t> to(n, 0xEE);
      std::size_t at = copyUntilBelow(to.data(), from.data(), n, 0x0E);
      ASSERT_EQ(at, place) << "length " << n;
      ASSERT_TRUE(std::equal(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(at), to.begin()))
          << "length " << n << ", low byte at " << place;
    }
  }
}

// The copy of a clean run: true exactly for a run of 0 or 8 to 128 bytes with no byte below
// the limit, which is then in place; a run with one, at any place, gives false. The clean
// bytes include the limit itself and the highest.
TEST(CopyCleanRun, TellsACleanRunFromOneWithALowByteAtAnyPlace) {
  for (uint8_t limit : {uint8_t{0x0E}, uint8_t{0x20}}) {
    for (std::size_t n = 0; n <= 160; ++n) {
      for (std::size_t place = 0; place <= n; ++place) {
        for (uint8_t low : {uint8_t{0x00}, static_cast<uint8_t>(limit - 1)}) {
          std::vector<uint8_t> from(n);
          for (std::size_t i = 0; i < n; ++i) from[i] = static_cast<uint8_t>(i % 3 == 0 ? limit : 0x80 + i % 128);
          if (place < n) from[place] = low;
          std::vector<uint8_t> to(n, 0xEE);
          const bool clean = copyCleanRun(to.data(), from.data(), n, limit);
          const bool expected = place == n && (n == 0 || (n >= 8 && n <= 128));
          ASSERT_EQ(clean, expected) << "length " << n << ", low byte at " << place;
          if (clean) {
            ASSERT_EQ(to, from) << "length " << n;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace indenter::base
