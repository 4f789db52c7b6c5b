// Preloaded into the built program by tests (LD_PRELOAD): makes some calls of one kind fail
// with an errno, as a signal, a non-blocking descriptor or a failing device would.
//
//   FAIL_CALL   open, unlink, read, pread, write, pwrite, close or fstat
//   FAIL_ERRNO  EINTR, EAGAIN, EIO or ENOSPC
//   FAIL_MATCH  only calls whose path, or what their descriptor names (/proc/self/fd), holds
//               this text ("in.txt", "pipe:"); any call when empty
//   FAIL_SIZE   only reads and writes of exactly this many bytes; any when 0 or unset
//   FAIL_FIRST  the first matching call that fails, counting from 1 (1 when unset)
//   FAIL_TIMES  how many matching calls fail from there on; 0 for every one (1 when unset)
//   FAIL_LOG    a file that gets a line for every call made to fail
//
// A close closes the descriptor before it reports the failure, as Linux does.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Plan {
  std::string call;
  int error = 0;
  std::string match;
  std::size_t size = 0;
  long first = 1;
  long times = 1;
  std::string log;
};

const Plan& plan() {
  static const Plan chosen = [] {
    Plan p;
    auto text = [](const char* name) {
      const char* value = std::getenv(name);
      return std::string(value != nullptr ? value : "");
    };
    p.call = text("FAIL_CALL");
    std::string error = text("FAIL_ERRNO");
    p.error = error == "EINTR"    ? EINTR
              : error == "EAGAIN" ? EAGAIN
              : error == "EIO"    ? EIO
              : error == "ENOSPC" ? ENOSPC
                                  : 0;
    p.match = text("FAIL_MATCH");
    if (!text("FAIL_SIZE").empty()) p.size = std::strtoul(text("FAIL_SIZE").c_str(), nullptr, 10);
    if (!text("FAIL_FIRST").empty()) p.first = std::strtol(text("FAIL_FIRST").c_str(), nullptr, 10);
    if (!text("FAIL_TIMES").empty()) p.times = std::strtol(text("FAIL_TIMES").c_str(), nullptr, 10);
    p.log = text("FAIL_LOG");
    return p;
  }();
  return chosen;
}

std::atomic<long> matched{0};

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Past this library, so that the note is not a call of its own.
void note(const char* call) {
  const std::string& log = plan().log;
  if (log.empty()) return;
  static auto openLog = real<int (*)(const char*, int, ...)>("open");
  static auto writeLog = real<ssize_t (*)(int, const void*, size_t)>("write");
  static auto closeLog = real<int (*)(int)>("close");
  int fd = openLog(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = std::string(call) + "\n";
  [[maybe_unused]] ssize_t n = writeLog(fd, line.data(), line.size());
  closeLog(fd);
}

std::string nameOf(int fd) {
  char link[64];
  char target[512];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  return std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Whether this call fails; its errno is then set. `name` is asked only for the chosen call.
template <typename Name>
bool fails(const char* call, Name name, std::size_t size = 0) {
  const Plan& p = plan();
  if (p.error == 0 || p.call != call) return false;
  if (!p.match.empty() && std::string(name()).find(p.match) == std::string::npos) return false;
  if (p.size != 0 && size != p.size) return false;
  long n = ++matched;
  if (n < p.first || (p.times != 0 && n >= p.first + p.times)) return false;
  note(call);
  errno = p.error;
  return true;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if (fails("open", [&] { return path; })) return -1;
  static auto next = real<int (*)(const char*, int, ...)>("open");
  return next(path, flags, mode);
}

int unlink(const char* path) {
  if (fails("unlink", [&] { return path; })) return -1;
  static auto next = real<int (*)(const char*)>("unlink");
  return next(path);
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (fails(
          "read", [&] { return nameOf(fd); }, count))
    return -1;
  static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  return next(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (fails(
          "pread", [&] { return nameOf(fd); }, count))
    return -1;
  static auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return next(fd, buffer, count, offset);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  if (fails(
          "write", [&] { return nameOf(fd); }, count))
    return -1;
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  return next(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  if (fails(
          "pwrite", [&] { return nameOf(fd); }, count))
    return -1;
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return next(fd, bytes, count, offset);
}

int fstat(int fd, struct stat* st) {
  if (fails("fstat", [&] { return nameOf(fd); })) return -1;
  static auto next = real<int (*)(int, struct stat*)>("fstat");
  return next(fd, st);
}

int close(int fd) {
  std::string name = plan().call == "close" ? nameOf(fd) : std::string();
  static auto next = real<int (*)(int)>("close");
  int closed = next(fd);
  if (closed == 0 && fails("close", [&] { return name; })) return -1;
  return closed;
}
}
