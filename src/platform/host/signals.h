#pragma once

// The signals that reach the program while it runs. Their handlers only write the signal's
// number into a pipe; a watcher thread reads it and acts on the program's objects.

#include <functional>
#include <thread>

namespace indenter::platform::host {

class SignalWatcher {
 public:
  struct Actions {
    std::function<void()> interrupt;       // SIGINT
    std::function<void(int)> termination;  // SIGTERM, SIGHUP
    std::function<void()> resize;          // SIGWINCH
    std::function<void()> resume;          // SIGCONT
  };

  explicit SignalWatcher(Actions actions);
  // Stops watching and puts the handlers back.
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Installs the handlers (and ignores SIGPIPE) and starts the watcher. One at a time.
  void start();
  void stop();

 private:
  void watch();

  Actions actions_;
  int pipe_[2] = {-1, -1};
  bool running_ = false;
  std::thread watcher_;
};

}  // namespace indenter::platform::host
