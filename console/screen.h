// The screen model: the text screen as the programs see it, with its own rules for
// wrapping, scrolling, clearing and cursor placement. Pure: no terminal needed; the
// console draws it on the user's terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console {

struct Screen {
  int cols = 80;
  int rows = 25;
  std::vector<uint8_t> cells;  // rows * cols bytes, row-major; blank is ' '
  int col = 0;                 // cursor, 0-based
  int row = 0;
  uint64_t changes = 0;  // bumped by every change to cells or cursor
  uint64_t scrolls = 0;  // rows scrolled up so far
};

// Sets the size and clears. Sizes below 1 x 1 are taken as 1 x 1.
void ResetScreen(Screen* screen, int cols, int rows);

// Resizes, keeping what fits of the top-left; the cursor is kept inside.
void ResizeScreen(Screen* screen, int cols, int rows);

// Blanks every cell and puts the cursor at column 1, row 1.
void ClearScreen(Screen* screen);

// Puts the cursor at |col|, |row|, counted from 1; values outside are clamped.
void GotoXY(Screen* screen, int col, int row);

// Writes one byte at the cursor and advances; past the right edge the cursor goes
// to the start of the next row, and past the bottom row the screen scrolls up.
void PutChar(Screen* screen, uint8_t ch);

// Writes every byte of |text| with PutChar. Bytes are characters, control bytes included.
void PutText(Screen* screen, std::string_view text);

// Writes |text| as PutText does, except that a word (a run of non-blanks) that
// would reach the right edge begins on the next row instead, unless it is as long
// as a whole row: a row ends in a blank unless a word is cut there.
void PutWrappedText(Screen* screen, std::string_view text);

// Writes |text| into the cells of row |row| from column |col| (both from 1) as
// they stand: cut at the right edge, nothing wrapped or scrolled (the bottom-right
// cell included), the cursor left where it is. A change is counted only when a
// cell differs. Nothing is written outside the screen.
void PutCells(Screen* screen, int col, int row, std::string_view text);

// Scrolls the screen up by |count| rows, the cursor with its text.
void ScrollScreenUp(Screen* screen, int count);

// Moves the cursor to the start of the next row, scrolling when on the bottom row.
void PutLineEnd(Screen* screen);

// Writes |value| in decimal, right-aligned in |width| characters (0: no padding;
// a wider number is not cut).
void PutNumber(Screen* screen, long long value, int width);

// Row |row| (counted from 1) as text, trailing blanks included.
std::string ScreenRow(const Screen& screen, int row);

}  // namespace console
