#pragma once

// Turns a file name as the user typed it into a full DOS path. Each component is read by the
// DOS rules when it is a valid 8.3 name, holds a wildcard or is "." or "..", and otherwise as
// a host name exactly as typed, which the drive then names as its listing does (its 8.3 name
// or alias), so that every spelling of one file gives one path.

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

// Raises "Bad file name" (64) for a refused character, a second dot, a bad "." or ".." component, a
// host name with a control character, only dots or more than 255 bytes, or a path past 129
// characters in DOS names; "Device unavailable" (68) when the drive's current directory cannot
// be had.
ParsedPath parseFileName(platform::FileSystem& fileSystem, std::span<const uint8_t> name);

using platform::upperCase;

}  // namespace indenter::files
