#pragma once

// Texts as the byte spans the services take, and back.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace indenter::testing {

inline std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string textOf(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace indenter::testing
