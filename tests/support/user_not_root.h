#pragma once

// Root passes every permission check, so what a user who is not root meets is seen from a
// child that has given root up.

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace indenter::testing {

// What `work` gives as a user who is not root: run here when that is what the test runs as,
// else in a child that has given up root and sends it back; nothing when root cannot be
// given up here.
inline std::optional<std::string> asUserNotRoot(const std::function<std::string()>& work) {
  if (geteuid() != 0) return work();
  int ends[2];
  if (pipe(ends) != 0) return std::nullopt;
  pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return std::nullopt;
  }
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    std::string out = work();
    _exit(write(ends[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(ends[1]);
  std::string result;
  char bytes[4096];
  for (ssize_t n; (n = read(ends[0], bytes, sizeof bytes)) > 0;) result.append(bytes, static_cast<std::size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

// The same for a result of plain bytes, such as an array of error codes.
template <class Result>
requires std::is_trivially_copyable_v<Result> std::optional<Result> asUserNotRoot(const std::function<Result()>& work) {
  std::optional<std::string> bytes = asUserNotRoot(std::function<std::string()>([&] {
    Result result = work();
    return std::string(reinterpret_cast<const char*>(&result), sizeof result);
  }));
  if (!bytes || bytes->size() != sizeof(Result)) return std::nullopt;
  Result result;
  std::memcpy(&result, bytes->data(), sizeof result);
  return result;
}

}  // namespace indenter::testing
