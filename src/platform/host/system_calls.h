#pragma once

// System calls as the host services make them: a call that a signal cuts short (EINTR) is
// made again, and a descriptor that may be non-blocking (one shared with another program,
// such as an inherited pipe) is waited for instead of failing with EAGAIN.

#include <cerrno>

#include "platform/host/wait_bell.h"

namespace indenter::platform::host {

// The call again while it fails with EINTR; for calls that give a negative number on failure.
template <typename Call>
auto retryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

inline bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// A pause of a few milliseconds, errno kept.
void pauseBriefly();

// For a call on a path, with no descriptor to wait for (open, unlink, rename): made again
// at once after EINTR, and after a pause, for about a second at most, after EAGAIN (a file
// lease being broken, say).
template <typename Call>
auto retryTransient(Call call) {
  constexpr int mostPauses = 100;
  for (int pauses = 0;;) {
    auto result = call();
    if (result >= 0 || (errno != EINTR && (!wouldBlock(errno) || pauses == mostPauses))) return result;
    if (errno != EINTR) {
      pauseBriefly();
      ++pauses;
    }
  }
}

// Closes once and never again: on Linux the descriptor is gone whatever close answers, and an
// EINTR or EAGAIN from it tells of no loss. 0, or -1 with errno for a failure that does (EIO).
int closeDescriptor(int fd);

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), or its end or an error shows;
// a ringing `bell` ends the wait early. False when the bell ended it.
bool waitReady(int fd, short events, const WaitBell* bell);

}  // namespace indenter::platform::host
