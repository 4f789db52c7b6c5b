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

namespace indenter::base {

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

#ifdef __SSE2__
// Bit i set for each byte i of x below the limit, `highest` holding limit - 1 in every lane: a
// byte is below where the lesser of it and limit - 1 is the byte itself.
inline unsigned flagsBelow(__m128i x, __m128i highest) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, highest), x)));
}
inline __m128i sixteenAt(const uint8_t* data) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)); }
#endif

}  // namespace detail

// The first position from `at` whose byte is below `limit` (at most 0x80), or `size`.
// Thirty-two bytes a turn with vector instructions where the machine has them, else sixteen in
// two words; the last ones of a run are read overlapping those before, whose bytes are known
// to be clean.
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
    const __m128i highest = _mm_set1_epi8(static_cast<char>(limit - 1));
    auto below = [&](std::size_t from) { return detail::flagsBelow(detail::sixteenAt(data + from), highest); };
    for (; size - at >= 32; at += 32)
      if (unsigned flags = below(at) | below(at + 16) << 16; flags != 0)
        return at + static_cast<std::size_t>(std::countr_zero(flags));
    if (size - at >= 16) {
      if (unsigned flags = below(at); flags != 0) return at + static_cast<std::size_t>(std::countr_zero(flags));
      at += 16;
    }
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

namespace detail {
template <std::size_t n>
inline void moveBlock(uint8_t* to, const uint8_t* from) {
#ifdef __SSE2__
  if constexpr (n >= 16) {
    for (std::size_t i = 0; i < n; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    return;
  }
#endif
  uint64_t x[n / 8];
  std::memcpy(x, from, n);
  std::memcpy(to, x, n);
}
}  // namespace detail

// Copies n bytes; source and target never overlap. Up to 128 bytes go in fixed-size moves,
// the last of which may overlap the one before.
inline void copyBytes(uint8_t* to, const uint8_t* from, std::size_t n) {
  using detail::moveBlock;
  if (n > 128) {
    std::memcpy(to, from, n);
  } else if (n > 64) {
    moveBlock<64>(to, from);
    moveBlock<64>(to + n - 64, from + n - 64);
  } else if (n > 32) {
    moveBlock<32>(to, from);
    moveBlock<32>(to + n - 32, from + n - 32);
  } else if (n >= 16) {
    moveBlock<16>(to, from);
    moveBlock<16>(to + n - 16, from + n - 16);
  } else if (n >= 8) {
    moveBlock<8>(to, from);
    moveBlock<8>(to + n - 8, from + n - 8);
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

// Copies n bytes where source and target may overlap, as a value moved along within its own
// block is: up to 64 bytes, every byte is loaded before the first is stored.
inline void moveBytes(uint8_t* to, const uint8_t* from, std::size_t n) {
  using detail::wordAt;
  if (n > 64) {
    std::memmove(to, from, n);
  } else if (n > 32) {
#ifdef __SSE2__
    const __m128i a = detail::sixteenAt(from), b = detail::sixteenAt(from + 16);
    const __m128i c = detail::sixteenAt(from + n - 32), d = detail::sixteenAt(from + n - 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), d);
#else
    std::memmove(to, from, n);
#endif
  } else if (n >= 16) {
    const uint64_t a = wordAt(from), b = wordAt(from + 8), c = wordAt(from + n - 16), d = wordAt(from + n - 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + 8, &b, 8);
    std::memcpy(to + n - 16, &c, 8);
    std::memcpy(to + n - 8, &d, 8);
  } else if (n >= 8) {
    const uint64_t a = wordAt(from), b = wordAt(from + n - 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    const uint8_t first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

// Copies a run of up to 128 bytes none of which is below `limit` (at most 0x80) and says so;
// a run with such a byte, or one of 1 to 7 bytes, gives false, and bytes may have been copied.
// The usual echoed line is known clean from the least of its bytes, without the place of a
// flagged one.
[[gnu::always_inline]] inline bool copyCleanRun(uint8_t* to, const uint8_t* from, std::size_t n, uint8_t limit) {
  if (n == 0) return true;
  if (n < 8 || limit == 0) return false;
  if (n < 16) {
    const uint64_t head = detail::wordAt(from), tail = detail::wordAt(from + n - 8);
    // Without a true flag there is no false one either.
    if ((detail::bytesBelow(head, limit) | detail::bytesBelow(tail, limit)) != 0) return false;
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
    return true;
  }
#ifdef __SSE2__
  if (n > 128) return false;
  const __m128i highest = _mm_set1_epi8(static_cast<char>(limit - 1));
  auto load = [&](std::size_t at) { return detail::sixteenAt(from + at); };
  auto store = [&](std::size_t at, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), x); };
  if (n <= 32) {
    const __m128i head = load(0), tail = load(n - 16);
    if (detail::flagsBelow(_mm_min_epu8(head, tail), highest) != 0) return false;
    store(0, head);
    store(n - 16, tail);
    return true;
  }
  auto least = [](__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
  };
  const __m128i a = load(0), b = load(16), c = load(n - 32), d = load(n - 16);
  if (n <= 64) {
    if (detail::flagsBelow(least(a, b, c, d), highest) != 0) return false;
    store(0, a);
    store(16, b);
    store(n - 32, c);
    store(n - 16, d);
    return true;
  }
  const __m128i e = load(32), f = load(48), g = load(n - 64), h = load(n - 48);
  if (detail::flagsBelow(_mm_min_epu8(least(a, b, c, d), least(e, f, g, h)), highest) != 0) return false;
  store(0, a);
  store(16, b);
  store(32, e);
  store(48, f);
  store(n - 64, g);
  store(n - 48, h);
  store(n - 32, c);
  store(n - 16, d);
  return true;
#else
  return false;
#endif
}

// Copies bytes up to the first one below `limit` (at most 0x80) and gives its position, or n:
// the scan and the copy of a clean run in one pass. Bytes after that position may have been
// copied too.
inline std::size_t copyUntilBelow(uint8_t* to, const uint8_t* from, std::size_t n, uint8_t limit) {
#ifdef __SSE2__
  if (n >= 16 && limit != 0) {
    const __m128i highest = _mm_set1_epi8(static_cast<char>(limit - 1));
    auto below = [&](__m128i x) { return detail::flagsBelow(x, highest); };
    auto load = [&](std::size_t at) { return detail::sixteenAt(from + at); };
    auto store = [&](std::size_t at, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), x); };
    // Up to the flagged byte, from `at` on, whose bytes before are copied already.
    auto stopAt = [&](std::size_t at, std::size_t stop) {
      copyBytes(to + at, from + at, stop - at);
      return stop;
    };
    // A line of up to sixty-four bytes: its first and last sixteens or thirty-twos, which
    // overlap, tested at once.
    if (n <= 32) {
      const __m128i head = load(0), tail = load(n - 16);
      const unsigned flags = below(head) | below(tail) << (n - 16);
      if (flags != 0) return stopAt(0, static_cast<std::size_t>(std::countr_zero(flags)));
      store(0, head);
      store(n - 16, tail);
      return n;
    }
    if (n <= 64) {
      const __m128i a = load(0), b = load(16), c = load(n - 32), d = load(n - 16);
      const uint64_t flags = uint64_t{below(a) | below(b) << 16} | uint64_t{below(c) | below(d) << 16} << (n - 32);
      if (flags != 0) return stopAt(0, static_cast<std::size_t>(std::countr_zero(flags)));
      store(0, a);
      store(16, b);
      store(n - 32, c);
      store(n - 16, d);
      return n;
    }
    std::size_t at = 0;
    for (; at + 32 <= n; at += 32) {
      __m128i first = load(at);
      __m128i second = load(at + 16);
      if (unsigned flags = below(first) | below(second) << 16; flags != 0)
        return stopAt(at, at + static_cast<std::size_t>(std::countr_zero(flags)));
      store(at, first);
      store(at + 16, second);
    }
    if (at == n) return n;
    if (at + 16 < n) {
      __m128i x = load(at);
      if (unsigned flags = below(x); flags != 0)
        return stopAt(at, at + static_cast<std::size_t>(std::countr_zero(flags)));
      store(at, x);
      at += 16;
    }
    // The last sixteen overlap the ones before, whose bytes are known to be clean: their
    // flags are shifted out.
    const std::size_t last = n - 16;
    __m128i x = load(last);
    if (unsigned flags = below(x) >> (at - last); flags != 0)
      return stopAt(at, at + static_cast<std::size_t>(std::countr_zero(flags)));
    store(n - 16, x);
    return n;
  }
#endif
  std::size_t at = findBelow(from, 0, n, limit);
  copyBytes(to, from, at);
  return at;
}

}  // namespace indenter::base
