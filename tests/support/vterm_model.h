/*
 * Bytes given to feed() go through libvterm, which keeps the screen's cells and the cursor's
 * position for the accessors to ask for. The cursor's visibility and shape come the other way: a
 * callback stores them in the model as the bytes are taken in. Callers count rows and columns from
 * 1 and libvterm from 0, and the accessors convert between the two.
 */
#pragma once

// An in-process terminal emulator fed with what the program writes (the renderer's bytes,
// or a whole run's on a pseudo-terminal), so that tests see the cells and the cursor that
// a person would.

#include <vterm.h>

#include <string>
#include <string_view>

namespace indenter::testing {

class VtermModel {
 public:
  explicit VtermModel(int rows = 25, int columns = 80) : vterm_(vterm_new(rows, columns)) {
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    // Static because libvterm keeps the pointer, not a copy. All models can share it, since each
    // registers itself as the user value that the callback gets back.
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      auto* self = static_cast<VtermModel*>(user);
      if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
      if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape_ = value->number;
      // Accepts the property; on 0 libvterm would not store the new value.
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermModel() { vterm_free(vterm_); }
  // A copy would free the same terminal twice, and the callback would still point at the first
  // model.
  VtermModel(const VtermModel&) = delete;
  VtermModel& operator=(const VtermModel&) = delete;

  void feed(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
    bytesFed_ += bytes.size();
  }
  void resize(int rows, int columns) { vterm_set_size(vterm_, rows, columns); }

  // Row and column from 1.
  VTermScreenCell cell(int row, int column) const {
    // Starts zeroed, so a position outside the screen reads as an empty cell.
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return c;
  }
  uint32_t character(int row, int column) const {
    // Gives the cell's first code point only; row() also keeps the combining characters.
    uint32_t ch = cell(row, column).chars[0];
    return ch == 0 ? U' ' : ch;
  }
  // Row as UTF-8, every character of each cell, with trailing blanks removed.
  std::string row(int number, int columns = 80) const {
    std::string text;
    for (int c = 1; c <= columns; ++c) {
      VTermScreenCell at = cell(number, c);
      if (at.chars[0] == 0)
        text += ' ';
      else
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && at.chars[i] != 0; ++i) appendUtf8(text, at.chars[i]);
    }
    // On a blank row the search gives npos, and npos + 1 is 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  int cursorRow() const { return cursor().row + 1; }
  int cursorColumn() const { return cursor().col + 1; }
  bool cursorVisible() const { return cursorVisible_; }
  int cursorShape() const { return cursorShape_; }
  std::size_t bytesFed() const { return bytesFed_; }

  // The lead byte tells the length and each later byte carries six bits: U+2500 becomes E2 94 80.
  static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

 private:
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return pos;
  }

  VTerm* vterm_;
  VTermScreen* screen_;
  bool cursorVisible_ = true;
  int cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  std::size_t bytesFed_ = 0;
};

}  // namespace indenter::testing
