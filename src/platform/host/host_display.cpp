#include "platform/host/host_display.h"

#include <chrono>

#include "platform/host/terminal.h"

namespace indenter::platform::host {

namespace {

constexpr CursorShape shapeAtStart{6, 7};
constexpr auto frameInterval = std::chrono::milliseconds(16);

}  // namespace

CursorLook lookFor(CursorShape shape, CursorShape atStart) {
  if (shape.hidden()) return CursorLook::hidden;
  if (shape == atStart) return CursorLook::terminalDefault;
  // Two scan lines or fewer at the bottom are an underline; anything taller a block.
  bool underline = shape.start <= shape.end && shape.end - shape.start <= 2;
  return underline ? CursorLook::underline : CursorLook::block;
}

HostDisplay::HostDisplay(Terminal* terminal)
    : terminal_(terminal != nullptr && terminal->present() ? terminal : nullptr),
      renderer_(terminal_ != nullptr && terminal_->linuxConsole()) {
  if (!drawing()) return;
  int rows = 0;
  int columns = 0;
  terminal_->size(rows, columns);
  renderer_.setTerminalSize(rows, columns);
  timer_ = std::thread([this] { tick(); });
}

HostDisplay::~HostDisplay() {
  if (timer_.joinable()) {
    {
      std::lock_guard lock(timerMutex_);
      timerStop_ = true;
    }
    timerWake_.notify_one();
    timer_.join();
  }
}

void HostDisplay::tick() {
  std::unique_lock lock(timerMutex_);
  while (!timerStop_) {
    timerWake_.wait_for(lock, frameInterval, [this] { return timerStop_; });
    if (timerStop_) break;
    frameDue_.store(true, std::memory_order_relaxed);
    // Asleep until the frame is taken, so an idle program costs no wake-ups.
    timerWake_.wait(lock, [this] { return timerStop_ || !frameDue_.load(std::memory_order_relaxed); });
  }
}

void HostDisplay::writeFrame() {
  if (!drawing() || finished_) return;
  if (frameDue_.load(std::memory_order_relaxed)) {
    {
      std::lock_guard lock(timerMutex_);
      frameDue_.store(false, std::memory_order_relaxed);
    }
    timerWake_.notify_one();
  }
  std::string bytes = renderer_.frame();
  terminal_->write(bytes);
}

VideoState HostDisplay::videoState() {
  std::lock_guard lock(mutex_);
  return video_;
}

void HostDisplay::setVideoMode(uint8_t mode) {
  std::lock_guard lock(mutex_);
  // Setting a mode clears the screen and homes the cursor; only the colour text mode exists.
  video_.mode = mode;
  renderer_.blank(1, Renderer::rows, 7);
  renderer_.setCursor(1, 1);
  frameIfDue();
}

void HostDisplay::cursorPosition(int& row, int& column) {
  std::lock_guard lock(mutex_);
  renderer_.cursor(row, column);
}

void HostDisplay::setCursorPosition(int row, int column) {
  std::lock_guard lock(mutex_);
  renderer_.setCursor(row, column);
}

CursorShape HostDisplay::cursorShape() {
  std::lock_guard lock(mutex_);
  return shape_;
}

void HostDisplay::setCursorShape(CursorShape shape) {
  std::lock_guard lock(mutex_);
  shape_ = shape;
  renderer_.setCursorLook(lookFor(shape, shapeAtStart));
}

void HostDisplay::scrollUp(int top, int bottom, int lines, uint8_t fillAttribute) {
  std::lock_guard lock(mutex_);
  if (lines == 0)
    renderer_.blank(top, bottom, fillAttribute);
  else
    renderer_.scrollUp(top, bottom, fillAttribute);
  frameIfDue();
}

void HostDisplay::storeCells(int row, int column, const Cell* cells, int count) {
  std::lock_guard lock(mutex_);
  renderer_.store(row, column, cells, count);
  frameIfDue();
}

Cell HostDisplay::cellAt(int row, int column) {
  std::lock_guard lock(mutex_);
  return renderer_.cell(row, column);
}

void HostDisplay::bell() {
  std::lock_guard lock(mutex_);
  if (drawing() && !finished_) terminal_->write("\a");
}

void HostDisplay::present() {
  std::lock_guard lock(mutex_);
  writeFrame();
}

void HostDisplay::terminalResized() {
  std::lock_guard lock(mutex_);
  if (!drawing() || finished_) return;
  int rows = 0;
  int columns = 0;
  terminal_->size(rows, columns);
  renderer_.setTerminalSize(rows, columns);
  writeFrame();
}

void HostDisplay::suspend() {
  std::lock_guard lock(mutex_);
  if (!drawing() || finished_) return;
  writeFrame();
  if (renderer_.frameStarted()) terminal_->write(terminalReset(terminal_->linuxConsole()));
  renderer_.forgetTerminal();
}

void HostDisplay::finish() {
  std::lock_guard lock(mutex_);
  if (!drawing() || finished_) return;
  writeFrame();
  finished_ = true;
  terminal_->write(renderer_.end());
}

}  // namespace indenter::platform::host
