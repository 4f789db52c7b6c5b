/*
 * Runs the program as a child process on a new pseudo-terminal and plays the terminal's part from
 * the master side. Output reaches the emulated screen only through pump(), which the waiting
 * methods call in a loop, so the screen stands still between those calls. The child's status can
 * be collected once: waitForExit() or running() stores it in status_, which is negative until
 * then. The destructor kills and collects a child that neither has collected.
 */
#include "vterm_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace indenter::testing {

TerminalSession::TerminalSession(const std::filesystem::path& directory, int rows, int columns, Errors errors,
                                 const std::vector<std::string>& arguments, bool hangUpIgnored)
    : errorFile_(directory.string() + ".stderr"), rows_(rows), columns_(columns), screen_(rows, columns) {
  // argv points into these copies, so they must stay unchanged until execv.
  std::vector<std::string> kept = arguments;
  std::vector<char*> argv{const_cast<char*>(INDENTER_BINARY)};
  for (std::string& argument : kept) argv.push_back(argument.data());
  argv.push_back(nullptr);
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // Set before the fork, so the program finds the right size at its first look.
  ioctl(master_, TIOCSWINSZ, &size);
  std::string slaveName = ptsname(master_);
  settingsAtStart_ = settings();

  child_ = fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    // Only the leader of a session without a terminal can take one as its controlling terminal,
    // which TIOCSCTTY does below. Hang-ups and Ctrl-C reach the program through it.
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    // _exit skips the exit handlers and buffered output inherited from the test process. Status
    // 120 means the set-up failed, 121 that the program could not be started.
    if (slave < 0) _exit(120);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    int err = errors == Errors::onTheTerminal ? slave
              : errors == Errors::toFile      ? open(errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                              : open("/dev/null", O_WRONLY);
    dup2(err, 2);
    // A copy of the master left open here would keep the terminal alive after hangUp() closes the
    // parent's.
    close(master_);
    if (chdir(directory.c_str()) != 0) _exit(120);
    setenv("TERM", "xterm-256color", 1);
    // An ignored signal stays ignored across execv, whereas a handler would be reset.
    if (hangUpIgnored) ::signal(SIGHUP, SIG_IGN);
    execv(INDENTER_BINARY, argv.data());
    _exit(121);
  }
}

TerminalSession::~TerminalSession() {
  // Once the status has been collected the process id may belong to another process, so it is
  // signalled only before that.
  if (child_ > 0 && status_ < 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  std::error_code ignored;
  std::filesystem::remove(errorFile_, ignored);
}

std::string TerminalSession::errors() const {
  std::ifstream in(errorFile_, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TerminalSession::send(const std::string& bytes) {
  std::size_t done = 0;
  // A write may take only part of the bytes; the rest follows in the next round.
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to pty failed");
    done += static_cast<std::size_t>(n);
  }
}

// True only when bytes were fed to the screen. With nothing to read it still lets the time pass,
// so that callers' loops do not spin.
bool TerminalSession::pump(std::chrono::milliseconds wait) {
  if (master_ < 0 || !reading_) {
    std::this_thread::sleep_for(wait);
    return false;
  }
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return false;
  char buffer[65536];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) {
    // The program has gone and the pty has no writer left.
    std::this_thread::sleep_for(wait);
    return false;
  }
  screen_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  return true;
}

bool TerminalSession::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before any reading, so one that already holds succeeds even with a
  // timeout of zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump(std::chrono::milliseconds(20));
  }
  return true;
}

bool TerminalSession::waitForText(int number, const std::string& text, std::chrono::milliseconds timeout) {
  return waitFor([&] { return row(number).find(text) != std::string::npos; }, timeout);
}

void TerminalSession::settle(std::chrono::milliseconds quiet) {
  // The limit ends the wait for a program that never falls quiet.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pump(quiet) && std::chrono::steady_clock::now() < deadline) {
  }
}

int TerminalSession::waitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (status_ < 0) {
    // Reading goes on during the wait, since a program blocked on a full terminal buffer would
    // never end.
    pump(std::chrono::milliseconds(20));
    int raw = 0;
    if (waitpid(child_, &raw, WNOHANG) == child_) {
      // A signal is told as a shell tells it: SIGKILL, 9, gives 137. killed_ keeps that apart from
      // an exit with 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      killed_ = WIFSIGNALED(raw);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
  }
  // The last output may still lie in the pty after the program has ended.
  while (pump(std::chrono::milliseconds(50))) {
  }
  return status_;
}

void TerminalSession::signal(int number) { kill(child_, number); }

std::size_t TerminalSession::unread() const {
  int waiting = 0;
  if (master_ < 0 || ioctl(master_, FIONREAD, &waiting) != 0) return 0;
  return static_cast<std::size_t>(waiting);
}

void TerminalSession::hangUp() {
  if (master_ >= 0) close(master_);
  // pump() and the destructor take -1 as closed, so the descriptor is not used or closed again.
  master_ = -1;
}

void TerminalSession::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  screen_.resize(rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

bool TerminalSession::running() {
  if (status_ >= 0) return false;
  int raw = 0;
  if (waitpid(child_, &raw, WNOHANG) != child_) return true;
  // Kept for a later waitForExit(), because waitpid hands out a status only once.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  killed_ = WIFSIGNALED(raw);
  return false;
}

std::string TerminalSession::settings() const {
  termios modes{};
  if (tcgetattr(master_, &modes) != 0) return "unknown";
  std::string text = std::to_string(modes.c_iflag) + ":" + std::to_string(modes.c_oflag) + ":" +
                     std::to_string(modes.c_cflag) + ":" + std::to_string(modes.c_lflag);
  for (cc_t c : modes.c_cc) text += ":" + std::to_string(c);
  return text;
}

int TerminalSession::findRow(const std::string& text) const {
  for (int number = 1; number <= rows_; ++number)
    if (row(number).find(text) != std::string::npos) return number;
  return 0;
}

}  // namespace indenter::testing
