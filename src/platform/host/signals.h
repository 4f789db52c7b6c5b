#pragma once

// The signals that reach the program while it runs. Their handlers only write the signal's
// number into a pipe; a watcher thread reads it and acts on the program's objects.

#include <csignal>
#include <functional>
#include <thread>

namespace indenter::platform::host {

// Called first by each of the program's service threads: the watched signals then go to a
// thread that waits in a call the signal cuts short, never to one parked on a condition.
void keepWatchedSignalsAway();

class SignalWatcher {
 public:
  struct Actions {
    std::function<void()> interrupt;  // SIGINT
    // Every other signal whose default ends the process: SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
    // SIGUSR2, SIGALRM, SIGXCPU, SIGPROF, SIGVTALRM.
    std::function<void(int)> termination;
    // None may wait for the terminal: the watcher must stay free for the next signal.
    std::function<void()> resize;   // SIGWINCH
    std::function<void()> suspend;  // SIGTSTP: gives the terminal back and stops the process
    std::function<void()> resume;   // SIGCONT
  };

  explicit SignalWatcher(Actions actions);
  // Stops watching; the handlers stay.
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Installs the handlers (and ignores SIGPIPE and SIGXFSZ, so that a closed pipe or a
  // file-size limit is a failed write) and starts the watcher. One at a time. A signal that
  // ends or stops the program and was ignored at start stays ignored.
  void start();
  // Stops the watcher. Its handlers stay and drop every signal from then on, so that none
  // can end the process by its default action while its end is under way.
  void stop();
  // After stop, for a process that goes on without the watcher (a test): the handlers as
  // they were before start.
  void putBack();

 private:
  void watch();

  Actions actions_;
  int pipe_[2] = {-1, -1};  // the handlers write each signal's number here
  int stop_[2] = {-1, -1};  // its write end closed: the watcher stops
  bool running_ = false;
  bool installed_ = false;
  sigset_t startMask_{};  // the starting thread's signal mask, put back at stop
  std::thread watcher_;
};

}  // namespace indenter::platform::host
