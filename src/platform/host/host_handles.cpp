#include "platform/host/host_handles.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace indenter::platform::host {

namespace {

bool isNullDevice(const struct stat& st) {
  struct stat null {};
  return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev;
}

void writeAll(int fd, const uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void LineEndTranslator::translate(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    if (byte == '\n' && !afterCr_) out.push_back('\r');
    out.push_back(byte);
    afterCr_ = byte == '\r';
  }
}

HostHandles::HostHandles(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  output_.reserve(blockSize);
}

HostHandles::~HostHandles() {
  flushOutput();
  if (writer_.joinable()) {
    {
      std::lock_guard lock(writerMutex_);
      writerStop_ = true;
    }
    writerWake_.notify_all();
    writer_.join();
  }
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

uint16_t HostHandles::deviceInformation(int handle) {
  int fd = handle == 0 ? inputFd_ : outputFd_;
  struct stat st {};
  if (fstat(fd, &st) != 0) return 0;
  if (isatty(fd))
    return deviceInfo::characterDevice | (handle == 0 ? deviceInfo::consoleInput : deviceInfo::consoleOutput);
  if (isNullDevice(st)) return deviceInfo::characterDevice | deviceInfo::nulDevice;
  if (S_ISCHR(st.st_mode)) return deviceInfo::characterDevice;
  return 0;  // a file or a pipe
}

bool HostHandles::fill(bool wait) {
  wokenForEvent_ = false;
  input_.clear();
  inputPosition_ = 0;
  if (block_.empty()) block_.resize(blockSize);
  for (;;) {
    if (terminated_.load()) return false;
    pollfd fds[2] = {{inputFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = poll(fds, wake_[0] >= 0 ? 2 : 1, wait ? -1 : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return false;
    if (terminated_.load()) return false;
    if (eventWaiting_.exchange(false)) {
      char drained[64];
      while (read(wake_[0], drained, sizeof drained) > 0) {
      }
      wokenForEvent_ = true;
      return false;
    }
    ssize_t n = read(inputFd_, block_.data(), block_.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait) return false;
      continue;
    }
    if (n <= 0) {
      inputEnded_ = true;
      return false;
    }
    lineEnds_.translate(block_.data(), static_cast<std::size_t>(n), input_);
    return true;
  }
}

int HostHandles::readInputByte() {
  while (inputPosition_ >= input_.size()) {
    if (inputEnded_) return -1;
    if (!fill(true) && !inputEnded_) {
      if (!wokenForEvent_) return -2;
      wokenForEvent_ = false;
      return -3;
    }
  }
  return input_[inputPosition_++];
}

bool HostHandles::inputReady() {
  if (inputPosition_ < input_.size()) return true;
  if (inputEnded_) return false;
  return fill(false);
}

void HostHandles::writeOutput(const uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    std::size_t n = std::min(count, blockSize - output_.size());
    output_.insert(output_.end(), bytes, bytes + n);
    bytes += n;
    count -= n;
    if (output_.size() == blockSize) handOff();
  }
}

void HostHandles::waitForWriter(std::unique_lock<std::mutex>& lock) {
  writerWake_.wait(lock, [this] { return !writerBusy_; });
}

void HostHandles::handOff() {
  if (!writer_.joinable()) {
    // The writer takes no signals: they stay with the threads that act on them.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    writer_ = std::thread([this] { writeBehind(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    writing_.reserve(blockSize);
  }
  {
    std::unique_lock lock(writerMutex_);
    waitForWriter(lock);
    output_.swap(writing_);
    writerBusy_ = true;
  }
  output_.clear();
  writerWake_.notify_all();
}

void HostHandles::writeBehind() {
  std::unique_lock lock(writerMutex_);
  for (;;) {
    writerWake_.wait(lock, [this] { return writerBusy_ || writerStop_; });
    if (!writerBusy_) return;
    lock.unlock();
    writeAll(outputFd_, writing_.data(), writing_.size());
    lock.lock();
    writerBusy_ = false;
    writerWake_.notify_all();
  }
}

void HostHandles::flushOutput() {
  if (!output_.empty()) handOff();
  if (!writer_.joinable()) return;
  std::unique_lock lock(writerMutex_);
  waitForWriter(lock);
}

void HostHandles::wakeForEvent() {
  eventWaiting_.store(true);
  if (wake_[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
  }
}

void HostHandles::wakeForTermination() {
  terminated_.store(true);
  if (wake_[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
  }
}

}  // namespace indenter::platform::host
