// The screen model's rules: wrap at the right edge, scroll at the bottom, clear to
// the top-left corner.

#include "console/screen.h"

#include <algorithm>
#include <cstring>

namespace console {

namespace {

// Moves the rows up by one and blanks the last; the rows overlap, hence memmove. The cursor and
// the change count are left to the callers: PutLineEnd keeps the cursor on the bottom row,
// ScrollScreenUp moves it up with the text. On a one-row screen nothing is moved and the row is
// just blanked.
void ScrollUp(Screen* screen) {
  auto& cells = screen->cells;
  std::memmove(cells.data(), cells.data() + screen->cols, (screen->rows - 1) * screen->cols);
  std::fill(cells.end() - screen->cols, cells.end(), ' ');
  ++screen->scrolls;
}

}  // namespace

void ResetScreen(Screen* screen, int cols, int rows) {
  screen->cols = std::max(cols, 1);
  screen->rows = std::max(rows, 1);
  screen->cells.assign(static_cast<size_t>(screen->cols) * screen->rows, ' ');
  screen->col = 0;
  screen->row = 0;
  ++screen->changes;
}

void ResizeScreen(Screen* screen, int cols, int rows) {
  cols = std::max(cols, 1);
  rows = std::max(rows, 1);
  std::vector<uint8_t> cells(static_cast<size_t>(cols) * rows, ' ');
  // Row by row, because a row's offset depends on the width: going from 80 columns to 5, the
  // second row moves from offset 80 to offset 5.
  for (int r = 0; r < std::min(rows, screen->rows); ++r) {
    std::memcpy(&cells[static_cast<size_t>(r) * cols],
                &screen->cells[static_cast<size_t>(r) * screen->cols],
                std::min(cols, screen->cols));
  }
  screen->cells.swap(cells);
  screen->cols = cols;
  screen->rows = rows;
  screen->col = std::min(screen->col, cols - 1);
  screen->row = std::min(screen->row, rows - 1);
  ++screen->changes;
}

void ClearScreen(Screen* screen) {
  std::fill(screen->cells.begin(), screen->cells.end(), ' ');
  screen->col = 0;
  screen->row = 0;
  ++screen->changes;
}

void GotoXY(Screen* screen, int col, int row) {
  screen->col = std::clamp(col, 1, screen->cols) - 1;
  screen->row = std::clamp(row, 1, screen->rows) - 1;
  ++screen->changes;
}

void PutLineEnd(Screen* screen) {
  screen->col = 0;
  if (screen->row + 1 < screen->rows) {
    ++screen->row;
  } else {
    ScrollUp(screen);
  }
  ++screen->changes;
}

void PutChar(Screen* screen, uint8_t ch) {
  screen->cells[static_cast<size_t>(screen->row) * screen->cols + screen->col] = ch;
  // The wrap comes with the byte that fills the last column, not with the next one: at column 79
  // the cursor steps to 80, which is no cell, and PutLineEnd takes it to column 0. So a byte in
  // the bottom-right cell scrolls at once. PutLineEnd counts the change itself, hence the else.
  if (++screen->col == screen->cols) {
    PutLineEnd(screen);
  } else {
    ++screen->changes;
  }
}

void PutText(Screen* screen, std::string_view text) {
  for (char ch : text) PutChar(screen, static_cast<uint8_t>(ch));
}

void PutCells(Screen* screen, int col, int row, std::string_view text) {
  if (col < 1 || col > screen->cols || row < 1 || row > screen->rows) return;
  // In 80 columns, text put at column 78 has room for 80 - 78 + 1 = 3 bytes.
  size_t count = std::min(text.size(), static_cast<size_t>(screen->cols - col + 1));
  uint8_t* start = &screen->cells[static_cast<size_t>(row - 1) * screen->cols + (col - 1)];
  // A caller that puts the same cells every frame makes no frame of its own.
  if (std::memcmp(start, text.data(), count) == 0) return;
  std::memcpy(start, text.data(), count);
  ++screen->changes;
}

void ScrollScreenUp(Screen* screen, int count) {
  // As many scrolls as there are rows blank the whole screen; more would change nothing.
  count = std::min(count, screen->rows);
  if (count <= 0) return;
  for (int i = 0; i < count; ++i) ScrollUp(screen);
  screen->row = std::max(screen->row - count, 0);
  ++screen->changes;
}

// In 80 columns, "file does not exist" from cursor column 69 leaves the cursor at 79 after "does"
// and its blank; 79 + 3 reaches 80, so "not" begins the next row. Blanks go through PutChar one by
// one and can wrap by themselves.
void PutWrappedText(Screen* screen, std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(' ', at);
    if (end == at) {
      PutChar(screen, ' ');
      ++at;
      continue;
    }
    if (end == std::string_view::npos) end = text.size();
    int length = static_cast<int>(end - at);
    // A word that would reach the right edge goes to the next row, so that a row
    // ends at the edge only inside a word longer than a row.
    if (screen->col > 0 && screen->col + length >= screen->cols && length < screen->cols) {
      PutLineEnd(screen);
    }
    PutText(screen, text.substr(at, end - at));
    at = end;
  }
}

void PutNumber(Screen* screen, long long value, int width) {
  std::string digits = std::to_string(value);
  // For 5 in a width of 4 the pad is 3; for a number wider than its field it is negative and the
  // loop does not run.
  for (int pad = width - static_cast<int>(digits.size()); pad > 0; --pad) PutChar(screen, ' ');
  PutText(screen, digits);
}

std::string ScreenRow(const Screen& screen, int row) {
  if (row < 1 || row > screen.rows) return std::string();
  const uint8_t* start = &screen.cells[static_cast<size_t>(row - 1) * screen.cols];
  return std::string(reinterpret_cast<const char*>(start), screen.cols);
}

}  // namespace console
