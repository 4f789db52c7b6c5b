#pragma once

// What the rows of the devices that take output only share.

#include "base/errors.h"
#include "files/device_operations.h"

namespace indenter::files {

// Its open refuses the input mode, so its reading operations are never reached; its end test raises
// "Bad file mode" (54).
class OutputOnlyDevice : public DeviceOperations {
 public:
  FileEnd endOfFile(DeviceServices&, Channel&) override { base::raiseError(base::error::badFileMode); }
  ChannelByte readByte(DeviceServices&, Channel&) override { base::raiseError(base::error::badFileMode); }
  void unreadByte(DeviceServices&, Channel&) override {}
};

}  // namespace indenter::files
