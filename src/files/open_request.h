#pragma once

// What an open asks of a row of the device table.

#include <cstdint>
#include <string>

namespace indenter::files {

struct OpenRequest {
  std::string path;  // the full DOS path, or a named device's whole name
  int16_t number = 0;
  uint16_t recordLength = 0;  // 0: the mode's default
  uint8_t mode = 0;
  uint8_t access = 0;   // requested access: 0 none, 1 read, 2 write, 3 both
  uint8_t sharing = 0;  // DOS sharing bits, handed on unchanged
};

}  // namespace indenter::files
