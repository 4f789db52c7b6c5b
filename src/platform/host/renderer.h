#pragma once

// The display as plain data: what the program has drawn and what the terminal shows, and
// the bytes that bring the terminal from one to the other. Nothing here writes to a
// terminal; the caller does.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace indenter::platform::host {

enum class CursorLook : uint8_t { hidden, terminalDefault, underline, block };

class Renderer {
 public:
  static constexpr int rows = 25;
  static constexpr int columns = 80;

  // The Linux console gets its own cursor-shape sequences.
  explicit Renderer(bool linuxConsole = false);

  // The model. Rows and columns count from 1; what falls outside the screen is dropped.
  // A store and a scroll are inline: every line echoed on the screen makes one of each.
  void store(int row, int column, const Cell* cells, int count);
  void blank(int top, int bottom, uint8_t attribute);
  // Moves rows top+1..bottom up by one and blanks the bottom row.
  void scrollUp(int top, int bottom, uint8_t fillAttribute);
  Cell cell(int row, int column) const;
  void setCursor(int row, int column);
  void cursor(int& row, int& column) const;
  void setCursorLook(CursorLook look);
  // Gives what this model has drawn (cells, cursor, look and the scrolls since the last
  // hand-over) to `presenter`, whose shown grid is what the terminal shows. The model and
  // the presenter may then be used on different threads.
  void handOver(Renderer& presenter);

  // The terminal changed size (0 for unknown): the next frame repaints all. A terminal of
  // exactly 24 rows shows the screen without its row 3, the head's blank row.
  void setTerminalSize(int terminalRows, int terminalColumns);
  // Someone else had the terminal (a stop and a continue): nothing it shows is known, and
  // its modes are its own again. The next frame repaints all.
  void forgetTerminal();
  bool terminalTooSmall() const { return terminalRows_ < rows - 1 || terminalColumns_ < columns; }

  // Whether a frame was ever sent since the start or the last forgetTerminal().
  bool frameStarted() const { return started_; }
  // Whether frame() has anything to send.
  bool frameNeeded() const { return touched_ && changed_ && !ended_; }
  // The bytes that make the terminal show the model; afterwards it is taken to show it.
  // Nothing until the model was first changed.
  std::string frame();
  // After the last frame: colours, autowrap and the cursor as found, the cursor on the
  // row after the program's last output. Empty when nothing was ever sent.
  std::string end();

  // The short note that a terminal too small for the screen shows instead.
  static constexpr const char* enlargeNote = "Please enlarge the terminal to 80 x 24.";

 private:
  struct ScrollRecord {
    int top;
    int bottom;
    int count;
  };
  static constexpr std::size_t maxScrollRecords = 16;

  Cell* drawnRow(int row) { return &pool_[static_cast<std::size_t>(rowIndex_[row - 1]) * columns]; }
  const Cell* drawnRow(int row) const { return &pool_[static_cast<std::size_t>(rowIndex_[row - 1]) * columns]; }
  Cell* shownRow(int row) { return &shown_[static_cast<std::size_t>(row - 1) * columns]; }
  // Where a screen row is on the terminal; row 3 is not shown on one of 24 rows and maps
  // to the row of its neighbour below.
  bool withoutRow3() const { return terminalRows_ == rows - 1; }
  bool rowShown(int row) const { return row != 3 || !withoutRow3(); }
  int terminalRow(int row) const { return row > 3 && withoutRow3() ? row - 1 : row; }

  void blankRow(Cell* row, uint8_t attribute);
  void recordScroll(int top, int bottom, int count);
  void applyScrolls(std::string& out);
  void endOnSmallTerminal(std::string& out) const;
  void paintRow(std::string& out, int row);
  void placeCursor(std::string& out, int row, int column);
  void setAttribute(std::string& out, uint8_t attribute);
  void setLook(std::string& out, CursorLook look);
  void showCursor(std::string& out, bool visible);

  bool linuxConsole_;
  // Row indirection: a scroll of the window rotates indices, not cells.
  std::array<uint8_t, rows> rowIndex_{};
  std::vector<Cell> pool_;
  std::vector<Cell> shown_;
  std::vector<ScrollRecord> scrolls_;
  std::array<Cell, columns> blankRow_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  CursorLook look_ = CursorLook::terminalDefault;

  int terminalRows_ = rows;
  int terminalColumns_ = columns;
  bool touched_ = false;
  bool changed_ = false;
  bool started_ = false;
  bool ended_ = false;
  bool repaintAll_ = true;
  bool noteShown_ = false;

  // What the terminal is known to be in; -1 / 0 for unknown.
  int attribute_ = -1;
  int atRow_ = 0;
  int atColumn_ = 0;
  bool visible_ = true;
  CursorLook shownLook_ = CursorLook::terminalDefault;
};

// The SGR sequence for a PC attribute: 7 is the terminal's own colours.
std::string sgrFor(uint8_t attribute);

inline void Renderer::store(int row, int column, const Cell* cells, int count) {
  if (row < 1 || row > rows || column > columns || count <= 0) return;
  if (column < 1) {
    cells += 1 - column;
    count -= 1 - column;
    column = 1;
  }
  count = std::min(count, columns - column + 1);
  if (count <= 0) return;
  // The library's copy: an inline one of this unknown length is a slow string move.
  std::copy(cells, cells + count, drawnRow(row) + column - 1);
  touched_ = changed_ = true;
}

inline void Renderer::blankRow(Cell* row, uint8_t attribute) {
  // Copied from a row kept blank: a fill builds its pattern on the stack and stalls on
  // reading it back.
  if (blankRow_[0].attribute != attribute) blankRow_.fill(Cell{' ', attribute});
  std::memcpy(row, blankRow_.data(), sizeof blankRow_);
}

inline void Renderer::scrollUp(int top, int bottom, uint8_t fillAttribute) {
  top = std::max(top, 1);
  bottom = std::min(bottom, int{rows});
  if (top >= bottom) {
    blank(top, bottom, fillAttribute);
    return;
  }
  // The rows' indices move up by one, the top row's cells becoming the blank bottom row.
  uint8_t* first = rowIndex_.data() + (top - 1);
  const uint8_t reused = *first;
  std::memmove(first, first + 1, static_cast<std::size_t>(bottom - top));
  rowIndex_[static_cast<std::size_t>(bottom - 1)] = reused;
  blankRow(drawnRow(bottom), fillAttribute);
  touched_ = changed_ = true;
  // The usual scroll is one more of the window's, counted in place up to the window's height.
  if (!scrolls_.empty() && scrolls_.back().top == top && scrolls_.back().bottom == bottom) {
    if (scrolls_.back().count <= bottom - top) ++scrolls_.back().count;
    return;
  }
  recordScroll(top, bottom, 1);
}

}  // namespace indenter::platform::host
