#include "platform/host/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <utility>

namespace indenter::platform::host {

namespace {

constexpr int terminationSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPROF, SIGVTALRM};
constexpr int watchedSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT,  SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGXCPU, SIGPROF, SIGVTALRM, SIGWINCH, SIGTSTP, SIGCONT};
constexpr int ignoredSignals[] = {SIGPIPE, SIGXFSZ};

// The write end of the running watcher's pipe, for the handlers.
std::atomic<int> signalPipe{-1};
struct sigaction previousActions[std::size(watchedSignals)];
struct sigaction previousIgnored[std::size(ignoredSignals)];

bool isTermination(int signal) {
  for (int s : terminationSignals)
    if (s == signal) return true;
  return false;
}

// Those that tell the program about its terminal rather than end or stop it are watched even
// when the program was started with them ignored.
bool keptIgnored(int signal) { return signal != SIGWINCH && signal != SIGCONT; }

void onSignal(int signal) {
  int savedErrno = errno;
  int fd = signalPipe.load();
  if (fd >= 0) {
    auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

sigset_t watchedSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : watchedSignals) sigaddset(&set, signal);
  return set;
}

void keepWatchedSignalsAway() {
  sigset_t set = watchedSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher(Actions actions) : actions_(std::move(actions)) {}

SignalWatcher::~SignalWatcher() { stop(); }

void SignalWatcher::start() {
  if (running_) return;
  if (pipe2(pipe_, O_CLOEXEC) != 0) return;
  if (pipe2(stop_, O_CLOEXEC) != 0) {
    close(pipe_[0]);
    close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  // A full pipe must never block a handler; the watcher reads blocking.
  fcntl(pipe_[1], F_SETFL, fcntl(pipe_[1], F_GETFL) | O_NONBLOCK);
  signalPipe.store(pipe_[1]);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < std::size(ignoredSignals); ++i)
    sigaction(ignoredSignals[i], &ignore, &previousIgnored[i]);

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(watchedSignals); ++i) {
    sigaction(watchedSignals[i], nullptr, &previousActions[i]);
    // Ignored when the program started (nohup leaves SIGHUP so): it stays ignored.
    if (previousActions[i].sa_handler == SIG_IGN && keptIgnored(watchedSignals[i])) continue;
    sigaction(watchedSignals[i], &action, nullptr);
  }

  installed_ = true;
  // Only the watcher takes the signals: a thread parked on a condition (the main thread waiting
  // for a key, say) may not run a handler until it wakes.
  sigset_t set = watchedSet();
  pthread_sigmask(SIG_BLOCK, &set, &startMask_);
  running_ = true;
  watcher_ = std::thread([this, set] {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    watch();
  });
}

void SignalWatcher::stop() {
  if (!running_) return;
  running_ = false;
  // The handlers stay and drop what comes from here on: a default action now would end the
  // process by the signal in the last steps of an end whose status is decided.
  signalPipe.store(-1);
  // Closing the stop pipe's one write end is seen as its end and cannot be lost, as a byte
  // written into a full or failing pipe can. The handlers keep a pipe of their own, so none
  // can write into a descriptor closed here.
  close(std::exchange(stop_[1], -1));
  watcher_.join();
  pthread_sigmask(SIG_SETMASK, &startMask_, nullptr);
  for (int* ends : {pipe_, stop_}) {
    for (int i = 0; i < 2; ++i)
      if (ends[i] >= 0) close(ends[i]);
    ends[0] = ends[1] = -1;
  }
}

void SignalWatcher::putBack() {
  if (running_ || !installed_) return;
  installed_ = false;
  for (std::size_t i = 0; i < std::size(watchedSignals); ++i)
    sigaction(watchedSignals[i], &previousActions[i], nullptr);
  for (std::size_t i = 0; i < std::size(ignoredSignals); ++i)
    sigaction(ignoredSignals[i], &previousIgnored[i], nullptr);
}

void SignalWatcher::watch() {
  for (;;) {
    // Waiting in poll rather than in read lets a sanitizer run the handler at once: it holds a
    // signal back from a thread in a call it does not count as blocking.
    pollfd ready[2] = {{pipe_[0], POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[1].revents != 0) return;
    if (ready[0].revents == 0) continue;
    unsigned char byte = 0;
    ssize_t n = read(pipe_[0], &byte, 1);
    // A failed read loses nothing: the byte is still there for the next one.
    if (n < 0) continue;
    if (n == 0) return;
    int signal = byte;
    if (signal == SIGINT) {
      if (actions_.interrupt) actions_.interrupt();
    } else if (isTermination(signal)) {
      if (actions_.termination) actions_.termination(signal);
    } else if (signal == SIGWINCH) {
      if (actions_.resize) actions_.resize();
    } else if (signal == SIGTSTP) {
      if (actions_.suspend) actions_.suspend();
    } else if (signal == SIGCONT) {
      if (actions_.resume) actions_.resume();
    }
  }
}

}  // namespace indenter::platform::host
