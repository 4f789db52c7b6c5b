// The program: the host platform, the run time and the main flow.

#include "app/main_flow.h"
#include "platform/host/host_platform.h"

int main() {
  indenter::platform::host::HostPlatform host;
  int status;
  {
    indenter::runtime::Runtime runtime(host.services());
    status = runtime.run(indenter::app::mainFlow);
  }
  host.finish();
  return status;
}
