// Row encoding and scrolls: each row written as the changed cells, the cursor moved
// across unchanged ones where that is shorter, or the row whole where typed
// characters of several bytes make its columns differ from its cells (glyphs.h
// measures them).

#include "console/render.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <curses.h>
#include <term.h>
#undef tone  // a terminfo capability's macro, a common word to leave defined

#include "console/glyphs.h"

namespace console {

namespace {

// Appends the cursor's move to |row|, |col| (from 0) to |out|.
void AppendMove(const TerminalCaps& caps, int row, int col, std::string* out) {
  out->append(tiparm(caps.cursorAddress.c_str(), row, col));
}

// Appends to |out| what scrolls the terminal's screen up |count| of its |rows| rows;
// nothing where the terminal cannot. From the bottom row, where a scroll forward is
// defined on every terminal; the cursor is placed again before anything is written.
void AppendScroll(const TerminalCaps& caps, int rows, int count, std::string* out) {
  if (caps.scrollUpBy.empty() && caps.scrollUpOne.empty()) return;
  AppendMove(caps, rows - 1, 0, out);
  if (!caps.scrollUpBy.empty()) {
    out->append(tiparm(caps.scrollUpBy.c_str(), count));
  } else {
    for (int i = 0; i < count; ++i) out->append(caps.scrollUpOne);
  }
}

// Rows the model scrolled up since the last piece are scrolled on the terminal too,
// which takes a few bytes, and in |picture|, so that only what changed besides is
// written: the view's rows move up with the model's while the view stays in place.
// A screen or more of scrolling leaves no row to keep, and neither does a frame
// rendered whole, a view that moved, or one shorter than the window (the terminal
// scrolls the whole window).
void FollowScrolls(TerminalPicture* picture, const TerminalCaps& caps, const Screen& screen,
                   const View& view, bool keepRows, std::string* out) {
  uint64_t scrolled = screen.scrolls - picture->scrolls;
  picture->scrolls = screen.scrolls;
  int windowRows = picture->windowRows > 0 ? picture->windowRows : screen.rows;
  if (!keepRows || view.rows < windowRows || scrolled == 0 ||
      scrolled >= static_cast<uint64_t>(view.rows)) {
    return;
  }
  size_t before = out->size();
  int count = static_cast<int>(scrolled);
  AppendScroll(caps, view.rows, count, out);
  if (out->size() == before) return;  // the rows are written again instead
  size_t shift = static_cast<size_t>(count) * view.cols;
  std::memmove(picture->cells.data(), picture->cells.data() + shift, picture->cells.size() - shift);
  std::fill(picture->cells.end() - static_cast<ptrdiff_t>(shift), picture->cells.end(), ' ');
}

// A row that is written whole rather than cell by cell: one where typed characters
// of several bytes stand now or stood before.
bool WrittenWhole(const TerminalCaps& caps, const uint8_t* cells, const uint8_t* drawn, int cols) {
  return HasSeveralByteText(caps.utf8, cells, cols) || HasSeveralByteText(caps.utf8, drawn, cols);
}

// Appends to |out| what takes the cursor to column |col| of row |row| from column
// |at| (-1: not yet on the row): a move, or the row's |cells| between written over
// where that is shorter.
void AppendStep(const TerminalCaps& caps, int row, int at, int col, const uint8_t* cells,
                std::string* out) {
  if (at < 0) return AppendMove(caps, row, col, out);
  if (col <= at) return;
  std::string move = caps.cursorRight.empty() ? tiparm(caps.cursorAddress.c_str(), row, col)
                                              : tiparm(caps.cursorRight.c_str(), col - at);
  if (static_cast<size_t>(col - at) > move.size()) {
    out->append(move);
    return;
  }
  for (; at < col; ++at) AppendGlyph(caps.utf8, cells[at], out);
}

// The length of a row of |cols| |cells| without the blanks that end it.
int TextLength(const uint8_t* cells, int cols) {
  while (cols > 0 && cells[cols - 1] == ' ') --cols;
  return cols;
}

// Appends to |out| what turns the terminal's row |row|, showing |drawn|, into the
// model's |cols| |cells|, nothing where they are the same: the changed cells, the
// cursor moved across unchanged ones where that is shorter than writing them over;
// a row that is written whole from its start. |lastCell| (from 0) is the last the
// row may write: on a terminal that scrolls when its bottom-right cell is written,
// that cell is left.
void AppendRow(const TerminalCaps& caps, int row, const uint8_t* cells, const uint8_t* drawn,
               int cols, int lastCell, std::string* out) {
  if (memcmp(cells, drawn, static_cast<size_t>(cols)) == 0) return;
  if (WrittenWhole(caps, cells, drawn, cols)) {
    AppendMove(caps, row, 0, out);
    int shown = AppendText(caps.utf8, cells, static_cast<size_t>(cols), lastCell + 1, out);
    // Typed characters of several bytes take fewer columns than cells: the row ends
    // in blanks, up to the last cell it may write and no further.
    out->append(static_cast<size_t>(lastCell + 1 - shown), ' ');
    return;
  }
  // Blanks that end the row over what the terminal shows there are erased with one
  // clear to the line's end, as a line of a menu over a screen of fields.
  int tail = TextLength(cells, cols);
  bool clearTail =
      !caps.clearToLineEnd.empty() &&
      std::any_of(drawn + tail, drawn + cols, [](uint8_t cell) { return cell != ' '; });
  int last = clearTail ? tail - 1 : lastCell;
  int at = -1;  // the cursor's column once it is placed on the row
  for (int col = 0; col <= last; ++col) {
    if (cells[col] == drawn[col]) continue;
    AppendStep(caps, row, at, col, cells, out);
    AppendGlyph(caps.utf8, cells[col], out);
    at = col + 1;
  }
  if (clearTail) {
    AppendStep(caps, row, at, tail, cells, out);
    out->append(caps.clearToLineEnd);
  }
}

// The row drawn |step|-th in a frame whose cursor stood on |cursorRow|: that row
// and those above it, nearest first, then those below it.
int RowAtStep(int cursorRow, int step) { return step <= cursorRow ? cursorRow - step : step; }

// The first of |screen|'s cells that |view| shows in its row |row| (from 0).
const uint8_t* ViewCells(const Screen& screen, const View& view, int row) {
  return &screen.cells[static_cast<size_t>(view.top + row) * screen.cols + view.left];
}

// Appends the cursor's move to where |screen| has it, in the window's rows and the
// terminal's columns.
void AppendCursor(const Screen& screen, const View& view, const TerminalCaps& caps,
                  std::string* out) {
  int row = screen.row - view.top;
  int col = ShownColumn(caps.utf8, ViewCells(screen, view, row), static_cast<size_t>(view.cols),
                        screen.col - view.left);
  AppendMove(caps, row, col, out);
}

// The start of a span of |size| cells within |total| that holds cell |at|: |start|
// where it holds |at| already, else moved |least| cells at least (but no further
// than brings |at| in with that) toward it; always with the span inside.
int FollowCursor(int start, int size, int total, int at, int least) {
  if (at < start) {
    start = std::min(at, start - least);
  } else if (at >= start + size) {
    start = std::max(at - size + 1, start + least);
  }
  return std::clamp(start, 0, total - size);
}

}  // namespace

View PlaceView(const TerminalPicture& picture, const Screen& screen) {
  View view;
  view.cols = picture.windowCols > 0 ? std::min(picture.windowCols, screen.cols) : screen.cols;
  view.rows = picture.windowRows > 0 ? std::min(picture.windowRows, screen.rows) : screen.rows;
  // Rows follow the cursor one by one, as text scrolls; columns by half the window,
  // so that a row written to its end (a typed line, a live view's fields) moves the
  // view once or twice rather than at every character.
  view.left = FollowCursor(picture.viewLeft, view.cols, screen.cols, screen.col, view.cols / 2);
  view.top = FollowCursor(picture.viewTop, view.rows, screen.rows, screen.row, 1);
  return view;
}

bool PictureStale(const TerminalPicture& picture, const Screen& screen) {
  View view = PlaceView(picture, screen);
  return picture.unknown || picture.cols != view.cols || picture.rows != view.rows;
}

void BlankPicture(TerminalPicture* picture, const Screen& screen) {
  View view = PlaceView(*picture, screen);
  picture->cols = view.cols;
  picture->rows = view.rows;
  picture->cells.assign(static_cast<size_t>(view.cols) * view.rows, ' ');
  picture->unknown = true;
}

bool PictureCurrent(const TerminalPicture& picture, const Screen& screen) {
  return screen.changes == picture.changes && !picture.unknown && !picture.frameUnfinished;
}

std::string RenderPiece(const Screen& screen, TerminalPicture* picture, const TerminalCaps& caps,
                        size_t budget, bool newFrame) {
  bool whole = PictureStale(*picture, screen);
  View view = PlaceView(*picture, screen);
  if (picture->cols != view.cols || picture->rows != view.rows) BlankPicture(picture, screen);
  // A view that moved shows other cells in the same rows of the window: those that
  // differ are written over, as any change.
  bool moved = view.left != picture->viewLeft || view.top != picture->viewTop;
  picture->viewLeft = view.left;
  picture->viewTop = view.top;
  // Rows go out nearest the cursor first, the cursor's row and those above it, then
  // those below: a program's newest text is where its cursor is, and behind a slow
  // terminal that is what the user waits for.
  if (newFrame || whole || !picture->frameUnfinished) {
    // A frame shows the model as it stood when the frame began: where it changed
    // while the frame went out in pieces, the rows of the first pieces may be behind
    // it, and another frame follows.
    picture->changes = screen.changes;
    picture->frameCursorRow = std::min(screen.row - view.top, view.rows - 1);
    picture->frameNextStep = 0;
  }
  std::string out;
  FollowScrolls(picture, caps, screen, view, !whole && !moved, &out);
  if (whole) budget = SIZE_MAX;
  size_t bytes = 0;  // the rows' bytes in this piece
  int step = picture->frameNextStep;
  std::string rowOut;
  // Writing the window's bottom-right cell scrolls some terminals: that cell is left.
  bool cornerScrolls =
      caps.lastCellScrolls && view.cols >= picture->windowCols && view.rows >= picture->windowRows;
  for (; step < view.rows; ++step) {
    int row = RowAtStep(picture->frameCursorRow, step);
    const uint8_t* cells = ViewCells(screen, view, row);
    uint8_t* drawn = &picture->cells[static_cast<size_t>(row) * view.cols];
    bool bottomRow = row == view.rows - 1;
    int lastCell = bottomRow && cornerScrolls ? view.cols - 2 : view.cols - 1;
    rowOut.clear();
    AppendRow(caps, row, cells, drawn, view.cols, lastCell, &rowOut);
    if (rowOut.empty()) continue;
    if (bytes > 0 && bytes + rowOut.size() > budget) break;
    bytes += rowOut.size();
    out += rowOut;
    memcpy(drawn, cells, view.cols);
  }
  picture->frameUnfinished = step < view.rows;
  picture->frameNextStep = step;
  bool changed = !out.empty() || whole || moved || screen.col != picture->cursorCol ||
                 screen.row != picture->cursorRow;
  if (!changed) return out;
  picture->unknown = false;
  AppendCursor(screen, view, caps, &out);
  picture->cursorCol = screen.col;
  picture->cursorRow = screen.row;
  return out;
}

std::string RenderNotice(const Screen& notice, const TerminalCaps& caps) {
  std::string out;
  for (int row = 0; row < notice.rows; ++row) {
    std::string text = ScreenRow(notice, row + 1);
    text.erase(text.find_last_not_of(' ') + 1);  // npos + 1 == 0
    if (text.empty()) continue;
    AppendMove(caps, row, 0, &out);
    out += text;
  }
  AppendMove(caps, notice.row, notice.col, &out);
  return out;
}

std::string RenderLastScreen(const Screen& screen, const TerminalPicture& picture,
                             const TerminalCaps& caps) {
  View view = PlaceView(picture, screen);
  int lastRow = screen.row - view.top;
  for (int row = view.rows - 1; row > lastRow; --row) {
    if (TextLength(ViewCells(screen, view, row), view.cols) > 0) {
      lastRow = row;
      break;
    }
  }
  std::string out = caps.clearScreen;
  for (int row = 0; row <= lastRow; ++row) {
    if (row > 0) out += "\r\n";
    const uint8_t* cells = ViewCells(screen, view, row);
    AppendText(caps.utf8, cells, static_cast<size_t>(TextLength(cells, view.cols)), INT_MAX, &out);
  }
  AppendCursor(screen, view, caps, &out);
  out += caps.cursorNormal;
  return out;
}

}  // namespace console
