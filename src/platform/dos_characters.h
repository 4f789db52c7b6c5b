#pragma once

// The character rules that names, replies and device options share: letters are
// upper-cased by ASCII alone, whatever the code page, and a file name refuses the same
// characters wherever it is parsed or stored.

#include <cstdint>
#include <string_view>

namespace indenter::platform {

constexpr uint8_t upperCase(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }
constexpr char upperCase(char c) { return static_cast<char>(upperCase(static_cast<uint8_t>(c))); }

// Refused anywhere in a file name: the control characters and these.
constexpr bool refusedInName(uint8_t c) {
  return c < 32 || std::string_view("\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Refused in a name as a directory holds it: also the wildcards and the separators.
constexpr bool refusedInStoredName(uint8_t c) {
  return refusedInName(c) || c == '*' || c == '?' || c == '/' || c == '\\';
}

}  // namespace indenter::platform
