#pragma once

// Function 4401h as every drive answers it.

#include <cstdint>

#include "platform/platform.h"

namespace indenter::platform {

// The information word of a handle after 4401h asks for `asked`: only a character device takes
// one, only with a high byte of 0, and of it only the raw-mode bit changes. Gives 1 "invalid
// function" and leaves `info` as it was otherwise.
inline Outcome setDeviceInformationWord(bool characterDevice, uint16_t asked, uint16_t& info) {
  if (!characterDevice || (asked >> 8) != 0) return Outcome::failure(dosError::invalidFunction);
  info = static_cast<uint16_t>((info & ~deviceInfo::rawMode) | (asked & deviceInfo::rawMode));
  return {};
}

}  // namespace indenter::platform
