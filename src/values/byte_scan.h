#pragma once

// The search for the next byte below a limit, many bytes at a time. Every loop that looks for
// the bytes that end or shape a line (in a file being read, in output to a channel or to the
// screen) calls it: what lies between such bytes is copied or counted as one run. And the
// copy of such a run, without a call for the short ones most lines are.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace indenter::values {

// The first flagged byte is the lowest bit set, the first in memory only on a little-endian
// machine.
static_assert(std::endian::native == std::endian::little);

namespace detail {

inline constexpr uint64_t everyByte = ~uint64_t{0} / 255;

inline uint64_t wordAt(const uint8_t* data) {
  uint64_t x;
  std::memcpy(&x, data, sizeof x);
  return x;
}

// A flag in the top bit of each byte of x that is below `limit` (at most 0x80). Flags above
// the lowest may be false, but the lowest marks the first such byte: a borrow only runs
// upwards.
constexpr uint64_t bytesBelow(uint64_t x, uint8_t limit) { return (x - everyByte * limit) & ~x & (everyByte * 0x80); }

inline std::size_t firstFlagged(uint64_t flags) { return static_cast<std::size_t>(std::countr_zero(flags) >> 3); }

}  // namespace detail

// The first position from `at` whose byte is below `limit` (at most 0x80), or `size`.
// Sixteen bytes a turn, in one vector register where the machine has them, else in two words;
// the last ones of a run are read overlapping those before, whose bytes are known to be clean.
inline std::size_t findBelow(const uint8_t* data, std::size_t at, std::size_t size, uint8_t limit) {
  using detail::bytesBelow;
  using detail::firstFlagged;
  using detail::wordAt;
  if (size - at < 8) {
    while (at < size && data[at] >= limit) ++at;
    return at;
  }
#ifdef __SSE2__
  if (size - at >= 16 && limit != 0) {
    // A byte is below the limit where the lesser of it and limit - 1 is the byte itself.
    const __m128i highest = _mm_set1_epi8(static_cast<char>(limit - 1));
    auto below = [&](std::size_t from) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, highest), x)));
    };
    for (; size - at >= 16; at += 16)
      if (unsigned flags = below(at); flags != 0) return at + static_cast<std::size_t>(std::countr_zero(flags));
    if (at == size) return size;
    unsigned flags = below(size - 16);
    return flags != 0 ? size - 16 + static_cast<std::size_t>(std::countr_zero(flags)) : size;
  }
#endif
  for (; size - at >= 16; at += 16) {
    uint64_t low = bytesBelow(wordAt(data + at), limit);
    uint64_t high = bytesBelow(wordAt(data + at + 8), limit);
    if ((low | high) != 0) return low != 0 ? at + firstFlagged(low) : at + 8 + firstFlagged(high);
  }
  if (size - at >= 8) {
    uint64_t flags = bytesBelow(wordAt(data + at), limit);
    if (flags != 0) return at + firstFlagged(flags);
    at += 8;
  }
  if (at == size) return size;
  uint64_t flags = bytesBelow(wordAt(data + size - 8), limit);
  return flags != 0 ? size - 8 + firstFlagged(flags) : size;
}

// Copies n bytes; source and target never overlap. Up to 64 bytes go in 16-byte moves of
// which the last may overlap the one before.
inline void copyBytes(uint8_t* to, const uint8_t* from, std::size_t n) {
  if (n > 64) {
    std::memcpy(to, from, n);
  } else if (n > 32) {
    uint64_t x[8];
    std::memcpy(&x[0], from, 32);
    std::memcpy(&x[4], from + n - 32, 32);
    std::memcpy(to, &x[0], 32);
    std::memcpy(to + n - 32, &x[4], 32);
  } else if (n >= 16) {
    uint64_t x[4];
    std::memcpy(&x[0], from, 16);
    std::memcpy(&x[2], from + n - 16, 16);
    std::memcpy(to, &x[0], 16);
    std::memcpy(to + n - 16, &x[2], 16);
  } else if (n >= 8) {
    uint64_t x, y;
    std::memcpy(&x, from, 8);
    std::memcpy(&y, from + n - 8, 8);
    std::memcpy(to, &x, 8);
    std::memcpy(to + n - 8, &y, 8);
  } else if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, from, 4);
    std::memcpy(&y, from + n - 4, 4);
    std::memcpy(to, &x, 4);
    std::memcpy(to + n - 4, &y, 4);
  } else if (n > 0) {
    uint8_t first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

}  // namespace indenter::values
