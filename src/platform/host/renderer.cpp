#include "platform/host/renderer.h"

#include <algorithm>
#include <string_view>

#include "platform/host/cp437.h"

namespace indenter::platform::host {

namespace {

constexpr Cell blankCell{' ', 7};
// Roughly what DECSTBM, a cursor move and the region reset around a scroll cost.
constexpr int scrollOverhead = 16;
// Equal cells shorter than this between two changed runs are rewritten, not skipped.
constexpr int gapWorthAMove = 4;

// CGA order (blue, green, red) to ANSI order (red, green, blue).
constexpr int ansiColour(int cga) { return ((cga & 1) << 2) | (cga & 2) | ((cga & 4) >> 2); }

bool defaultBlank(const Cell& cell) { return cell.attribute == 7 && blankGlyph(cell.character); }

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

}  // namespace

std::string sgrFor(uint8_t attribute) {
  if (attribute == 7) return "\x1b[0m";
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  appendNumber(sgr, ((foreground & 8) ? 90 : 30) + ansiColour(foreground & 7));
  sgr += ';';
  appendNumber(sgr, 40 + ansiColour(background));
  if (attribute & 0x80) sgr += ";5";
  sgr += 'm';
  return sgr;
}

Renderer::Renderer(bool linuxConsole)
    : linuxConsole_(linuxConsole),
      pool_(static_cast<std::size_t>(rows * columns), blankCell),
      shown_(static_cast<std::size_t>(rows * columns), blankCell) {
  for (int r = 0; r < rows; ++r) rowIndex_[static_cast<std::size_t>(r)] = static_cast<uint8_t>(r);
}

void Renderer::blank(int top, int bottom, uint8_t attribute) {
  top = std::max(top, 1);
  bottom = std::min(bottom, int{rows});
  for (int r = top; r <= bottom; ++r) blankRow(drawnRow(r), attribute);
  touched_ = changed_ = true;
}

void Renderer::recordScroll(int top, int bottom, int count) {
  int height = bottom - top + 1;
  if (!scrolls_.empty() && scrolls_.back().top == top && scrolls_.back().bottom == bottom) {
    scrolls_.back().count = std::min(scrolls_.back().count + count, height);
  } else if (scrolls_.size() < maxScrollRecords) {
    scrolls_.push_back({top, bottom, count});
  } else {
    // Too many regions to follow: the frame repaints what differs instead, which is
    // always right because the shown grid is only ever moved as the terminal is.
    scrolls_.clear();
  }
}

void Renderer::handOver(Renderer& presenter) {
  if (!changed_) return;
  presenter.pool_ = pool_;
  presenter.rowIndex_ = rowIndex_;
  presenter.cursorRow_ = cursorRow_;
  presenter.cursorColumn_ = cursorColumn_;
  presenter.look_ = look_;
  for (const ScrollRecord& scroll : scrolls_) presenter.recordScroll(scroll.top, scroll.bottom, scroll.count);
  scrolls_.clear();
  presenter.touched_ = presenter.touched_ || touched_;
  presenter.changed_ = true;
  changed_ = false;
}

Cell Renderer::cell(int row, int column) const {
  if (row < 1 || row > rows || column < 1 || column > columns) return blankCell;
  return drawnRow(row)[column - 1];
}

void Renderer::setCursor(int row, int column) {
  row = std::clamp(row, 1, int{rows});
  column = std::clamp(column, 1, int{columns});
  if (row == cursorRow_ && column == cursorColumn_) return;
  cursorRow_ = row;
  cursorColumn_ = column;
  touched_ = changed_ = true;
}

void Renderer::cursor(int& row, int& column) const {
  row = cursorRow_;
  column = cursorColumn_;
}

void Renderer::setCursorLook(CursorLook look) {
  if (look == look_) return;
  look_ = look;
  touched_ = changed_ = true;
}

void Renderer::setTerminalSize(int terminalRows, int terminalColumns) {
  // A terminal that cannot tell its size is taken to fit.
  if (terminalRows <= 0 || terminalColumns <= 0) {
    terminalRows = rows;
    terminalColumns = columns;
  }
  terminalRows_ = terminalRows;
  terminalColumns_ = terminalColumns;
  repaintAll_ = true;
  noteShown_ = false;
  attribute_ = -1;
  changed_ = true;
}

void Renderer::placeCursor(std::string& out, int row, int column) {
  if (row == atRow_ && column == atColumn_) return;
  out += "\x1b[";
  appendNumber(out, row);
  if (column != 1) {
    out += ';';
    appendNumber(out, column);
  }
  out += 'H';
  atRow_ = row;
  atColumn_ = column;
}

void Renderer::setAttribute(std::string& out, uint8_t attribute) {
  if (attribute_ == attribute) return;
  out += sgrFor(attribute);
  attribute_ = attribute;
}

void Renderer::setLook(std::string& out, CursorLook look) {
  if (look == shownLook_) return;
  switch (look) {
    case CursorLook::underline:
      out += linuxConsole_ ? "\x1b[?2c" : "\x1b[3 q";
      break;
    case CursorLook::block:
      out += linuxConsole_ ? "\x1b[?4c" : "\x1b[1 q";
      break;
    default:
      out += linuxConsole_ ? "\x1b[?0c" : "\x1b[0 q";
      break;
  }
  shownLook_ = look;
}

void Renderer::showCursor(std::string& out, bool visible) {
  if (visible == visible_) return;
  out += visible ? "\x1b[?25h" : "\x1b[?25l";
  visible_ = visible;
}

void Renderer::applyScrolls(std::string& out) {
  bool regionSet = false;
  for (const ScrollRecord& scroll : scrolls_) {
    // Without row 3 the terminal can move a region only when the hidden row is not inside it
    // (at its top it just takes the row below); otherwise what differs is painted.
    if (withoutRow3() && scroll.top < 3 && scroll.bottom >= 3) continue;
    const int top = terminalRow(scroll.top);
    const int bottom = terminalRow(scroll.bottom);
    if (top >= bottom) continue;
    // Line feeds only when they and what is left to paint cost less than a repaint.
    int stay = 0;
    int moved = 0;
    for (int r = scroll.top; r <= scroll.bottom; ++r) {
      const Cell* drawn = drawnRow(r);
      const Cell* now = shownRow(r);
      int source = r + scroll.count;
      const Cell* after = source <= scroll.bottom ? shownRow(source) : nullptr;
      for (int c = 0; c < columns; ++c) {
        stay += drawn[c] != now[c];
        moved += drawn[c] != (after ? after[c] : blankCell);
      }
    }
    if (moved + scroll.count + scrollOverhead >= stay) continue;

    // New rows take the current background on many terminals: make it the default one.
    setAttribute(out, 7);
    out += "\x1b[";
    appendNumber(out, top);
    out += ';';
    appendNumber(out, bottom);
    out += 'r';
    atRow_ = atColumn_ = 0;
    placeCursor(out, bottom, 1);
    out.append(static_cast<std::size_t>(scroll.count), '\n');
    regionSet = true;

    Cell* first = shownRow(scroll.top);
    Cell* last = shownRow(scroll.bottom + 1);
    std::size_t shift = static_cast<std::size_t>(scroll.count) * columns;
    std::copy(first + shift, last, first);
    std::fill(last - shift, last, blankCell);
  }
  scrolls_.clear();
  if (regionSet) {
    out += "\x1b[r";
    atRow_ = atColumn_ = 0;
  }
}

void Renderer::paintRow(std::string& out, int row) {
  const Cell* drawn = drawnRow(row);
  Cell* shown = shownRow(row);
  // From here on the row is default blanks: one erase to the end of the line does it.
  int blankFrom = columns;
  while (blankFrom > 0 && defaultBlank(drawn[blankFrom - 1])) --blankFrom;

  int c = 0;
  while (c < columns) {
    if (drawn[c] == shown[c]) {
      ++c;
      continue;
    }
    if (c >= blankFrom) {
      bool worthErasing = false;
      for (int k = c; k < columns; ++k) worthErasing |= !defaultBlank(shown[k]);
      if (worthErasing) {
        placeCursor(out, terminalRow(row), c + 1);
        setAttribute(out, 7);
        out += "\x1b[K";
      }
      std::copy(drawn + c, drawn + columns, shown + c);
      return;
    }
    int lastDiff = c;
    for (int k = c + 1; k < blankFrom && k - lastDiff <= gapWorthAMove; ++k)
      if (drawn[k] != shown[k]) lastDiff = k;
    placeCursor(out, terminalRow(row), c + 1);
    for (int k = c; k <= lastDiff; ++k) {
      setAttribute(out, drawn[k].attribute);
      out += cp437Glyphs[drawn[k].character];
      shown[k] = drawn[k];
    }
    // Autowrap is off: after the last column the cursor is not where counting says.
    atColumn_ = lastDiff + 2 <= columns ? lastDiff + 2 : 0;
    c = lastDiff + 1;
  }
}

void Renderer::forgetTerminal() {
  setTerminalSize(terminalRows_, terminalColumns_);
  started_ = false;  // autowrap is on again
  visible_ = true;
  shownLook_ = CursorLook::terminalDefault;
}

std::string Renderer::frame() {
  std::string out;
  if (!frameNeeded()) return out;
  changed_ = false;
  atRow_ = atColumn_ = 0;

  if (terminalTooSmall()) {
    // The screen is repainted whole once the terminal is large enough again.
    repaintAll_ = true;
    if (noteShown_) return out;
    noteShown_ = true;
    started_ = true;
    out += "\x1b[?2026h";
    setAttribute(out, 7);
    out += "\x1b[H\x1b[2J";
    std::string_view note = enlargeNote;
    out += note.substr(0, static_cast<std::size_t>(terminalColumns_));
    showCursor(out, false);
    out += "\x1b[?2026l";
    return out;
  }

  out += "\x1b[?2026h";

  if (!started_) {
    out += "\x1b[?7l";
    started_ = true;
  }
  if (repaintAll_) {
    // Only the rows of the screen are ours; the rest of a larger terminal is left alone.
    setAttribute(out, 7);
    for (int r = 1; r <= std::min(terminalRows_, int{rows}); ++r) {
      placeCursor(out, r, 1);
      out += "\x1b[2K";
    }
    std::fill(shown_.begin(), shown_.end(), blankCell);
    scrolls_.clear();
    repaintAll_ = false;
  } else {
    applyScrolls(out);
  }
  for (int r = 1; r <= rows; ++r)
    if (rowShown(r)) paintRow(out, r);

  if (look_ == CursorLook::hidden) {
    showCursor(out, false);
  } else {
    placeCursor(out, terminalRow(cursorRow_), cursorColumn_);
    setLook(out, look_);
    showCursor(out, true);
  }
  out += "\x1b[?2026l";
  return out;
}

void Renderer::endOnSmallTerminal(std::string& out) const {
  // The note hid the program's last screen: its last rows (the summary, the report) are
  // written below it as plain text, wrapping, so that they stay readable after the end.
  int last = cursorRow_ - (cursorColumn_ > 1 ? 0 : 1);
  auto text = [this](int row) {
    const Cell* drawn = drawnRow(row);
    int length = columns;
    while (length > 0 && blankGlyph(drawn[length - 1].character)) --length;
    std::string line;
    for (int c = 0; c < length; ++c) line += cp437Glyphs[drawn[c].character];
    return std::pair{line, length};
  };
  // One terminal row stays for the shell's prompt.
  int room = std::max(terminalRows_ - 2, 1);
  int first = last + 1;
  for (int used = 0; first > 1;) {
    int length = text(first - 1).second;
    int height = std::max(1, (length + terminalColumns_ - 1) / terminalColumns_);
    if (used + height > room) break;
    used += height;
    --first;
  }
  out += "\x1b[?7h";
  for (int row = first; row <= last; ++row) out += text(row).first + "\r\n";
}

std::string Renderer::end() {
  std::string out;
  if (!started_ || ended_) return out;
  ended_ = true;
  setAttribute(out, 7);
  atRow_ = atColumn_ = 0;
  if (noteShown_) {
    out += "\r\n";
    endOnSmallTerminal(out);
  } else {
    int row = terminalRow(cursorRow_) + (cursorColumn_ > 1 ? 1 : 0);
    if (row <= terminalRows_) {
      placeCursor(out, row, 1);
    } else {
      // Below the terminal's last row: a line feed scrolls the prompt into view.
      placeCursor(out, terminalRows_, 1);
      out += '\n';
    }
  }
  out += "\x1b[?7h";
  setLook(out, CursorLook::terminalDefault);
  showCursor(out, true);
  return out;
}

}  // namespace indenter::platform::host
