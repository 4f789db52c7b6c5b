#include "platform/host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/host/system_calls.h"
#include "platform/host/wait_bell.h"

namespace indenter::platform::host {

namespace {

constexpr std::string_view resetXterm = "\x1b[?2026l\x1b[r\x1b[0m\x1b[?7h\x1b[?25h\x1b[0 q";
constexpr std::string_view resetLinux = "\x1b[?2026l\x1b[r\x1b[0m\x1b[?7h\x1b[?25h\x1b[?0c";

constexpr int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// What a crash handler or the exit handler needs, kept where a signal handler may reach
// it: the terminal in raw mode, its settings as found, and whether anything was drawn.
struct CrashRestore {
  std::atomic<int> fd{-1};
  std::atomic<bool> wrote{false};
  bool linuxConsole = false;
  termios saved{};
  int flags = -1;
};
CrashRestore crashRestore;
struct sigaction previousActions[std::size(crashSignals)];

void restoreFromCrashState() {
  int fd = crashRestore.fd.exchange(-1);
  if (fd < 0) return;
  tcsetattr(fd, TCSANOW, &crashRestore.saved);
  if (crashRestore.flags >= 0) fcntl(fd, F_SETFL, crashRestore.flags);
  if (crashRestore.wrote.load()) {
    std::string_view reset = crashRestore.linuxConsole ? resetLinux : resetXterm;
    [[maybe_unused]] ssize_t n = ::write(fd, reset.data(), reset.size());
  }
}

void onCrash(int signal) {
  restoreFromCrashState();
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
  // Delivered with the default action once this handler returns.
  raise(signal);
}

void installCrashHandlers() {
  static bool exitHandlerInstalled = false;
  // An atexit registration cannot be taken back, so it is made once and does nothing while the
  // record holds -1.
  if (!exitHandlerInstalled) {
    exitHandlerInstalled = true;
    std::atexit(restoreFromCrashState);
  }
  struct sigaction action {};
  action.sa_handler = onCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(crashSignals); ++i) sigaction(crashSignals[i], &action, &previousActions[i]);
}

void removeCrashHandlers() {
  for (std::size_t i = 0; i < std::size(crashSignals); ++i) sigaction(crashSignals[i], &previousActions[i], nullptr);
}

bool isLinuxConsole() {
  const char* term = std::getenv("TERM");
  // Compares five characters only, so a name such as linux-16color matches too.
  return term != nullptr && std::strncmp(term, "linux", 5) == 0;
}

int openDisplayTerminal() {
  for (int standard : {STDOUT_FILENO, STDIN_FILENO}) {
    if (!isatty(standard)) continue;
    char name[256];
    int fd = -1;
    // Opened by name so that the keyboard can read it even when this handle is write-only.
    if (ttyname_r(standard, name, sizeof name) == 0)
      fd = retryTransient([&] { return open(name, O_RDWR | O_NOCTTY | O_CLOEXEC); });
    // 3 is the lowest number the copy may get, which keeps it off the standard descriptors 0 to 2.
    if (fd < 0) fd = fcntl(standard, F_DUPFD_CLOEXEC, 3);
    return fd;
  }
  return -1;
}

termios rawFrom(const termios& found) {
  termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // A read waits for one byte at least, with no timer.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

std::string_view terminalReset(bool linuxConsole) { return linuxConsole ? resetLinux : resetXterm; }

Terminal::Terminal() : Terminal(openDisplayTerminal()) {}

Terminal::Terminal(int fd) : fd_(fd), linuxConsole_(fd >= 0 && isLinuxConsole()) {}

bool Terminal::isThe(int other) const {
  struct stat mine {};
  struct stat theirs {};
  // st_rdev is the number of the terminal device itself, so descriptors that were opened
  // separately still match.
  return fd_ >= 0 && isatty(other) && fstat(fd_, &mine) == 0 && fstat(other, &theirs) == 0 &&
         mine.st_rdev == theirs.st_rdev;
}

bool Terminal::controlling() const { return fd_ >= 0 && tcgetsid(fd_) >= 0; }

Terminal::~Terminal() {
  // Must come before the close, since putting the settings back needs the open descriptor.
  restore();
  if (fd_ >= 0) close(fd_);
}

bool Terminal::ended() const { return endBell_ != nullptr && endBell_->ended(); }

void Terminal::enterRawMode() {
  std::lock_guard lock(modes_);
  if (fd_ < 0 || raw_) return;
  if (!saved_) saved_ = std::make_unique<termios>();
  if (tcgetattr(fd_, saved_.get()) != 0) return;
  flagsFound_ = fcntl(fd_, F_GETFL);
  crashRestore.saved = *saved_;
  crashRestore.flags = flagsFound_;
  crashRestore.linuxConsole = linuxConsole_;
  crashRestore.wrote = wrote_.load();
  crashRestore.fd = fd_;
  installCrashHandlers();
  raw_ = true;
  if (!applyModes()) {
    raw_ = false;
    crashRestore.fd = -1;
    removeCrashHandlers();
  }
}

bool Terminal::applyModes() {
  if (!raw_) return true;
  if (suspended_) {
    if (flagsFound_ >= 0) fcntl(fd_, F_SETFL, flagsFound_);
    return tcsetattr(fd_, TCSANOW, saved_.get()) == 0;
  }
  // TCSANOW: keys typed ahead stay for the program.
  termios raw = rawFrom(*saved_);
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) return false;
  // A terminal that stops reading must not hold a write past a termination. The flag belongs
  // to the open file, which a terminal reached only through an inherited handle shares with
  // the shell: it goes back with the settings.
  if (flagsFound_ >= 0) fcntl(fd_, F_SETFL, flagsFound_ | O_NONBLOCK);
  return true;
}

void Terminal::suspendRawMode() {
  std::lock_guard lock(modes_);
  suspended_ = true;
  // TCSANOW, not TCSADRAIN: a terminal that has stopped reading would never drain.
  applyModes();
}

void Terminal::resumeRawMode() {
  std::lock_guard lock(modes_);
  suspended_ = false;
  applyModes();
}

void Terminal::restore() {
  std::lock_guard lock(modes_);
  if (!raw_) return;
  raw_ = false;
  crashRestore.fd = -1;
  removeCrashHandlers();
  tcsetattr(fd_, TCSANOW, saved_.get());
  if (flagsFound_ >= 0) fcntl(fd_, F_SETFL, flagsFound_);
}

bool Terminal::size(int& rows, int& columns) const {
  winsize ws{};
  if (fd_ < 0 || ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  columns = ws.ws_col;
  return true;
}

void Terminal::write(std::string_view bytes) {
  if (fd_ < 0 || failed_ || bytes.empty()) return;
  if (!wrote_.exchange(true)) crashRestore.wrote = true;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && wouldBlock(errno) && waitForRoom()) continue;
    failed_ = true;
    return;
  }
}

bool Terminal::waitForRoom() {
  for (;;) {
    int timeout = -1;
    const bool over = ended();
    if (over) {
      auto now = std::chrono::steady_clock::now();
      if (!endMet_) endMet_ = now;
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*endMet_ + endGrace - now);
      if (left.count() <= 0) return false;
      timeout = static_cast<int>(left.count());
    }
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {over || endBell_ == nullptr ? -1 : endBell_->fd(), POLLIN, 0}};
    int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    // Room, or a hang-up or an error, which the write then tells.
    if (fds[0].revents != 0) return true;
    // Only the bell: the next turn counts the grace, unless the ring was stale.
    if (!over && fds[1].revents != 0 && !endBell_->ringing()) endBell_->quiet();
  }
}

}  // namespace indenter::platform::host
