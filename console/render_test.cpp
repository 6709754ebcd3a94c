// The renderer's bytes, read back through libvterm: after every piece the emulated
// terminal must show what the picture says it shows, and after a whole frame what
// the model holds; each piece keeps to its byte budget.

#include "console/render.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vterm.h>

namespace console {

namespace {

// The renderer measures typed characters in the locale's reading, as under
// OpenConsole, which sets it from the environment: here a UTF-8 locale.
const bool kUtf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

// The strings of xterm's terminfo entry that the renderer writes.
TerminalCaps XtermCaps() {
  TerminalCaps caps;
  caps.utf8 = true;
  caps.cursorAddress = "\x1b[%i%p1%d;%p2%dH";
  caps.cursorRight = "\x1b[%p1%dC";
  caps.clearToLineEnd = "\x1b[K";
  caps.scrollUpBy = "\x1b[%p1%dS";
  caps.scrollUpOne = "\n";
  return caps;
}

// A blank emulated terminal of |cols| x |rows|, as after a clear.
struct Emulated {
  Emulated(int cols, int rows, bool utf8) {
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~Emulated() { vterm_free(vt); }
  void Feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
  // The text of row |row| (from 0) as the terminal shows it: each column's
  // characters, accents included, and nothing for a wide one's right half.
  std::u32string Row(int row) const {
    int rows, cols;
    vterm_get_size(vt, &rows, &cols);
    std::u32string text;
    for (int col = 0; col < cols; ++col) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;
      if (cell.chars[0] == 0) text.push_back(U' ');
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        text.push_back(static_cast<char32_t>(cell.chars[i]));
      }
    }
    return text;
  }
  VTermPos Cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &position);
    return position;
  }
  VTerm* vt;
  VTermScreen* screen;
};

// The model's row |row| (from 0) as an ASCII model is shown.
std::u32string ModelRow(const Screen& screen, int row) {
  std::string bytes = ScreenRow(screen, row + 1);
  return std::u32string(bytes.begin(), bytes.end());
}

// Checks that |term| shows the ASCII model |screen|, cursor included.
void ExpectShows(const Emulated& term, const Screen& screen) {
  for (int row = 0; row < screen.rows; ++row) {
    ASSERT_EQ(term.Row(row), ModelRow(screen, row)) << "row " << row;
  }
  EXPECT_EQ(term.Cursor().row, screen.row);
  EXPECT_EQ(term.Cursor().col, screen.col);
}

// Renders |screen| on |term| to the end of the frame, every piece within |budget|;
// returns the pieces.
std::vector<std::string> RenderFrame(const Screen& screen, TerminalPicture* picture,
                                     const TerminalCaps& caps, size_t budget, Emulated* term) {
  std::vector<std::string> pieces;
  bool newFrame = true;
  do {
    std::string piece = RenderPiece(screen, picture, caps, budget, newFrame);
    newFrame = false;
    if (piece.empty()) break;
    term->Feed(piece);
    pieces.push_back(piece);
  } while (picture->frameUnfinished && pieces.size() < 1000);
  return pieces;
}

// The renderer at work on a terminal of |cols| x |rows|: the terminal's strings,
// the emulated terminal, the model and the renderer's picture of the terminal.
struct Rig {
  Rig(int cols, int rows, const TerminalCaps& withCaps = XtermCaps())
      : caps(withCaps), term(cols, rows, withCaps.utf8) {
    ResetScreen(&screen, cols, rows);
  }
  std::vector<std::string> Frame(size_t budget = SIZE_MAX) {
    return RenderFrame(screen, &picture, caps, budget, &term);
  }
  // Every row of the model filled with |width| of |fill|, from its first column.
  void FillRows(int width, char fill) {
    for (int row = 1; row <= screen.rows; ++row) {
      GotoXY(&screen, 1, row);
      PutText(&screen, std::string(width, fill));
    }
  }
  TerminalCaps caps;
  Emulated term;
  Screen screen;
  TerminalPicture picture;
};

// A small generator, so that the edits below are the same on every run.
uint32_t NextRandom(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

TEST(RenderPiece, RowsFollowTheModelThroughEditsScrollsAndErasures) {
  // Frames of random edits: single cells, runs, rows cleared to their end (el),
  // the cursor moved, scrolls of one row and of several; with each way a terminal
  // may lack a string the renderer prefers.
  struct Case {
    const char* name;
    bool withCursorRight, withClearToEnd, withScrollBy, withScrollOne;
  };
  const Case cases[] = {
      {"all strings", true, true, true, true},
      {"no cuf, no el", false, false, true, true},
      {"ind only", true, true, false, true},
      {"no scroll", true, true, false, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TerminalCaps caps = XtermCaps();
    if (!test.withCursorRight) caps.cursorRight.clear();
    if (!test.withClearToEnd) caps.clearToLineEnd.clear();
    if (!test.withScrollBy) caps.scrollUpBy.clear();
    if (!test.withScrollOne) caps.scrollUpOne.clear();
    Rig rig(40, 12, caps);
    Screen* screen = &rig.screen;
    uint32_t seed = 7;
    for (int frame = 0; frame < 60; ++frame) {
      SCOPED_TRACE(frame);
      int edits = 1 + NextRandom(&seed) % 6;
      for (int i = 0; i < edits; ++i) {
        GotoXY(screen, 1 + NextRandom(&seed) % 40, 1 + NextRandom(&seed) % 12);
        switch (NextRandom(&seed) % 5) {
          case 0: PutChar(screen, static_cast<uint8_t>('a' + NextRandom(&seed) % 26)); break;
          case 1: PutText(screen, "run of text"); break;
          case 2: PutText(screen, std::string(NextRandom(&seed) % 30, ' ')); break;
          case 3: ScrollScreenUp(screen, 1 + NextRandom(&seed) % 4); break;
          case 4:
            GotoXY(screen, 1, 12);
            PutText(screen, "last line");
            PutLineEnd(screen);
            break;
        }
      }
      rig.Frame();
      ExpectShows(rig.term, *screen);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(RenderPiece, AScrollIsFollowedWithTheTerminalsOwnScroll) {
  Rig rig(80, 25);
  for (int row = 0; row < 25; ++row) {
    GotoXY(&rig.screen, 1, row + 1);
    PutText(&rig.screen, "row " + std::to_string(row) + std::string(70, '.'));
  }
  rig.Frame();
  PutLineEnd(&rig.screen);  // from the bottom row: the model scrolls a row up
  PutText(&rig.screen, "one more");
  std::vector<std::string> pieces = rig.Frame();
  ExpectShows(rig.term, rig.screen);
  ASSERT_EQ(pieces.size(), 1u);
  // The scroll, the new row and the cursor: far less than the screen's rows again.
  EXPECT_LT(pieces[0].size(), 60u) << pieces[0];
}

TEST(RenderPiece, TypedCharactersOfSeveralBytesAndPcGlyphs) {
  Rig rig(20, 3);
  Screen* screen = &rig.screen;
  // A typed line with é (2 bytes) and € (3 bytes) in it, and a PC box-drawing line.
  PutText(screen,
          "a\xC3\xA9\xE2\x82\xAC"
          "b");
  GotoXY(screen, 1, 2);
  PutText(screen, "\xB3\xC4\xC4\x01");  // no UTF-8 among them
  GotoXY(screen, 8, 1);                 // the model's cell after "b": the terminal's column 4
  rig.Frame();
  EXPECT_EQ(rig.term.Row(0), U"aé€b" + std::u32string(16, U' '));
  EXPECT_EQ(rig.term.Row(1), U"│──☺" + std::u32string(16, U' '));
  EXPECT_EQ(rig.term.Cursor().col, 4);
  // The typed text gives way to ASCII: the row is written whole, nothing left over.
  GotoXY(screen, 1, 1);
  PutText(screen, "xyz    ");
  rig.Frame();
  EXPECT_EQ(rig.term.Row(0), U"xyz" + std::u32string(17, U' '));
  EXPECT_EQ(rig.term.Row(1), U"│──☺" + std::u32string(16, U' '));
  // Where the terminal does not take UTF-8, bytes outside ASCII show as '?'.
  TerminalCaps ascii = XtermCaps();
  ascii.utf8 = false;
  Emulated plain(20, 3, false);
  TerminalPicture plainPicture;
  RenderFrame(*screen, &plainPicture, ascii, SIZE_MAX, &plain);
  EXPECT_EQ(plain.Row(1), U"????" + std::u32string(16, U' '));
}

TEST(RenderPiece, WideAndCombiningCharactersTakeTheColumnsTheTerminalGivesThem) {
  ASSERT_TRUE(kUtf8Locale) << "no C.UTF-8 locale";
  struct Case {
    std::string typed;
    std::u32string shown;  // the row's text
    int cursorCol;         // on the terminal, after the text
  } cases[] = {
      {"\xe6\xbc\xa2\xe5\xad\x97", U"漢字", 4},
      {"e\xcc\x81"
       "e\xcc\x81",
       U"e\u0301e\u0301", 2},
      // An accent first in the row has nothing to stand on: its bytes' glyphs.
      {"\xcc\x81"
       "ab",
       U"╠üab", 4},
      // No character in the locale: its bytes' glyphs.
      {"\xcd\xb8", U"═╕", 2},
  };
  for (bool lastCellScrolls : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(c.typed)
                                      << (lastCellScrolls ? ", am without xenl" : ""));
      TerminalCaps caps = XtermCaps();
      caps.lastCellScrolls = lastCellScrolls;
      Rig rig(10, 3, caps);
      PutText(&rig.screen, "top");
      rig.Frame();
      // Typed on the bottom row, where a row written past its columns scrolls.
      GotoXY(&rig.screen, 1, 3);
      PutText(&rig.screen, c.typed);
      rig.Frame();
      std::u32string row = c.shown;
      row.append(static_cast<size_t>(10 - c.cursorCol), U' ');
      EXPECT_EQ(rig.term.Row(2), row);
      EXPECT_EQ(rig.term.Cursor().row, 2);
      EXPECT_EQ(rig.term.Cursor().col, c.cursorCol);
      EXPECT_EQ(rig.term.Row(0), U"top" + std::u32string(7, U' '));
      // Erased again, as Backspace does: the row is blank, the cursor at its start.
      GotoXY(&rig.screen, 1, 3);
      PutCells(&rig.screen, 1, 3, std::string(c.typed.size(), ' '));
      rig.Frame();
      EXPECT_EQ(rig.term.Row(2), std::u32string(10, U' '));
      EXPECT_EQ(rig.term.Cursor().col, 0);
      EXPECT_EQ(rig.term.Row(0), U"top" + std::u32string(7, U' '));
    }
  }
}

TEST(RenderPiece, TheBottomRightCellIsLeftWhereWritingItScrolls) {
  // On a terminal with automatic margins and no newline glitch, writing the
  // window's bottom-right cell scrolls the screen a row up. libvterm does not scroll
  // there, so a mark put in that cell behind the renderer's back tells whether it
  // was written: by the cell's own byte, or by the blanks that end a row written
  // whole. In a window wider than the model, the model's last cell is no corner.
  for (bool lastCellScrolls : {false, true}) {
    for (bool typedText : {false, true}) {
      for (int windowCols : {10, 12}) {
        SCOPED_TRACE(testing::Message() << (lastCellScrolls ? "am without xenl" : "xenl")
                                        << (typedText ? ", typed text in the row" : "")
                                        << ", window of " << windowCols);
        TerminalCaps caps = XtermCaps();
        caps.lastCellScrolls = lastCellScrolls;
        Rig rig(10, 3, caps);
        Emulated window(windowCols, 3, true);
        window.Feed("\x1b[3;" + std::to_string(windowCols) + "HZ");
        rig.picture.windowCols = windowCols;
        PutText(&rig.screen, "top");
        GotoXY(&rig.screen, 1, 3);
        PutText(&rig.screen, typedText ? "\xC3\xA9"
                                         "abcdefg"
                                       : "abcdefgh");
        if (!typedText) {
          // The last cell, set directly: written through the model, it scrolls.
          rig.screen.cells.back() = 'X';
          ++rig.screen.changes;
        }
        GotoXY(&rig.screen, 1, 1);
        RenderFrame(rig.screen, &rig.picture, rig.caps, SIZE_MAX, &window);
        EXPECT_EQ(window.Row(0).substr(0, 4), U"top ");
        std::u32string bottom = window.Row(2);
        EXPECT_EQ(bottom.substr(0, 8), typedText ? U"éabcdefg" : U"abcdefgh");
        char32_t written = typedText ? U' ' : U'X';
        bool corner = windowCols == 10;
        EXPECT_EQ(bottom[9], corner && lastCellScrolls ? U'Z' : written);
        EXPECT_EQ(bottom.back(), corner ? bottom[9] : U'Z');
      }
    }
  }
}

TEST(RenderPiece, PiecesKeepToTheirBudgetNearestTheCursorFirst) {
  // A whole screen changed, behind terminals of several paces: every piece holds
  // its rows within the budget (one row at least), plus the cursor's move, which
  // here is at most "\x1b[25;80H".
  constexpr size_t kCursorMove = 8;
  for (size_t budget : {size_t{128}, size_t{300}, size_t{1000}}) {
    SCOPED_TRACE(budget);
    Rig rig(80, 25);
    rig.Frame();  // the first frame is whole
    for (int row = 1; row <= 25; ++row) {
      GotoXY(&rig.screen, 1, row);
      PutText(&rig.screen, std::string(79, static_cast<char>('A' + row % 26)));
    }
    GotoXY(&rig.screen, 1, 12);
    std::string first = RenderPiece(rig.screen, &rig.picture, rig.caps, budget, true);
    rig.term.Feed(first);
    EXPECT_LE(first.size(), budget + kCursorMove);
    // The cursor's row comes first, and only rows that are done are taken as shown.
    EXPECT_EQ(rig.term.Row(11), ModelRow(rig.screen, 11));
    EXPECT_TRUE(rig.picture.frameUnfinished);
    for (int row = 0; row < 25; ++row) {
      auto drawn = rig.picture.cells.begin() + row * 80;
      if (std::equal(drawn, drawn + 80, rig.screen.cells.begin() + row * 80)) {
        EXPECT_EQ(rig.term.Row(row), ModelRow(rig.screen, row)) << "row " << row;
      }
    }
    // The rest as a new frame from the cursor, as when the program waits for a key.
    std::vector<std::string> rest = rig.Frame(budget);
    for (const std::string& piece : rest) EXPECT_LE(piece.size(), budget + kCursorMove);
    EXPECT_GE(rest.size(), 80 * 24 / budget);
    ExpectShows(rig.term, rig.screen);
  }
}

TEST(RenderPiece, AFrameCutShortGoesOnWhereItStoppedAndAChangeFollows) {
  Rig rig(80, 25);
  rig.Frame();
  rig.FillRows(70, '#');
  GotoXY(&rig.screen, 1, 25);
  std::string piece = RenderPiece(rig.screen, &rig.picture, rig.caps, 200, true);
  rig.term.Feed(piece);
  ASSERT_TRUE(rig.picture.frameUnfinished);
  // The model changes while the frame is out in part: the frame goes on as begun
  // (the rows already sent are not sent again), and once it is done another frame
  // brings the change.
  PutText(&rig.screen, "changed");
  while (rig.picture.frameUnfinished) {
    piece = RenderPiece(rig.screen, &rig.picture, rig.caps, 200, false);
    ASSERT_FALSE(piece.empty());
    EXPECT_LE(piece.size(), 208u);
    rig.term.Feed(piece);
  }
  EXPECT_FALSE(PictureCurrent(rig.picture, rig.screen));
  rig.Frame(200);
  ExpectShows(rig.term, rig.screen);
  EXPECT_TRUE(PictureCurrent(rig.picture, rig.screen));
  EXPECT_EQ(RenderPiece(rig.screen, &rig.picture, rig.caps, 200, true), "");
}

TEST(RenderPiece, AStalePictureIsRenderedWholeWhateverTheBudget) {
  Rig rig(80, 25);
  rig.FillRows(60, '=');
  rig.term.Feed(RenderPiece(rig.screen, &rig.picture, rig.caps, 128, false));
  EXPECT_FALSE(rig.picture.frameUnfinished);
  ExpectShows(rig.term, rig.screen);
}

// Checks that |term|, a window smaller than the ASCII model |screen|, shows the
// model's cells from where |picture| says its view stands, the cursor inside.
void ExpectShowsView(const Emulated& term, const Screen& screen, const TerminalPicture& picture) {
  int left = picture.viewLeft, top = picture.viewTop;
  int cols = picture.windowCols, rows = picture.windowRows;
  ASSERT_GE(left, 0);
  ASSERT_GE(top, 0);
  ASSERT_LE(left + cols, screen.cols);
  ASSERT_LE(top + rows, screen.rows);
  for (int row = 0; row < rows; ++row) {
    ASSERT_EQ(term.Row(row), ModelRow(screen, top + row).substr(left, cols)) << "row " << row;
  }
  EXPECT_EQ(term.Cursor().row, screen.row - top);
  EXPECT_EQ(term.Cursor().col, screen.col - left);
}

TEST(RenderPiece, AWindowSmallerThanTheModelShowsThePartAroundTheCursor) {
  // Frames of random edits and cursor moves on an 80 x 25 model in a 30 x 8 window:
  // the window shows the cells of the model where its view stands, the view holds
  // the cursor and moves only when the cursor leaves it; grown to the model's size
  // the window shows the model whole.
  Rig rig(30, 8);
  ResetScreen(&rig.screen, 80, 25);
  rig.picture.windowCols = 30;
  rig.picture.windowRows = 8;
  Screen* screen = &rig.screen;
  uint32_t seed = 11;
  int moves = 0;
  for (int frame = 0; frame < 80; ++frame) {
    SCOPED_TRACE(frame);
    int left = rig.picture.viewLeft, top = rig.picture.viewTop;
    for (int i = 0, edits = 1 + NextRandom(&seed) % 4; i < edits; ++i) {
      GotoXY(screen, 1 + NextRandom(&seed) % 80, 1 + NextRandom(&seed) % 25);
      switch (NextRandom(&seed) % 4) {
        case 0: PutText(screen, "text " + std::to_string(frame)); break;
        case 1: PutText(screen, std::string(NextRandom(&seed) % 40, '#')); break;
        case 2: ScrollScreenUp(screen, 1 + NextRandom(&seed) % 3); break;
        case 3: break;  // the cursor moved only
      }
    }
    bool inside = screen->col >= left && screen->col < left + 30 && screen->row >= top &&
                  screen->row < top + 8;
    rig.Frame();
    ExpectShowsView(rig.term, *screen, rig.picture);
    if (HasFatalFailure()) return;
    bool moved = rig.picture.viewLeft != left || rig.picture.viewTop != top;
    EXPECT_EQ(moved, !inside);
    moves += moved;
  }
  EXPECT_GT(moves, 10);  // the frames took the view about the model
  // The window grows to the model's size: the whole comes back.
  Emulated whole(80, 25, true);
  rig.picture.windowCols = 80;
  rig.picture.windowRows = 25;
  rig.picture.unknown = true;
  RenderFrame(*screen, &rig.picture, rig.caps, SIZE_MAX, &whole);
  ExpectShows(whole, *screen);
}

TEST(RenderPiece, AScrollInAShorterWindowKeepsTheRowsItShows) {
  // The model scrolls with the cursor on its bottom row, which a window of fewer
  // rows shows at its own bottom: the terminal's scroll moves the rows shown.
  Rig rig(80, 10);
  ResetScreen(&rig.screen, 80, 25);
  rig.picture.windowCols = 80;
  rig.picture.windowRows = 10;
  for (int row = 0; row < 25; ++row) {
    GotoXY(&rig.screen, 1, row + 1);
    PutText(&rig.screen, "row " + std::to_string(row) + std::string(70, '.'));
  }
  rig.Frame();
  ExpectShowsView(rig.term, rig.screen, rig.picture);
  EXPECT_EQ(rig.picture.viewTop, 15);
  PutLineEnd(&rig.screen);
  PutText(&rig.screen, "one more");
  std::vector<std::string> pieces = rig.Frame();
  ExpectShowsView(rig.term, rig.screen, rig.picture);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_LT(pieces[0].size(), 60u) << pieces[0];
}

TEST(RenderLastScreen, RowsDownToTheLastTextThenTheCursor) {
  Rig rig(20, 6);
  rig.caps.clearScreen = "\x1b[H\x1b[2J";
  rig.caps.cursorNormal = "\x1b[?25h";
  PutText(&rig.screen, "first");
  GotoXY(&rig.screen, 3, 4);
  PutText(&rig.screen, "\xC4 end");
  GotoXY(&rig.screen, 1, 2);
  rig.term.Feed("left over on the terminal");
  rig.term.Feed(RenderLastScreen(rig.screen, rig.picture, rig.caps));
  EXPECT_EQ(rig.term.Row(0), U"first" + std::u32string(15, U' '));
  EXPECT_EQ(rig.term.Row(3), U"  ─ end" + std::u32string(13, U' '));
  EXPECT_EQ(rig.term.Row(4), std::u32string(20, U' '));
  EXPECT_EQ(rig.term.Cursor().row, 1);
  EXPECT_EQ(rig.term.Cursor().col, 0);
}

TEST(RenderLastScreen, AWindowSmallerThanTheModelKeepsThePartItShows) {
  Rig rig(10, 3);
  ResetScreen(&rig.screen, 20, 6);
  rig.picture.windowCols = 10;
  rig.picture.windowRows = 3;
  rig.caps.clearScreen = "\x1b[H\x1b[2J";
  GotoXY(&rig.screen, 1, 3);
  PutText(&rig.screen, "0123456789abcdefghij");  // to the right edge: the cursor wraps
  PutText(&rig.screen, "next");
  GotoXY(&rig.screen, 15, 3);
  rig.Frame();  // the view: columns 6 to 15, rows 1 to 3
  ASSERT_EQ(rig.picture.viewLeft, 5);
  rig.term.Feed("left over on the terminal");
  rig.term.Feed(RenderLastScreen(rig.screen, rig.picture, rig.caps));
  EXPECT_EQ(rig.term.Row(0), U"          ");
  EXPECT_EQ(rig.term.Row(2), U"56789abcde");
  EXPECT_EQ(rig.term.Cursor().row, 2);
  EXPECT_EQ(rig.term.Cursor().col, 9);
}

}  // namespace

}  // namespace console
