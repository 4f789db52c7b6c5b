#include "vterm_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace indenter::testing {

struct SessionCallbacks {
  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<TerminalSession*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) session->cursorVisible_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) session->cursorShape_ = value->number;
    return 1;
  }
};

namespace {

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

VTermScreenCallbacks screenCallbacks = {
    nullptr, nullptr, nullptr, &SessionCallbacks::settermprop, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

TerminalSession::TerminalSession(const std::filesystem::path& directory, int rows, int columns)
    : rows_(rows), columns_(columns) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
  std::string slaveName = ptsname(master_);

  child_ = fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(120);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    close(master_);
    if (chdir(directory.c_str()) != 0) _exit(120);
    setenv("TERM", "xterm-256color", 1);
    execl(INDENTER_BINARY, INDENTER_BINARY, static_cast<char*>(nullptr));
    _exit(121);
  }

  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &screenCallbacks, this);
  vterm_screen_reset(screen_, 1);
}

TerminalSession::~TerminalSession() {
  if (child_ > 0 && status_ < 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (vterm_ != nullptr) vterm_free(vterm_);
}

void TerminalSession::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to pty failed");
    done += static_cast<std::size_t>(n);
  }
}

bool TerminalSession::pump(std::chrono::milliseconds wait) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return false;
  char buffer[65536];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) {
    // The program has gone and the pty has no writer left.
    std::this_thread::sleep_for(wait);
    return false;
  }
  vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
  vterm_screen_flush_damage(screen_);
  return true;
}

bool TerminalSession::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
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
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pump(quiet) && std::chrono::steady_clock::now() < deadline) {
  }
}

int TerminalSession::waitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (status_ < 0) {
    pump(std::chrono::milliseconds(20));
    int raw = 0;
    if (waitpid(child_, &raw, WNOHANG) == child_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      killed_ = WIFSIGNALED(raw);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
  }
  while (pump(std::chrono::milliseconds(50))) {
  }
  return status_;
}

void TerminalSession::signal(int number) { kill(child_, number); }

std::string TerminalSession::settings() const {
  termios modes{};
  if (tcgetattr(master_, &modes) != 0) return "unknown";
  std::string text = std::to_string(modes.c_iflag) + ":" + std::to_string(modes.c_oflag) + ":" +
                     std::to_string(modes.c_cflag) + ":" + std::to_string(modes.c_lflag);
  for (cc_t c : modes.c_cc) text += ":" + std::to_string(c);
  return text;
}

std::string TerminalSession::row(int number) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{number - 1, column}, &cell);
    if (cell.chars[0] == 0)
      text += ' ';
    else
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) appendUtf8(text, cell.chars[i]);
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int TerminalSession::findRow(const std::string& text) const {
  for (int number = 1; number <= rows_; ++number)
    if (row(number).find(text) != std::string::npos) return number;
  return 0;
}

int TerminalSession::cursorRow() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row + 1;
}

int TerminalSession::cursorColumn() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col + 1;
}

}  // namespace indenter::testing
