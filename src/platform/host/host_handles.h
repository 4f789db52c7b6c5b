#pragma once

// The standard handles 0 and 1 on the host, and standard error for the end.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/host/line_end_translator.h"
#include "platform/host/wait_bell.h"
#include "platform/platform.h"

namespace indenter::platform::host {

class HostHandles final : public StandardHandles {
 public:
  // Each block written ends on a multiple of blockSize in the output, so that a file is
  // written in whole pages; a block holds up to minimumRoom more, which begin the next.
  static constexpr std::size_t blockSize = 64 * 1024;
  static constexpr std::size_t minimumRoom = 4 * 1024;
  static constexpr std::size_t blockCapacity = blockSize + minimumRoom;

  HostHandles(int inputFd = 0, int outputFd = 1);
  // Writes out what is still buffered.
  ~HostHandles() override;
  HostHandles(const HostHandles&) = delete;
  HostHandles& operator=(const HostHandles&) = delete;

  uint16_t deviceInformation(int handle) override;
  InputByte readInputByte() override;
  bool inputReady() override;
  // A full block is written by a thread of its own while the next one fills, or at once
  // to a regular file; write failures (a full disk, a closed pipe) lose the output, as DOS
  // would, so nothing has to come back to the caller.
  void writeOutput(const uint8_t* bytes, std::size_t count) override;
  // At least minimumRoom bytes.
  std::span<uint8_t> outputRoom() override;
  void commitOutput(std::size_t count) override;
  // Returns once everything given so far is written.
  void flushOutput() override;
  std::string outputFailure() override;
  // Kept until writeErrorLines.
  void writeErrorLine(std::string_view line, ErrorLine kind) override;
  // The lines kept, to standard error; those of how the run ended are left out when
  // `errorIsTheScreen`.
  void writeErrorLines(bool errorIsTheScreen);

  // What cuts the waits short: `events` a wait for input (a pending keyboard event gives
  // -3, a termination -2, and -2 from then on whenever a read would wait); `ended` the
  // writer's wait on a full pipe (what is not written then is dropped). Set before the
  // first read or write; both outlive the handles.
  void setBells(const WaitBell* events, const WaitBell* ended) {
    events_ = events;
    ended_ = ended;
  }

 private:
  enum class Fill : uint8_t { filled, nothing, ended, woken };
  // Reads one block. Without `wait`, only what is there already.
  Fill fill(bool wait);
  // Gives the first `count` bytes of the block to the writer, once it has finished the
  // one before, and keeps the rest for the next block; a regular file is written here.
  void handOff(std::size_t count);
  // The fill at which the block reaches the next multiple of blockSize in the output.
  std::size_t blockEnd() const;
  void waitForWriter(std::unique_lock<std::mutex>& lock);
  void writeBehind();

  int inputFd_;
  int outputFd_;
  const WaitBell* events_ = nullptr;
  const WaitBell* ended_ = nullptr;
  bool outputIsFile_ = false;
  bool outputAtOnce_ = false;  // a file or the null device: no writer thread
  std::vector<uint8_t> input_;
  std::size_t inputPosition_ = 0;
  bool inputEnded_ = false;
  bool inputFailed_ = false;
  LineEndTranslator lineEnds_;
  ByteBuffer block_;
  // The block being filled, and the writer's block while writerBusy_; both blockCapacity long.
  ByteBuffer output_;
  std::size_t outputFill_ = 0;
  // Where the block's first byte goes in the output (in a file, its offset).
  uint64_t outputAt_ = 0;
  ByteBuffer writing_;
  std::size_t writingCount_ = 0;
  std::mutex writerMutex_;
  std::condition_variable writerWake_;
  bool writerBusy_ = false;
  bool writerStop_ = false;
  // The errno of the first failed write other than to a closed pipe; nothing is written after it.
  int outputError_ = 0;
  std::thread writer_;
  std::vector<std::pair<std::string, ErrorLine>> errorLines_;
};

}  // namespace indenter::platform::host
