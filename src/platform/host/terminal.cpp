/*
 * Finds the terminal that shows the display, switches it to raw mode and back, and sends output to
 * it. enterRawMode copies the settings as found into the object and into a global record, then
 * installs signal handlers; through that record a crash or an exit can undo raw mode without
 * reaching the object. restore empties the record and takes the handlers out again. The process
 * has one such record, so only one Terminal may be in raw mode at a time.
 */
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
};
CrashRestore crashRestore;
struct sigaction previousActions[std::size(crashSignals)];

// Swapping in -1 claims the descriptor, so a second call finds nothing to do. tcsetattr and write
// are both calls that POSIX allows in a signal handler.
void restoreFromCrashState() {
  int fd = crashRestore.fd.exchange(-1);
  if (fd < 0) return;
  tcsetattr(fd, TCSANOW, &crashRestore.saved);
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

Terminal::~Terminal() {
  // Must come before the close, since putting the settings back needs the open descriptor.
  restore();
  if (fd_ >= 0) close(fd_);
}

void Terminal::enterRawMode() {
  if (fd_ < 0 || raw_) return;
  if (!saved_) saved_ = std::make_unique<termios>();
  if (tcgetattr(fd_, saved_.get()) != 0) return;
  termios raw = rawFrom(*saved_);
  crashRestore.saved = *saved_;
  crashRestore.linuxConsole = linuxConsole_;
  crashRestore.wrote = wrote_;
  // Set after the other fields, because a descriptor of 0 or more tells the handlers that those
  // are ready; set before the switch to raw mode, so that a crash right after the switch is
  // covered.
  crashRestore.fd = fd_;
  installCrashHandlers();
  // TCSANOW: keys typed ahead stay for the program.
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    crashRestore.fd = -1;
    removeCrashHandlers();
    return;
  }
  raw_ = true;
}

void Terminal::suspendRawMode() {
  if (!raw_) return;
  // raw_ stays true, which is how resumeRawMode knows there is a mode to return to. TCSADRAIN lets
  // output already written go out under the raw settings first.
  tcsetattr(fd_, TCSADRAIN, saved_.get());
}

void Terminal::resumeRawMode() {
  if (!raw_) return;
  termios raw = rawFrom(*saved_);
  tcsetattr(fd_, TCSANOW, &raw);
}

void Terminal::restore() {
  if (!raw_) return;
  raw_ = false;
  crashRestore.fd = -1;
  removeCrashHandlers();
  tcsetattr(fd_, TCSANOW, saved_.get());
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
  if (!wrote_) {
    wrote_ = true;
    crashRestore.wrote = true;
  }
  // A write may take only part: of 10 bytes with n = 4, the last 6 go round again. A full
  // non-blocking terminal is waited for without a time limit.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd_, POLLOUT, 0};
      if (poll(&out, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (n <= 0) {
      failed_ = true;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace indenter::platform::host
