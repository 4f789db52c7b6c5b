#pragma once

// Host failures as the DOS calls report them.

#include <cstdint>

#include "platform/platform.h"

namespace indenter::platform::host {

// errno as DOS would have reported the failure; `lastComponent` tells a missing file
// from a missing directory, `onDisk` a disk's critical error from a device's.
Outcome fromErrno(int error, bool lastComponent, bool onDisk = true);

}  // namespace indenter::platform::host
