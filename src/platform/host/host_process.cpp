/*
 * Names a signal as SIG plus its abbreviation, or as "signal" and the number without one.
 */
#include "platform/host/host_process.h"

#include <cstring>
#include <string>

namespace indenter::platform::host {

std::string HostProcess::signalName(int signal) {
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

}  // namespace indenter::platform::host
