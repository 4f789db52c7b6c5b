#include "platform/host/wait_bell.h"

#include <fcntl.h>
#include <unistd.h>

namespace indenter::platform::host {

WaitBell::WaitBell(std::function<bool()> ringing, std::function<bool()> ended)
    : ringing_(std::move(ringing)), ended_(std::move(ended)) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

WaitBell::~WaitBell() {
  for (int fd : pipe_)
    if (fd >= 0) close(fd);
}

void WaitBell::ring() const {
  if (pipe_[1] < 0) return;
  char byte = 1;
  // A full pipe is readable already.
  [[maybe_unused]] ssize_t n = write(pipe_[1], &byte, 1);
}

void WaitBell::quiet() const {
  if (pipe_[0] < 0) return;
  char drained[64];
  while (read(pipe_[0], drained, sizeof drained) > 0) {
  }
  // A ring that came between the owner's change and the drain must not be lost.
  if (ringing()) ring();
}

}  // namespace indenter::platform::host
