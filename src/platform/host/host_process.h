#pragma once

// The process's DOS side on the host.

#include <string>

#include "platform/platform.h"

namespace indenter::platform::host {

class HostProcess final : public Process {
 public:
  Version dosVersion() override { return {5, 0}; }
  bool initialiseFloatingPoint() override { return true; }
  bool stringStoreRoom() override { return true; }
  bool setUpStringStore() override { return true; }
  bool ctrlCChecking() override { return ctrlCChecking_; }
  void setCtrlCChecking(bool on) override { ctrlCChecking_ = on; }
  std::string signalName(int signal) override;

 private:
  bool ctrlCChecking_ = false;  // DOS starts with BREAK OFF
};

}  // namespace indenter::platform::host
