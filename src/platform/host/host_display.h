#pragma once

// The PC colour text screen, 80 by 25, drawn on the display's terminal. Drawing is lazy:
// the model changes at once, the terminal is brought up to date by present() and
// otherwise at most about 60 times a second.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/renderer.h"
#include "platform/platform.h"

namespace indenter::platform::host {

class Terminal;

class HostDisplay final : public Display {
 public:
  // Without a terminal (null, or one that is not present) the screen lives in memory only.
  explicit HostDisplay(Terminal* terminal);
  ~HostDisplay() override;
  HostDisplay(const HostDisplay&) = delete;
  HostDisplay& operator=(const HostDisplay&) = delete;

  VideoState videoState() override;
  void setVideoMode(uint8_t mode) override;
  void cursorPosition(int& row, int& column) override;
  void setCursorPosition(int row, int column) override;
  CursorShape cursorShape() override;
  void setCursorShape(CursorShape shape) override;
  void scrollUp(int top, int bottom, int lines, uint8_t fillAttribute) override;
  void storeCells(int row, int column, const Cell* cells, int count) override;
  Cell cellAt(int row, int column) override;
  void bell() override;
  void present() override;

  // What the signal watcher asks for. The display's own thread does it and the watcher goes
  // on at once: a terminal that has stopped reading may hold a frame, never the watcher,
  // which must stay free to take a termination. Any thread.
  //
  // The terminal changed size (SIGWINCH): it is asked again and the screen repainted.
  void terminalResized();
  // SIGTSTP: what is drawn is brought up to date, the terminal's colours, autowrap, cursor
  // and modes put back, and the process stopped (SIGSTOP), unless a termination has come
  // meanwhile. Without a terminal the process stops at once.
  void stopProcess();
  // SIGCONT: raw mode again and the whole screen repainted.
  void continueProcess();
  // Told, after each repaint for a resize or a continue, whether the note to enlarge the
  // terminal shows (the keyboard holds its keys meanwhile). Set before the first signal.
  void setNoteListener(std::function<void(bool)> listener) { noteShown_ = std::move(listener); }

  // Whether the terminal shows the note to enlarge it instead of the screen. Any thread.
  bool showsNote();
  // The last frame, then the terminal's colours, autowrap and cursor as found and the
  // cursor on the row after the last output. Nothing is drawn afterwards. Idempotent; on
  // the program's thread, as every operation of the Display interface.
  void finish();

 private:
  bool drawing() const { return terminal_ != nullptr; }
  // Cheap enough for every model change: one relaxed load while no frame is due.
  void frameIfDue() {
    if (frameDue_.load(std::memory_order_relaxed)) presentModel();
  }
  // Hands the model's frame to the presenter and writes it.
  void presentModel();
  // The presenter's frame to the terminal; under mutex_.
  void writeFrame();
  enum class Request : uint8_t { resize, stop, resume };
  void ask(Request request);
  void serve(Request request);
  void repaint();
  // The display's thread: the frame clock and the requests.
  void run();

  Terminal* terminal_;
  // What the program draws, on its own thread and without a lock; a whole frame at a time
  // goes to the presenter, which the signal watcher also reaches (a resize, a stop).
  Renderer model_;
  std::mutex mutex_;  // the presenter and the terminal
  Renderer presenter_;
  VideoState video_;
  CursorShape shape_{6, 7};
  bool finished_ = false;

  std::function<void(bool)> noteShown_;

  std::atomic<bool> frameDue_{false};
  std::mutex timerMutex_;
  std::condition_variable timerWake_;
  bool timerStop_ = false;
  std::vector<Request> requests_;  // in order of arrival, under timerMutex_
  std::thread timer_;
};

// How a BIOS cursor shape is drawn: its shape at start is the terminal's own cursor.
CursorLook lookFor(CursorShape shape, CursorShape atStart);

}  // namespace indenter::platform::host
