#pragma once

// The terminal that is the display: standard output's when it is one, else standard
// input's, else none. It runs in raw mode while the program runs and is put back exactly
// as found at every end, a crash included.

#include <memory>
#include <string_view>

struct termios;

namespace indenter::platform::host {

class Terminal {
 public:
  // Opens the display's terminal by its name; without one, fd() is -1.
  Terminal();
  // Takes over an open terminal (a test's pseudo-terminal); -1 for none.
  explicit Terminal(int fd);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int fd() const { return fd_; }
  bool present() const { return fd_ >= 0; }
  // Whether `other` is this same terminal.
  bool isThe(int other) const;
  // The Linux console has cursor-shape sequences of its own.
  bool linuxConsole() const { return linuxConsole_; }

  // No echo, no line editing, no signals from keys, no flow control. Does nothing
  // without a terminal or when its settings cannot be read.
  void enterRawMode();
  // Before a stop (SIGTSTP): the settings as found while the shell has the terminal.
  void suspendRawMode();
  // After a stop and a continue the shell may have set its own modes: raw mode again.
  void resumeRawMode();
  // Puts the settings back as found and writes the reset of what the display changed.
  // Idempotent.
  void restore();

  // The terminal's size; false when it cannot tell.
  bool size(int& rows, int& columns) const;

  // Writes all bytes; after a failure (a hung-up terminal) further writes are dropped.
  void write(std::string_view bytes);

 private:
  int fd_ = -1;
  bool linuxConsole_ = false;
  bool raw_ = false;
  bool failed_ = false;
  bool wrote_ = false;
  std::unique_ptr<termios> saved_;
};

// What undoes the display's changes: synchronized output, scroll region, colours,
// autowrap, cursor visibility and shape.
std::string_view terminalReset(bool linuxConsole);

}  // namespace indenter::platform::host
