#pragma once

// The process's DOS side and its standard handles 0 and 1 on the host.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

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

 private:
  bool ctrlCChecking_ = false;  // DOS starts with BREAK OFF
};

// A Linux reply file ends its lines with LF: a bare LF (not after a CR) becomes CR LF.
class LineEndTranslator {
 public:
  void translate(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& out);

 private:
  bool afterCr_ = false;
};

class HostHandles final : public StandardHandles {
 public:
  static constexpr std::size_t blockSize = 64 * 1024;

  HostHandles(int inputFd = 0, int outputFd = 1);
  // Writes out what is still buffered.
  ~HostHandles() override;
  HostHandles(const HostHandles&) = delete;
  HostHandles& operator=(const HostHandles&) = delete;

  uint16_t deviceInformation(int handle) override;
  int readInputByte() override;
  bool inputReady() override;
  void writeOutput(const uint8_t* bytes, std::size_t count) override;
  // Write failures (a full disk, a closed pipe) lose the output, as DOS would.
  void flushOutput() override;

  // A termination signal arrived: a waiting readInputByte returns -2, and so does every
  // later one that would have to wait. Any thread.
  void wakeForTermination();

 private:
  // Reads one block; false when nothing came (the end, or a termination).
  bool fill(bool wait);

  int inputFd_;
  int outputFd_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> terminated_{false};
  std::vector<uint8_t> input_;
  std::size_t inputPosition_ = 0;
  bool inputEnded_ = false;
  LineEndTranslator lineEnds_;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> output_;
};

}  // namespace indenter::platform::host
