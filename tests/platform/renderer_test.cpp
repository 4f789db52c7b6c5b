/*
 * Draws into the renderer's model of 25 rows by 80 columns, feeds the bytes it produces to an
 * emulated terminal and compares what that terminal shows with the model, cell by cell. Since a
 * frame holds just the changes since the one before, each frame must reach the same emulator in
 * order, and a resize must be told to both sides. Long random runs mix stores, scrolls, blanks,
 * cursor moves and resizes, with fixed seeds so that a failing step can be repeated. Other tests
 * need no emulator: they check the model against a plain grid, or the bytes of one renderer
 * against those of another.
 */
#include "platform/host/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/host_display.h"
#include "support/vterm_model.h"

namespace indenter::platform::host {
namespace {

using testing::VtermModel;

// Returns the last code point of the text and counts them all, so a count of 1 means the result
// stands for the whole text. The input must be well-formed UTF-8; empty text gives 0 and a count
// of 0.
uint32_t decodeSingle(std::string_view utf8, int& codePoints) {
  uint32_t cp = 0;
  codePoints = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask strips the length marks from the lead byte. For é, 0xC3 0xA9, the length is 2 and
    // the mask 0xFF >> 3 = 0x1F, which leaves 3; the next byte adds its six low bits: (3 << 6) |
    // 0x29 = 0xE9.
    cp = length == 1 ? b : b & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(length);
    ++codePoints;
  }
  return cp;
}

uint32_t glyph(uint8_t byte) {
  int count = 0;
  return decodeSingle(cp437Glyphs[byte], count);
}

// The colour index a PC colour number takes in the terminal's palette.
int paletteIndex(int pc) { return (pc & 8) + (((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2)); }

// Every cell of the terminal against the renderer's model; a terminal of 24 rows shows the
// model without its row 3.
void expectShowsModel(const Renderer& renderer, const VtermModel& vt, int terminalRows = 25) {
  for (int r = 1; r <= Renderer::rows; ++r) {
    if (terminalRows == 24 && r == 3) continue;
    // With row 3 left out the rows below move up by one: model row 4 is on terminal row 3, and row
    // 25 on row 24.
    const int t = terminalRows == 24 && r > 3 ? r - 1 : r;
    for (int c = 1; c <= Renderer::columns; ++c) {
      Cell want = renderer.cell(r, c);
      VTermScreenCell got = vt.cell(t, c);
      // The first wrong cell ends this helper, which saves up to 2000 failure messages. It does
      // not end the calling test, so the random loops wrap the call in ASSERT_NO_FATAL_FAILURE to
      // stop at that step.
      ASSERT_EQ(vt.character(t, c), glyph(want.character)) << "row " << r << " column " << c;
      // Attribute 7 leaves the colours to the terminal's own defaults and is not sent as palette
      // colour 7 on 0.
      if (want.attribute == 7) {
        ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&got.fg)) << "row " << r << " column " << c;
        ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&got.bg)) << "row " << r << " column " << c;
      } else {
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&got.fg));
        // The PC has blue in bit 0 and red in bit 2, the terminal's palette the other way round.
        // Yellow, 14 = 8 + 4 + 2, becomes 8 + 2 + 1 = 11; the intensity bit stays in place.
        ASSERT_EQ(got.fg.indexed.idx, paletteIndex(want.attribute & 0x0F)) << "row " << r << " column " << c;
        // The background has three bits, as the top bit of the attribute is the blink: 0xF4 is
        // background 7, blinking.
        ASSERT_EQ(got.bg.indexed.idx, paletteIndex((want.attribute >> 4) & 7)) << "row " << r << " column " << c;
        ASSERT_EQ(got.attrs.blink != 0, (want.attribute & 0x80) != 0);
      }
    }
  }
}

// Each char becomes one cell, so the text is taken as code page 437 bytes and not as UTF-8. Text
// may reach past column 80; the random tests do this on purpose and rely on store to cut it.
void storeText(Renderer& renderer, int row, int column, std::string_view text, uint8_t attribute = 7) {
  std::vector<Cell> cells;
  for (char ch : text) cells.push_back({static_cast<uint8_t>(ch), attribute});
  renderer.store(row, column, cells.data(), static_cast<int>(cells.size()));
}

class RendererTest : public ::testing::Test {
 protected:
  // Sends a frame to the terminal; returns its size in bytes.
  std::size_t frame() {
    // Every frame taken has to be fed. A frame that was dropped would leave the terminal behind
    // what the renderer believes it shows, and later frames would not repair it.
    std::string bytes = renderer.frame();
    vt.feed(bytes);
    return bytes.size();
  }

  Renderer renderer;
  VtermModel vt;
};

TEST_F(RendererTest, EveryByteShowsItsCodePage437Glyph) {
  // The table itself: one code point per entry.
  for (int b = 0; b < 256; ++b) {
    int count = 0;
    decodeSingle(cp437Glyphs[static_cast<std::size_t>(b)], count);
    // A table entry with two code points would go unnoticed in glyph(), which throws the count
    // away.
    EXPECT_EQ(count, 1) << "byte " << b;
  }
  // The expected characters are written out by hand. expectShowsModel looks them up in the same
  // table as the test data, so it could not find a wrong entry there.
  struct Case {
    uint8_t byte;
    uint32_t shown;
  } cases[] = {{0x00, U' '}, {0x01, U'☺'}, {0x10, U'►'}, {0x11, U'◄'}, {0x1A, U'→'}, {0x1B, U'←'},
               {0x08, U'◘'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0xB3, U'│'}, {0xDB, U'█'}, {0xE1, U'ß'},
               {0xFE, U'■'}, {0xFF, U' '}, {'A', U'A'},  {'~', U'~'}};
  int column = 1;
  for (const Case& c : cases) {
    Cell cell{c.byte, 7};
    renderer.store(1, column++, &cell, 1);
  }
  for (int b = 0; b < 256; ++b) {
    Cell cell{static_cast<uint8_t>(b), 7};
    // Lays the 256 bytes out in four rows of 64, rows 2 to 5: byte 65 goes to row 2 + 1 = 3,
    // column 1 + 1 = 2.
    renderer.store(2 + b / 64, 1 + b % 64, &cell, 1);
  }
  frame();
  column = 1;
  for (const Case& c : cases) EXPECT_EQ(vt.character(1, column++), c.shown) << "byte " << int{c.byte};
  expectShowsModel(renderer, vt);
}

TEST_F(RendererTest, AttributesBecomeColoursWithTheCgaOrderSwapped) {
  // Palette numbers are spelled out here instead of being computed by paletteIndex, so a mistake
  // in that helper shows up. 0x4F is white on red: 15 keeps its value, and PC red 4 becomes
  // palette 1.
  struct Case {
    uint8_t attribute;
    int foreground;  // palette index, -1 the default
    int background;
    bool blink;
  } cases[] = {
      {0x07, -1, -1, false}, {0x1E, 11, 4, false}, {0x4F, 15, 1, false}, {0x70, 0, 7, false},
      {0x87, 7, 0, true},    {0x0C, 9, 0, false},  {0x21, 4, 2, false},  {0xF4, 1, 7, true},
  };
  int column = 1;
  for (const Case& c : cases) storeText(renderer, 5, column++, "X", c.attribute);
  frame();
  column = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.attribute});
    VTermScreenCell got = vt.cell(5, column++);
    if (c.foreground < 0) {
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&got.fg));
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&got.bg));
    } else {
      ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&got.fg));
      EXPECT_EQ(got.fg.indexed.idx, c.foreground);
      EXPECT_EQ(got.bg.indexed.idx, c.background);
    }
    EXPECT_EQ(got.attrs.blink != 0, c.blink);
  }
}

TEST_F(RendererTest, ScrollOfTheWindowKeepsTheRowsAboveAndSendsLineFeeds) {
  storeText(renderer, 1, 1, "TITLE");
  storeText(renderer, 2, 1, "version");
  for (int r = 4; r <= 25; ++r) storeText(renderer, r, 1, "line " + std::to_string(r));
  frame();

  // Row 4 drops out and row 25 becomes blank. The store that follows fills it before the frame, so
  // both changes go out together.
  renderer.scrollUp(4, 25, 7);
  storeText(renderer, 25, 1, "new bottom");
  std::size_t sent = frame();
  expectShowsModel(renderer, vt);
  EXPECT_EQ(vt.row(1), "TITLE");
  EXPECT_EQ(vt.row(4), "line 5");
  EXPECT_EQ(vt.row(25), "new bottom");
  // A line feed and one row, not a repaint of the window.
  EXPECT_LT(sent, 80u);
}

TEST_F(RendererTest, ManyScrollsBetweenFramesGiveTheRightScreen) {
  storeText(renderer, 1, 1, "TITLE", 0x1F);
  frame();
  // The window from row 4 to 25 is 22 rows high. The counts lie well below that, one short of it,
  // exactly on it and beyond it, where nothing of the previous frame is left in the window.
  for (int n : {3, 21, 22, 40}) {
    SCOPED_TRACE(n);
    for (int i = 0; i < n; ++i) {
      renderer.scrollUp(4, 25, 7);
      // Alternating attributes make a row that ends up one line off show in its colours as well as
      // in its text.
      storeText(renderer, 25, 1, "echoed line " + std::to_string(i), static_cast<uint8_t>(i % 2 ? 7 : 0x1E));
    }
    frame();
    expectShowsModel(renderer, vt);
    EXPECT_EQ(vt.row(1), "TITLE");
  }
}

TEST_F(RendererTest, RandomOperationsAlwaysEndInTheModel) {
  std::mt19937 random(7);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int step = 0; step < 400; ++step) {
    switch (pick(0, 4)) {
      case 0: {
        // Lengths up to 90 from columns up to 80 often run over the right edge, and the character
        // can be any byte, control codes included.
        std::string text(static_cast<std::size_t>(pick(1, 90)), static_cast<char>(pick(0, 255)));
        storeText(renderer, pick(1, 25), pick(1, 80), text, static_cast<uint8_t>(pick(0, 3) == 0 ? pick(0, 255) : 7));
        break;
      }
      case 1:
      case 2: {
        // Half of the scrolls start at the text window's top row, the usual case; the others start
        // anywhere. The bottom is drawn from top upwards, so a region is at least one row high.
        int top = pick(0, 1) ? 4 : pick(1, 25);
        renderer.scrollUp(top, pick(0, 1) ? 25 : pick(top, 25), static_cast<uint8_t>(pick(0, 1) ? 7 : 0x17));
        break;
      }
      case 3: {
        int top = pick(1, 25);
        renderer.blank(top, pick(top, 25), 7);
        break;
      }
      default:
        renderer.setCursor(pick(1, 25), pick(1, 80));
    }
    // About one step in ten sends a frame, so scrolls, blanks and stores pile up and must be
    // worked out together from their combined effect.
    if (pick(0, 9) == 0) {
      frame();
      ASSERT_NO_FATAL_FAILURE(expectShowsModel(renderer, vt)) << "step " << step;
    }
  }
}

// A model drawn on one side and handed over a frame at a time sends exactly what one
// renderer that is drawn and framed itself sends, scrolls and cursor included.
// The model's scrolls and blanks, which move row indices and copy a kept blank row, leave
// the cells that a plain grid moved cell by cell holds, whatever fill attributes alternate.
TEST(RendererModel, ScrollsAndBlanksMoveTheCellsAsAPlainGridDoes) {
  Renderer renderer;
  // The whole screen is compared from the first step on, so a default Cell has to equal the cells
  // of a new renderer.
  std::vector<Cell> grid(Renderer::rows * Renderer::columns);
  // Rows and columns count from 1, as in the renderer: row 4, column 1 is index 3 * 80 + 0 = 240.
  auto at = [&](int row, int column) -> Cell& { return grid[static_cast<std::size_t>((row - 1) * 80 + column - 1)]; };
  std::mt19937 random(11);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // Several fill attributes, so that a blank row kept for one of them and used again for another
  // would show.
  const uint8_t fills[] = {7, 0x17, 0x70};
  for (int step = 0; step < 600; ++step) {
    int top = pick(0, 1) ? 4 : pick(1, 25);
    int bottom = pick(0, 1) ? 25 : pick(top, 25);
    uint8_t fill = fills[pick(0, 2)];
    switch (pick(0, 3)) {
      case 0:
      case 1:
        renderer.scrollUp(top, bottom, fill);
        // Goes from the top down, so each row is read before it is overwritten. With top equal to
        // bottom nothing is copied and the scroll just blanks that row.
        for (int r = top; r < bottom; ++r)
          for (int c = 1; c <= 80; ++c) at(r, c) = at(r + 1, c);
        for (int c = 1; c <= 80; ++c) at(bottom, c) = {' ', fill};
        break;
      case 2:
        renderer.blank(top, bottom, fill);
        for (int r = top; r <= bottom; ++r)
          for (int c = 1; c <= 80; ++c) at(r, c) = {' ', fill};
        break;
      default: {
        int column = pick(1, 80);
        // The length is limited so that the text ends at column 80 at the latest: from column 75
        // at most 81 - 75 = 6 characters. The plain grid does not cut, and longer text would run
        // into its next row.
        std::string text(static_cast<std::size_t>(pick(1, 81 - column)), static_cast<char>(pick(33, 126)));
        storeText(renderer, top, column, text, fill);
        for (std::size_t i = 0; i < text.size(); ++i)
          at(top, column + static_cast<int>(i)) = {static_cast<uint8_t>(text[i]), fill};
      }
    }
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        ASSERT_EQ(renderer.cell(r, c), at(r, c)) << "step " << step << " at " << r << "," << c;
  }
}

TEST(RendererHandOver, AHandedOverModelSendsTheBytesOfTheModelItself) {
  Renderer model;
  // Receives no drawing calls. What it knows of the screen comes through handOver, while its own
  // record of what the terminal shows has to carry over from frame to frame.
  Renderer presenter;
  Renderer alone;
  std::mt19937 random(11);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int step = 0; step < 600; ++step) {
    int kind = pick(0, 5);
    for (Renderer* r : {&model, &alone}) {
      // Seeded with the step for each renderer anew, so both draw the same numbers. From the
      // shared generator the second one would get the next numbers and a different operation.
      std::mt19937 same(static_cast<uint32_t>(step));
      auto choose = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(same); };
      switch (kind) {
        case 0:
          storeText(*r, choose(1, 25), choose(1, 80),
                    std::string(static_cast<std::size_t>(choose(1, 90)), 'a' + step % 26),
                    static_cast<uint8_t>(choose(0, 3) == 0 ? 0x1E : 7));
          break;
        case 1:
        case 2:
          r->scrollUp(4, 25, 7);  // the text window, most of the time
          break;
        case 3: {
          int top = choose(1, 25);
          r->scrollUp(top, choose(top, 25), 0x17);
          break;
        }
        case 4:
          r->setCursorLook(choose(0, 1) ? CursorLook::underline : CursorLook::hidden);
          break;
        default:
          r->setCursor(choose(1, 25), choose(1, 80));
      }
    }
    // Several steps usually lie between two hand-overs, so scrolls have to be passed on together
    // with the cells they moved.
    if (pick(0, 7) == 0) {
      model.handOver(presenter);
      // Comparing bytes is stricter than comparing screens: a repaint in place of a scroll would
      // look right but fail here.
      ASSERT_EQ(presenter.frame(), alone.frame()) << "step " << step;
    }
  }
  // The last steps may not have been framed yet. This hand-over brings the presenter up to date
  // before the two endings are compared.
  model.handOver(presenter);
  EXPECT_EQ(presenter.frame(), alone.frame());
  EXPECT_EQ(presenter.end(), alone.end());
}

TEST_F(RendererTest, CursorVisibilityAndShapeFollowTheLook) {
  struct Case {
    CursorLook look;
    bool visible;
    int shape;
  } cases[] = {
      {CursorLook::hidden, false, -1},
      {CursorLook::underline, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
      {CursorLook::block, true, VTERM_PROP_CURSORSHAPE_BLOCK},
      {CursorLook::hidden, false, -1},
      {CursorLook::underline, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
  };
  int row = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.look));
    renderer.setCursorLook(c.look);
    // Moves on every round, rows 4 to 8, so a cursor left where the previous frame put it would be
    // noticed.
    renderer.setCursor(++row, 7);
    frame();
    EXPECT_EQ(vt.cursorVisible(), c.visible);
    if (c.visible) {
      EXPECT_EQ(vt.cursorShape(), c.shape);
      EXPECT_EQ(vt.cursorRow(), row);
      EXPECT_EQ(vt.cursorColumn(), 7);
    }
  }
  // Hides the cursor once more so that end() has something to restore; the last case left it
  // visible.
  renderer.setCursorLook(CursorLook::hidden);
  frame();
  vt.feed(renderer.end());
  EXPECT_TRUE(vt.cursorVisible());
}

TEST_F(RendererTest, NothingIsSentUntilTheScreenIsTouched) {
  // Learning the terminal's size does not count as touching the screen, so a run without output
  // leaves the terminal as it was.
  renderer.setTerminalSize(30, 100);
  EXPECT_EQ(renderer.frame(), "");
  EXPECT_EQ(renderer.end(), "");
  storeText(renderer, 1, 1, "x");
  EXPECT_NE(renderer.frame(), "");
  EXPECT_EQ(renderer.frame(), "");  // nothing changed since
}

TEST_F(RendererTest, EndPutsTheCursorOnTheRowAfterTheLastOutput) {
  struct Case {
    int row, column;
    int promptRow;
    const char* firstRow;  // what row 1 shows afterwards
  } cases[] = {
      {10, 1, 10, "row 1"},
      {10, 5, 11, "row 1"},
      {25, 1, 25, "row 1"},
      {25, 3, 25, "row 2"},  // the terminal scrolls to make room for the prompt
  };
  for (const Case& c : cases) {
    // Row and column in one number: 1005 is row 10, column 5.
    SCOPED_TRACE(c.row * 100 + c.column);
    Renderer r;
    VtermModel term;
    for (int row = 1; row <= 25; ++row) storeText(r, row, 1, "row " + std::to_string(row));
    r.setCursorLook(CursorLook::hidden);
    r.setCursor(c.row, c.column);
    term.feed(r.frame());
    term.feed(r.end());
    EXPECT_EQ(term.cursorRow(), c.promptRow);
    EXPECT_EQ(term.cursorColumn(), 1);
    EXPECT_TRUE(term.cursorVisible());
    EXPECT_EQ(term.row(1), c.firstRow);
  }
}

TEST_F(RendererTest, SmallTerminalShowsTheNoteAndRepaintsWhenLargeEnough) {
  storeText(renderer, 1, 1, "TITLE");
  storeText(renderer, 12, 3, "middle", 0x4E);
  frame();
  // The emulator and the renderer each have to be told the new size, as neither learns it from the
  // other.
  vt.resize(20, 60);
  renderer.setTerminalSize(20, 60);
  frame();
  EXPECT_EQ(vt.row(1, 60), Renderer::enlargeNote);
  EXPECT_FALSE(vt.cursorVisible());
  // Output goes on in the model while the note shows.
  renderer.scrollUp(4, 25, 7);
  storeText(renderer, 25, 1, "later");
  // The model takes the changes in, but nothing is sent over the note until the size is sufficient
  // again.
  EXPECT_EQ(renderer.frame(), "");

  vt.resize(25, 80);
  renderer.setTerminalSize(25, 80);
  frame();
  expectShowsModel(renderer, vt);
  // "middle" was stored in row 12, column 3. The scroll under the note moved it to row 11, so the
  // repaint shows the current model and not the screen from before the resize.
  EXPECT_EQ(vt.row(11), "  middle");
}

// A run that ends under the note leaves its last rows readable below it.
TEST(RendererEnd, SmallTerminalGetsTheLastRowsBelowTheNote) {
  // The note takes the first row and the cursor's row the last, so 10 rows leave 8 for text: model
  // rows 16 to 23, from terminal row 2 on. The second case has rows enough and is too small by its
  // width alone.
  struct Case {
    int rows, columns;
    std::vector<std::string> below;  // the terminal's rows 2 on
  } cases[] = {
      {10, 80, {"line 16", "line 17", "line 18", "line 19", "line 20"}},
      {30, 40, {"TITLE", "", "", "line 4", "line 5"}},  // all 24 rows fit below the note
      {6, 40, {"line 20", "line 21", "line 22", "in.txt converted to out.txt"}},
  };
  for (const Case& c : cases) {
    Renderer renderer;
    VtermModel vt(c.rows, c.columns);
    storeText(renderer, 1, 1, "TITLE");
    for (int r = 4; r <= 22; ++r) storeText(renderer, r, 1, "line " + std::to_string(r));
    storeText(renderer, 23, 1, "in.txt converted to out.txt");
    renderer.setCursor(24, 1);
    renderer.setTerminalSize(c.rows, c.columns);
    vt.feed(renderer.frame());
    vt.feed(renderer.end());
    // The note is cut to the terminal's width, so the expected text is cut in the same way.
    EXPECT_EQ(vt.row(1, c.columns), std::string(Renderer::enlargeNote).substr(0, c.columns)) << c.rows;
    for (std::size_t i = 0; i < c.below.size(); ++i)
      EXPECT_EQ(vt.row(static_cast<int>(i) + 2, c.columns), c.below[i]) << c.rows << " row " << i + 2;
    EXPECT_EQ(vt.cursorColumn(), 1) << c.rows;
  }
}

TEST_F(RendererTest, LargerTerminalShowsTheScreenTopLeft) {
  VtermModel big(40, 120);
  renderer.setTerminalSize(40, 120);
  storeText(renderer, 25, 75, "ABCDEF");  // cut at column 80
  big.feed(renderer.frame());
  // Columns 75 to 80 hold the six letters, with 74 spaces before them and nothing in the 40
  // columns to the right.
  EXPECT_EQ(big.row(25, 120), std::string(74, ' ') + "ABCDEF");
  renderer.scrollUp(1, 25, 7);
  big.feed(renderer.frame());
  EXPECT_EQ(big.row(24, 120), std::string(74, ' ') + "ABCDEF");
  // The scroll stays within the 25 rows of the screen: the text moves up to row 24 and a blank row
  // takes its place, although the terminal goes on below.
  EXPECT_EQ(big.row(25, 120), "");
}

// A terminal of 24 rows shows rows 1 and 2, then rows 4 to 25; the cursor, the scroll of
// the window and the prompt's row at the end map the same way.
TEST(RendererWithoutRow3, TwentyFourRowsShowTheScreenWithoutTheHeadsBlankRow) {
  Renderer renderer;
  VtermModel vt(24, 80);
  renderer.setTerminalSize(24, 80);
  storeText(renderer, 1, 1, "TITLE");
  storeText(renderer, 2, 1, "version");
  // The text in the hidden row would give itself away if it reached the terminal.
  storeText(renderer, 3, 1, "never shown");
  for (int r = 4; r <= 25; ++r) storeText(renderer, r, 1, "line " + std::to_string(r));
  renderer.setCursorLook(CursorLook::underline);
  renderer.setCursor(25, 9);
  vt.feed(renderer.frame());
  expectShowsModel(renderer, vt, 24);
  EXPECT_EQ(vt.row(3), "line 4");
  EXPECT_EQ(vt.row(24), "line 25");
  // Row and column in one number: model row 25 is terminal row 24, and column 9 makes it 2409.
  // After the scroll below, row 4, column 2 gives 302 in the same way.
  EXPECT_EQ(vt.cursorRow() * 100 + vt.cursorColumn(), 2409);

  renderer.scrollUp(4, 25, 7);
  storeText(renderer, 25, 1, "new bottom");
  renderer.setCursor(4, 2);
  std::string sent = renderer.frame();
  vt.feed(sent);
  expectShowsModel(renderer, vt, 24);
  EXPECT_EQ(vt.row(2), "version");
  EXPECT_EQ(vt.row(3), "line 5");
  EXPECT_LT(sent.size(), 80u) << "a line feed in the terminal's rows 3 to 24";
  EXPECT_EQ(vt.cursorRow() * 100 + vt.cursorColumn(), 302);

  // The prompt's rule applied to the terminal's rows. Row 25 in column 1 stays on its own row, 24;
  // row 24 in column 5 is terminal row 23 and moves on to 24; row 10 in column 1 is row 9.
  for (auto [row, column, promptRow] : {std::tuple{25, 1, 24}, {24, 5, 24}, {10, 1, 9}}) {
    Renderer ending;
    VtermModel term(24, 80);
    ending.setTerminalSize(24, 80);
    storeText(ending, 1, 1, "TITLE");
    ending.setCursor(row, column);
    term.feed(ending.frame());
    term.feed(ending.end());
    EXPECT_EQ(term.cursorRow(), promptRow) << row << "," << column;
    EXPECT_EQ(term.cursorColumn(), 1);
  }
}

// Scrolls of any region, the hidden row inside, at the top or outside, cells, blanks and
// resizes between 24 and 25 rows: the terminal always ends showing the model.
TEST(RendererWithoutRow3, RandomOperationsAndResizesAlwaysEndInTheModel) {
  Renderer renderer;
  int rows = 24;
  VtermModel vt(rows, 80);
  renderer.setTerminalSize(rows, 80);
  std::mt19937 random(3);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int step = 0; step < 600; ++step) {
    switch (pick(0, 6)) {
      case 0:
      case 1: {
        std::string text(static_cast<std::size_t>(pick(1, 90)), static_cast<char>(pick(33, 126)));
        storeText(renderer, pick(1, 25), pick(1, 80), text, static_cast<uint8_t>(pick(0, 3) == 0 ? 0x1E : 7));
        break;
      }
      case 2:
      case 3: {
        int top = pick(0, 1) ? 4 : pick(1, 25);
        renderer.scrollUp(top, pick(0, 1) ? 25 : pick(top, 25), 7);
        break;
      }
      case 4: {
        int top = pick(1, 25);
        renderer.blank(top, pick(top, 25), 7);
        break;
      }
      case 5:
        // A second draw keeps resizes rare, about one step in 42, so that each size lasts long
        // enough for scrolls and stores to build on it.
        if (pick(0, 5) == 0) {
          rows = rows == 24 ? 25 : 24;
          vt.resize(rows, 80);
          // No frame has to follow at once, so further operations may come between the resize and
          // the first frame at the new size.
          renderer.setTerminalSize(rows, 80);
        }
        break;
      default:
        renderer.setCursor(pick(1, 25), pick(1, 80));
    }
    if (pick(0, 6) == 0) {
      vt.feed(renderer.frame());
      ASSERT_NO_FATAL_FAILURE(expectShowsModel(renderer, vt, rows)) << "step " << step;
    }
  }
}

TEST(CursorLook, ShapesMapToLooks) {
  // The look is judged against the shape at the start: exactly that shape leaves the terminal's
  // own cursor in place, whatever it looks like.
  CursorShape atStart{6, 7};
  EXPECT_EQ(lookFor(hiddenCursor, atStart), CursorLook::hidden);
  EXPECT_EQ(lookFor(atStart, atStart), CursorLook::terminalDefault);
  // Two equal numbers give the underline, while {4, 7} and {0, 7} both give the block, so the
  // block does not need the full height.
  EXPECT_EQ(lookFor({7, 7}, atStart), CursorLook::underline);
  EXPECT_EQ(lookFor({4, 7}, atStart), CursorLook::block);
  EXPECT_EQ(lookFor({0, 7}, atStart), CursorLook::block);
}

}  // namespace
}  // namespace indenter::platform::host
