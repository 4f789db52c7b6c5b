#pragma once

// LPT1 to LPT3 on the host: what INDENTER_LPT1 (and _LPT2, _LPT3) names, a path that is
// appended to or a "|command" that receives the bytes, else /dev/usb/lpN or /dev/lpN.

#include <sys/types.h>

#include "platform/host/wait_bell.h"

namespace indenter::platform::host {

// Opens printer `unit` (0 for LPT1) for one print job; -1 when there is none. A command
// printer is started here with its input the returned descriptor, and `job` is its process.
int openHostPrinter(int unit, pid_t& job);

// Ends the print job that openHostPrinter started, after its descriptor has been closed:
// waits for the command, unless `ending` rings (a termination), which leaves it to finish.
void finishPrintJob(pid_t job, const WaitBell* ending);

}  // namespace indenter::platform::host
