#pragma once

// Bytes of a buffer that a read or a copy fills before anything looks at them: a resize leaves
// them as they were instead of zeroing them, which at start-up cost more than the rest of a run.

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace indenter::platform {

template <class T>
struct LeftAsFound : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = LeftAsFound<U>;
  };
  LeftAsFound() = default;
  template <class U>
  LeftAsFound(const LeftAsFound<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Arguments>
  void construct(U* at, Arguments&&... arguments) {
    ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
  }
};

using ByteBuffer = std::vector<uint8_t, LeftAsFound<uint8_t>>;
using CharBuffer = std::vector<char, LeftAsFound<char>>;

}  // namespace indenter::platform
