#pragma once

// The terminal that is the display: standard output's when it is one, else standard
// input's, else none. It runs in raw mode while the program runs and is put back exactly
// as found at every end, a crash included.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

struct termios;

namespace indenter::platform::host {

class WaitBell;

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
  // Whether it is the process's controlling terminal, the one that /dev/tty opens.
  bool controlling() const;
  // The Linux console has cursor-shape sequences of its own.
  bool linuxConsole() const { return linuxConsole_; }

  // What ends a wait for the terminal to take bytes: a termination. Set before the first
  // write; it outlives the terminal's writes.
  void setEndBell(const WaitBell* bell) { endBell_ = bell; }
  // Whether the end bell has rung.
  bool ended() const;

  // No echo, no line editing, no signals from keys, no flow control, and writes that never
  // block. Does nothing without a terminal or when its settings cannot be read. The modes
  // may change on two threads (the program's and the display's, for a stop).
  void enterRawMode();
  // Before a stop (SIGTSTP): the settings as found while the shell has the terminal, also
  // when raw mode comes only later.
  void suspendRawMode();
  // After a stop and a continue the shell may have set its own modes: raw mode again.
  void resumeRawMode();
  // Puts the settings back as found. Idempotent.
  void restore();

  // The terminal's size; false when it cannot tell.
  bool size(int& rows, int& columns) const;

  // Writes all bytes, waiting for room while the terminal is slow to read. After a failure
  // (a hung-up terminal) further writes are dropped, and so they are once the end bell has
  // rung and the terminal has not taken them within endGrace: one that has stopped reading
  // holds the program until a termination, and its end by no more than that. One thread at
  // a time (the display's lock).
  void write(std::string_view bytes);

  static constexpr std::chrono::milliseconds endGrace{500};

 private:
  // False once the bytes are to be dropped.
  bool waitForRoom();
  // The settings for raw_ and suspended_, under modes_; false when they cannot be set.
  bool applyModes();

  int fd_ = -1;
  bool linuxConsole_ = false;
  const WaitBell* endBell_ = nullptr;
  std::mutex modes_;
  bool raw_ = false;        // the program has the terminal in raw mode
  bool suspended_ = false;  // while the shell has it, during a stop
  int flagsFound_ = -1;     // the descriptor's status flags, put back with the settings
  std::unique_ptr<termios> saved_;
  bool failed_ = false;
  std::atomic<bool> wrote_{false};                               // raw mode may come after the first write
  std::optional<std::chrono::steady_clock::time_point> endMet_;  // the first wait after the end
};

// What undoes the display's changes: synchronized output, scroll region, colours,
// autowrap, cursor visibility and shape.
std::string_view terminalReset(bool linuxConsole);

}  // namespace indenter::platform::host
