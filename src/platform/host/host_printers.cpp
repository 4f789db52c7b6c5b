/*
 * Turns a printer unit into a descriptor that a print job writes to: a file or device opened for
 * appending, or the write end of a pipe that feeds a shell command. openHostPrinter picks the
 * target and sets a process id only for a command. The caller then closes the descriptor, which
 * gives the command its end of input, and finishPrintJob reaps the process.
 */
#include "platform/host/host_printers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/system_calls.h"

extern char** environ;

namespace indenter::platform::host {

namespace {

int startPrintCommand(std::string command, pid_t& job) {
  int ends[2];
  // Close-on-exec on both ends leaves the child only its copy on descriptor 0; had it inherited
  // the write end, it would never see end of input.
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  // Its chatter ("request id is ...") would land on the program's screen.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, pipeDefault;
  sigemptyset(&none);
  sigemptyset(&pipeDefault);
  // The job gets the signals as a shell gives them: nothing blocked, nothing the program ignores.
  sigaddset(&pipeDefault, SIGPIPE);
  sigaddset(&pipeDefault, SIGXFSZ);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipeDefault);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(), nullptr};
  int spawned = posix_spawn(&job, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  if (spawned != 0) {
    ::close(ends[1]);
    job = -1;
    return -1;
  }
  return ends[1];
}

}  // namespace

int openHostPrinter(int unit, pid_t& job) {
  job = -1;
  std::string variable = "INDENTER_LPT" + std::to_string(unit + 1);
  const char* named = std::getenv(variable.c_str());
  std::vector<std::string> candidates;
  // An empty variable counts as unset; unit 0 then tries /dev/usb/lp0 before /dev/lp0.
  if (named != nullptr && *named != 0)
    candidates.emplace_back(named);
  else
    candidates = {"/dev/usb/lp" + std::to_string(unit), "/dev/lp" + std::to_string(unit)};
  for (const std::string& target : candidates) {
    if (target[0] == '|') return startPrintCommand(target.substr(1), job);
    // Only the default nodes are checked first: O_CREAT below would otherwise create an ordinary
    // file where a device is absent.
    if (named == nullptr && access(target.c_str(), W_OK) != 0) continue;
    // Appended to, never cut; a named pipe with no reader fails here instead of hanging.
    int fd = retryTransient(
        [&] { return ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666); });
    if (fd < 0) continue;
    // Non-blocking mode was for the open alone; with it off, writes wait for a slow printer
    // instead of failing with EAGAIN.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  return -1;
}

void finishPrintJob(pid_t job, const WaitBell* ending) {
  if (job <= 0) return;
  constexpr int lookAgainMs = 10;
  for (;;) {
    int status;
    pid_t done = waitpid(job, &status, WNOHANG);
    if (done == job || (done < 0 && errno != EINTR)) return;
    if (ending != nullptr && ending->ended()) return;
    // poll ignores a negative descriptor, so without a bell this is a plain 10 ms sleep between
    // looks.
    pollfd bell{ending != nullptr ? ending->fd() : -1, POLLIN, 0};
    poll(&bell, 1, lookAgainMs);
  }
}

}  // namespace indenter::platform::host
