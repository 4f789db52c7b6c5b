#pragma once

// The built program on a pseudo-terminal of its own, with what it writes fed to an
// in-process terminal emulator, so that tests see the cells and the cursor a person sees.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/vterm_model.h"

namespace indenter::testing {

class TerminalSession {
 public:
  // Where the program's standard error goes.
  enum class Errors : uint8_t { discarded, onTheTerminal, toFile };
  // With `hangUpIgnored` the program starts with SIGHUP ignored, as nohup leaves it.
  explicit TerminalSession(const std::filesystem::path& directory, int rows = 25, int columns = 80,
                           Errors errors = Errors::discarded, const std::vector<std::string>& arguments = {},
                           bool hangUpIgnored = false);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  void send(const std::string& bytes);
  // Feeds the program's output to the emulator until the condition holds; false on timeout.
  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool waitForText(int row, const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Until the program has written nothing for `quiet`.
  void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
  // The exit status, or -1 when the program did not end in time.
  int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Whether the program was killed by a signal rather than ending by itself.
  bool killedBySignal() const { return killed_; }
  // The terminal's modes, as `stty -g` would tell them.
  std::string settings() const;
  // The terminal's modes as the pty had them before the program started.
  const std::string& settingsAtStart() const { return settingsAtStart_; }
  void signal(int number);
  // Closes the terminal's master side, as a terminal emulator that is closed does: the
  // program's terminal hangs up. Nothing more is seen of the screen.
  void hangUp();
  // The terminal stops reading, as a paused terminal emulator or a dead link does: what the
  // program writes from now on stays unread, and the screen shows no more of it.
  void stopReading() { reading_ = false; }
  // How many bytes the program has written that the terminal has not read.
  std::size_t unread() const;
  // What standard error received, with Errors::toFile.
  std::string errors() const;
  // The terminal takes a new size, as a window resized; the program is told by SIGWINCH.
  void resize(int rows, int columns);
  bool running();

  // Row 1..rows as UTF-8, trailing blanks removed.
  std::string row(int number) const { return screen_.row(number, columns_); }
  // The first row that holds the text, or 0.
  int findRow(const std::string& text) const;
  int cursorRow() const { return screen_.cursorRow(); }
  int cursorColumn() const { return screen_.cursorColumn(); }
  bool cursorVisible() const { return screen_.cursorVisible(); }
  int cursorShape() const { return screen_.cursorShape(); }
  pid_t pid() const { return child_; }

 private:
  bool pump(std::chrono::milliseconds wait);

  std::filesystem::path errorFile_;
  int master_ = -1;
  pid_t child_ = -1;
  std::string settingsAtStart_;
  int status_ = -1;
  bool killed_ = false;
  bool reading_ = true;
  int rows_;
  int columns_;
  VtermModel screen_;
};

}  // namespace indenter::testing
