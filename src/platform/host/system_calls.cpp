#include "platform/host/system_calls.h"

#include <poll.h>
#include <unistd.h>

namespace indenter::platform::host {

void pauseBriefly() {
  constexpr int pauseMs = 10;
  int saved = errno;
  poll(nullptr, 0, pauseMs);
  errno = saved;
}

int closeDescriptor(int fd) {
  if (::close(fd) == 0 || errno == EINTR || wouldBlock(errno)) return 0;
  return -1;
}

bool waitReady(int fd, short events, const WaitBell* bell) {
  for (;;) {
    // The bell's state, not its pipe, decides: a ring that came before the wait counts.
    if (bell != nullptr && bell->ringing()) return false;
    pollfd fds[2] = {{fd, events, 0}, {bell != nullptr ? bell->fd() : -1, POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // A failed poll or any news on the descriptor: the call that follows tells what it is.
    if (n < 0 || fds[0].revents != 0) return true;
    // Only the bell, and nothing rings: a stale ring, emptied.
    if (!bell->ringing()) bell->quiet();
  }
}

}  // namespace indenter::platform::host
