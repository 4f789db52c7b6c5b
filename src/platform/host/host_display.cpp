/*
 * Keeps the text screen as a model that the program's thread changes without a lock, and copies it
 * whole to a presenter that writes frames to the terminal. A second thread marks when a frame is
 * due and serves resize, stop and resume requests. The program's thread draws when a change finds
 * the mark set, or at present(). mutex_ guards the presenter, finished_ and the writes of frames;
 * timerMutex_ guards the requests and the clock. writeFrame() takes timerMutex_ while mutex_ is
 * held, so the opposite nesting would deadlock.
 */
#include "platform/host/host_display.h"
#include "platform/host/signals.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "platform/host/terminal.h"

namespace indenter::platform::host {

namespace {

// Equal to the initial shape_, so a program that never changes the cursor keeps the terminal's
// own.
constexpr CursorShape shapeAtStart{6, 7};
constexpr auto frameInterval = std::chrono::milliseconds(16);

}  // namespace

// The order of tests matters: with {6, 7} at start, {6, 7} gives the terminal's default, though
// its difference of 1 would make it an underline. {0, 7} differs by 7 and is a block, as is a
// visible shape whose start lies after its end.
CursorLook lookFor(CursorShape shape, CursorShape atStart) {
  if (shape.hidden()) return CursorLook::hidden;
  if (shape == atStart) return CursorLook::terminalDefault;
  // Two scan lines or fewer at the bottom are an underline; anything taller a block.
  bool underline = shape.start <= shape.end && shape.end - shape.start <= 2;
  return underline ? CursorLook::underline : CursorLook::block;
}

// A terminal that is not present is stored as null, so drawing() is the one test needed later.
// presenter_ is initialised from terminal_, which must stay declared before it.
HostDisplay::HostDisplay(Terminal* terminal)
    : terminal_(terminal != nullptr && terminal->present() ? terminal : nullptr),
      presenter_(terminal_ != nullptr && terminal_->linuxConsole()) {
  if (!drawing()) return;
  int rows = 0;
  int columns = 0;
  terminal_->size(rows, columns);
  presenter_.setTerminalSize(rows, columns);
  timer_ = std::thread([this] {
    keepWatchedSignalsAway();
    run();
  });
}

HostDisplay::~HostDisplay() {
  if (timer_.joinable()) {
    {
      // Set under the lock, or the thread could test the flag, miss the notification and sleep on
      // while join() waits.
      std::lock_guard lock(timerMutex_);
      timerStop_ = true;
    }
    timerWake_.notify_one();
    timer_.join();
  }
}

void HostDisplay::run() {
  std::unique_lock lock(timerMutex_);
  auto asked = [this] { return timerStop_ || !requests_.empty(); };
  while (!timerStop_) {
    if (!requests_.empty()) {
      std::vector<Request> taken;
      taken.swap(requests_);
      // Serving takes mutex_ and may block on the terminal; holding timerMutex_ here would
      // deadlock with writeFrame() and stall ask().
      lock.unlock();
      for (Request request : taken) serve(request);
      lock.lock();
      continue;
    }
    if (!frameDue_.load(std::memory_order_relaxed)) {
      // True means a stop or a request came early; a full interval without one makes a frame due.
      if (timerWake_.wait_for(lock, frameInterval, asked)) continue;
      frameDue_.store(true, std::memory_order_relaxed);
    }
    // Asleep until the frame is taken, so an idle program costs no wake-ups.
    timerWake_.wait(lock, [&] { return asked() || !frameDue_.load(std::memory_order_relaxed); });
  }
}

void HostDisplay::ask(Request request) {
  {
    std::lock_guard lock(timerMutex_);
    requests_.push_back(request);
  }
  timerWake_.notify_one();
}

void HostDisplay::serve(Request request) {
  switch (request) {
    case Request::resize:
      repaint();
      break;
    case Request::stop: {
      {
        std::lock_guard lock(mutex_);
        // After finish() the terminal gets no more output, but the process still stops.
        if (!finished_) {
          writeFrame();
          if (presenter_.frameStarted()) terminal_->write(terminalReset(terminal_->linuxConsole()));
          presenter_.forgetTerminal();
        }
      }
      terminal_->suspendRawMode();
      // The shell has its terminal back; SIGCONT takes it again. A run told to end meanwhile
      // ends instead.
      if (!terminal_->ended()) kill(getpid(), SIGSTOP);
      break;
    }
    case Request::resume:
      terminal_->resumeRawMode();
      repaint();
      break;
  }
}

void HostDisplay::repaint() {
  bool note = false;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    int rows = 0;
    int columns = 0;
    terminal_->size(rows, columns);
    presenter_.setTerminalSize(rows, columns);
    writeFrame();
    note = presenter_.terminalTooSmall();
  }
  // Called with mutex_ released, so that the listener may call showsNote().
  if (noteShown_) noteShown_(note);
}

// The mark is cleared before the write, under timerMutex_ so that the sleeping thread cannot miss
// it; the next interval thus runs while a slow terminal takes the bytes.
void HostDisplay::writeFrame() {
  if (frameDue_.load(std::memory_order_relaxed)) {
    {
      std::lock_guard lock(timerMutex_);
      frameDue_.store(false, std::memory_order_relaxed);
    }
    timerWake_.notify_one();
  }
  std::string bytes = presenter_.frame();
  terminal_->write(bytes);
}

void HostDisplay::presentModel() {
  if (!drawing()) return;
  std::lock_guard lock(mutex_);
  if (finished_) return;
  model_.handOver(presenter_);
  writeFrame();
}

// The model is the program's thread's alone: no lock until a frame is handed over.
VideoState HostDisplay::videoState() { return video_; }

void HostDisplay::setVideoMode(uint8_t mode) {
  // Setting a mode clears the screen and homes the cursor; only the colour text mode exists.
  video_.mode = mode;
  model_.blank(1, Renderer::rows, 7);
  model_.setCursor(1, 1);
  frameIfDue();
}

void HostDisplay::cursorPosition(int& row, int& column) { model_.cursor(row, column); }

// Draws nothing itself: the move shows with the next frame.
void HostDisplay::setCursorPosition(int row, int column) { model_.setCursor(row, column); }

CursorShape HostDisplay::cursorShape() { return shape_; }

void HostDisplay::setCursorShape(CursorShape shape) {
  shape_ = shape;
  model_.setCursorLook(lookFor(shape, shapeAtStart));
}

void HostDisplay::scrollUp(int top, int bottom, int lines, uint8_t fillAttribute) {
  // As in the BIOS scroll call, zero lines blanks the whole range of rows.
  if (lines == 0)
    model_.blank(top, bottom, fillAttribute);
  else
    model_.scrollUp(top, bottom, fillAttribute);
  frameIfDue();
}

void HostDisplay::storeCells(int row, int column, const Cell* cells, int count) {
  model_.store(row, column, cells, count);
  frameIfDue();
}

Cell HostDisplay::cellAt(int row, int column) { return model_.cell(row, column); }

void HostDisplay::bell() {
  if (!drawing()) return;
  // Keeps the bell from landing inside a frame that the display's thread is writing.
  std::lock_guard lock(mutex_);
  if (!finished_) terminal_->write("\a");
}

void HostDisplay::present() { presentModel(); }

void HostDisplay::terminalResized() {
  if (drawing()) ask(Request::resize);
}

void HostDisplay::stopProcess() {
  if (drawing())
    ask(Request::stop);
  else
    kill(getpid(), SIGSTOP);
}

void HostDisplay::continueProcess() {
  if (drawing()) ask(Request::resume);
}

bool HostDisplay::showsNote() {
  if (!drawing()) return false;
  std::lock_guard lock(mutex_);
  return !finished_ && presenter_.terminalTooSmall();
}

void HostDisplay::finish() {
  if (!drawing()) return;
  std::lock_guard lock(mutex_);
  if (finished_) return;
  model_.handOver(presenter_);
  writeFrame();
  // Set under the same lock as the last frame, so a waiting repaint finds it and leaves the
  // restored terminal alone.
  finished_ = true;
  terminal_->write(presenter_.end());
}

}  // namespace indenter::platform::host
