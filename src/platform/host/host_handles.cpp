#include "platform/host/host_handles.h"
#include "platform/host/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/host/system_calls.h"

namespace indenter::platform::host {

namespace {

bool isNullDevice(const struct stat& st) {
  struct stat null {};
  return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev;
}

// A regular file takes every block whole. Anything else (a pipe, a terminal, a socket) is
// written a pipe's atomic unit at a time, each once poll says it fits, so that a reader
// that has stopped can never hold the writer past a termination. 0, or the errno of the
// write that failed; what is dropped after a termination is no failure.
int writeAll(int fd, const uint8_t* bytes, std::size_t count, bool file, const WaitBell* ended) {
  constexpr std::size_t unit = PIPE_BUF;
  while (count > 0) {
    if (!file) {
      bool over = ended != nullptr && ended->ended();
      pollfd fds[2] = {{fd, POLLOUT, 0}, {over || ended == nullptr ? -1 : ended->fd(), POLLIN, 0}};
      // After the end only what fits at once goes out; the rest is dropped.
      int ready = poll(fds, 2, over ? 0 : -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return errno;
      if ((fds[0].revents & POLLNVAL) != 0) return EBADF;
      // An error condition is left to the write, whose errno tells what it is.
      if ((fds[0].revents & (POLLOUT | POLLHUP | POLLERR)) == 0) {
        if (over || ended == nullptr) return 0;
        continue;  // the end rang: the next turn writes only what fits
      }
    }
    ssize_t n = retryInterrupted([&] { return write(fd, bytes, file ? count : std::min(count, unit)); });
    // A descriptor shared with another program may be non-blocking: its room is waited for,
    // and what is left when the end rings meanwhile is dropped.
    if (n < 0 && wouldBlock(errno)) {
      if (!file || waitReady(fd, POLLOUT, ended)) continue;
      return 0;
    }
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

HostHandles::HostHandles(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  struct stat st {};
  const bool known = fstat(outputFd, &st) == 0;
  outputIsFile_ = known && S_ISREG(st.st_mode);
  // The null device, where scripts send the echo, takes every block at once as a file does.
  outputAtOnce_ = outputIsFile_ || (known && isNullDevice(st));
  if (outputIsFile_) {
    // Appended output lands at the file's end, anything else where the handle stands.
    int flags = fcntl(outputFd, F_GETFL);
    off_t at = flags >= 0 && (flags & O_APPEND) != 0 ? st.st_size : lseek(outputFd, 0, SEEK_CUR);
    if (at > 0) outputAt_ = static_cast<uint64_t>(at);
  }
  output_.resize(blockCapacity);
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

HostHandles::Fill HostHandles::fill(bool wait) {
  input_.clear();
  inputPosition_ = 0;
  if (block_.empty()) block_.resize(blockSize);
  const WaitBell* bell = wait ? events_ : nullptr;
  for (;;) {
    // The bell's state, not its pipe, says whether to stop: a wake that came just before
    // this wait is seen here, and one that comes during it rings the pipe.
    if (bell != nullptr && bell->ringing()) return bell->ended() ? Fill::ended : Fill::woken;
    pollfd fds[2] = {{inputFd_, POLLIN, 0}, {bell != nullptr ? bell->fd() : -1, POLLIN, 0}};
    int ready = poll(fds, 2, wait ? -1 : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Fill::nothing;
    if (fds[0].revents == 0) {
      // Only the bell: a stale ring without anything pending is emptied, never read from.
      if (!bell->ringing()) bell->quiet();
      continue;
    }
    ssize_t n = read(inputFd_, block_.data(), block_.size());
    if (n < 0 && (errno == EINTR || wouldBlock(errno))) {
      if (!wait) return Fill::nothing;
      continue;
    }
    if (n <= 0) {
      // A failed read is no end of the replies: the next one reports it. A last reply cut off
      // by the end is one, and the end comes after it.
      if (n < 0) inputFailed_ = true;
      inputEnded_ = true;
      if (n == 0) lineEnds_.finish(input_);
      return input_.empty() ? Fill::nothing : Fill::filled;
    }
    lineEnds_.translate(block_.data(), static_cast<std::size_t>(n), input_);
    return Fill::filled;
  }
}

InputByte HostHandles::readInputByte() {
  while (inputPosition_ >= input_.size()) {
    if (inputEnded_) return {inputFailed_ ? InputByte::Kind::failed : InputByte::Kind::end};
    Fill got = fill(true);
    if (got == Fill::ended) return {InputByte::Kind::terminated};
    if (got == Fill::woken) return {InputByte::Kind::interrupted};
  }
  return {InputByte::Kind::byte, input_[inputPosition_++]};
}

bool HostHandles::inputReady() {
  if (inputPosition_ < input_.size()) return true;
  if (!inputEnded_ && fill(false) == Fill::filled) return true;
  // A read that failed does not wait: it fails again at once.
  return inputFailed_;
}

std::size_t HostHandles::blockEnd() const { return blockSize - outputAt_ % blockSize; }

void HostHandles::writeOutput(const uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    std::size_t n = std::min(count, blockEnd() - outputFill_);
    std::memcpy(output_.data() + outputFill_, bytes, n);
    outputFill_ += n;
    bytes += n;
    count -= n;
    if (outputFill_ == blockEnd()) handOff(outputFill_);
  }
}

std::span<uint8_t> HostHandles::outputRoom() {
  // The block never stays filled to its end, so the room beyond it is at least minimumRoom.
  return {output_.data() + outputFill_, blockCapacity - outputFill_};
}

void HostHandles::commitOutput(std::size_t count) {
  outputFill_ += std::min(count, blockCapacity - outputFill_);
  while (outputFill_ >= blockEnd()) handOff(blockEnd());
}

void HostHandles::waitForWriter(std::unique_lock<std::mutex>& lock) {
  writerWake_.wait(lock, [this] { return !writerBusy_; });
}

void HostHandles::handOff(std::size_t count) {
  // What lies beyond `count` begins the next block.
  const std::size_t rest = outputFill_ - count;
  outputAt_ += count;
  if (outputAtOnce_) {
    // A regular file takes the block at once and never holds the program: a thread would
    // only add its two wake-ups.
    if (outputError_ == 0) outputError_ = writeAll(outputFd_, output_.data(), count, true, ended_);
    std::memmove(output_.data(), output_.data() + count, rest);
    outputFill_ = rest;
    return;
  }
  if (!writer_.joinable()) {
    // The writer takes no signals: they stay with the threads that act on them.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    writer_ = std::thread([this] {
      keepWatchedSignalsAway();
      writeBehind();
    });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  {
    std::unique_lock lock(writerMutex_);
    waitForWriter(lock);
    output_.swap(writing_);
    writingCount_ = count;
    outputFill_ = rest;
    // The writer only reads its block, and the rest lies beyond what it writes.
    if (output_.size() != blockCapacity) output_.resize(blockCapacity);
    std::memcpy(output_.data(), writing_.data() + count, rest);
    writerBusy_ = true;
  }
  writerWake_.notify_all();
}

void HostHandles::writeBehind() {
  std::unique_lock lock(writerMutex_);
  for (;;) {
    writerWake_.wait(lock, [this] { return writerBusy_ || writerStop_; });
    if (!writerBusy_) return;
    // After a failure the transcript stops: a later block would leave a hole in it.
    bool stopped = outputError_ != 0;
    lock.unlock();
    int error = stopped ? 0 : writeAll(outputFd_, writing_.data(), writingCount_, outputIsFile_, ended_);
    lock.lock();
    // A closed pipe only stops the echo, as a reader that has gone wants.
    if (error != 0 && error != EPIPE) outputError_ = error;
    writerBusy_ = false;
    writerWake_.notify_all();
  }
}

void HostHandles::flushOutput() {
  if (outputFill_ != 0) handOff(outputFill_);
  if (!writer_.joinable()) return;
  std::unique_lock lock(writerMutex_);
  waitForWriter(lock);
}

std::string HostHandles::outputFailure() {
  std::lock_guard lock(writerMutex_);
  return outputError_ == 0 ? std::string() : std::string(std::strerror(outputError_));
}

void HostHandles::writeErrorLine(std::string_view line, ErrorLine kind) { errorLines_.emplace_back(line, kind); }

void HostHandles::writeErrorLines(bool errorIsTheScreen) {
  std::string lines;
  for (const auto& [line, kind] : errorLines_)
    if (kind != ErrorLine::ending || !errorIsTheScreen) lines += line + '\n';
  errorLines_.clear();
  if (lines.empty()) return;
  // Nothing can be done about a standard error that takes nothing; one that stopped reading
  // holds the end only until a termination, as standard output does.
  struct stat st {};
  const bool file = fstat(2, &st) == 0 && S_ISREG(st.st_mode);
  writeAll(2, reinterpret_cast<const uint8_t*>(lines.data()), lines.size(), file, ended_);
}

}  // namespace indenter::platform::host
