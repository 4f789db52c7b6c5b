#pragma once

// Turns a file name as the user typed it into a full DOS path.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/dos_characters.h"
#include "platform/platform.h"

namespace indenter::files {

inline constexpr std::size_t maxPathLength = 129;  // characters before the NUL

struct ParsedPath {
  std::string path;           // e.g. C:\DOCS\READ.ME; upper case, no NUL kept
  std::size_t nameStart = 0;  // first character of the last component
  bool wildcard = false;      // the last component holds "*" or "?"
  bool extension = false;     // the last component holds a dot, typed or inserted

  // Bytes including the NUL that ends the path.
  std::size_t length() const { return path.size() + 1; }
  bool lastComponentEmpty() const { return nameStart >= path.size(); }
};

// Raises "Bad file name" (64) for a refused character, a second dot, a bad "." or ".." component or
// a path past 129 characters; "Device unavailable" (68) when the drive's current directory cannot
// be had.
ParsedPath parseFileName(platform::FileSystem& fileSystem, std::span<const uint8_t> name);

using platform::upperCase;

}  // namespace indenter::files
