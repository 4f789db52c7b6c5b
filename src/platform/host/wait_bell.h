#pragma once

// What cuts a wait on a descriptor short (redirected standard input, a named pipe, a full
// pipe on standard output): a pipe that is readable while something is pending that the
// program must act on. The state is the truth, kept by its owner; the pipe only wakes a
// poll. Nobody but the owner clears the state, so one waiter cannot take a wake from
// another, and a wake that arrives just before a wait is not lost.

#include <functional>

namespace indenter::platform::host {

class WaitBell {
 public:
  // `ringing` and `ended` read the owner's state; `ended` (SIGTERM and the like) never
  // goes back to false.
  WaitBell(std::function<bool()> ringing, std::function<bool()> ended);
  ~WaitBell();
  WaitBell(const WaitBell&) = delete;
  WaitBell& operator=(const WaitBell&) = delete;

  // Poll it for POLLIN. Readable whenever ringing() holds once the owner has rung.
  int fd() const { return pipe_[0]; }
  bool ringing() const { return ringing_() || ended_(); }
  bool ended() const { return ended_(); }

  // By the owner, after it set the state. Any thread.
  void ring() const;
  // After the owner cleared the state, or by a waiter that found the pipe readable and
  // nothing ringing: empties the pipe, and rings again if something rings meanwhile.
  void quiet() const;

 private:
  std::function<bool()> ringing_;
  std::function<bool()> ended_;
  int pipe_[2] = {-1, -1};
};

}  // namespace indenter::platform::host
