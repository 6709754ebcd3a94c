// The line editor behind typed-line input: one key byte at a time in, the line so
// far and what the screen must show out. Pure, so that it can be tested alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace console {

struct LineEditor {
  std::string text;       // the line typed so far
  bool scanNext = false;  // the last byte was the 0 of a two-byte key
  bool done = false;      // Enter has ended the line
  // Set by the caller before the first key: where the line begins on the screen
  // (0-based) and the screen's width, for the tab stops; and whether the terminal
  // types UTF-8, so that a character of several bytes is taken and removed whole.
  int startCol = 0;
  int cols = 80;
  bool utf8 = false;
  std::vector<uint8_t> cells;  // the screen cells each byte of |text| is shown in
  int continuationLeft = 0;    // UTF-8: bytes still to come of the last character taken
  int skipLeft = 0;            // UTF-8: bytes still to come of a character refused
};

// What the screen shows for one key.
enum class LineEcho {
  kNothing,  // the key changed nothing
  kChar,     // the key's byte was taken: write it at the cursor, or for Tab
             // |count| blanks
  kErase,    // |count| cells were freed: erase that many before the cursor
  kEnd,      // Enter: the line is complete; move to the start of the next row
};

struct LineStep {
  LineEcho echo = LineEcho::kNothing;
  int count = 0;  // kChar, kErase: how many cells
};

// The tab stops are every kTabWidth columns.
constexpr int kTabWidth = 8;

// Applies |key| to |editor|: Backspace (8) removes the last character, Escape
// removes all, Enter (13) ends the line, a two-byte key (0 and its scan code) is
// ignored whole, and any other byte, Tab and other control characters included, is
// taken while the line is shorter than |maxLength| bytes; Tab is shown as the
// blanks to the next tab stop (within the row). With |editor->utf8| a character of
// several bytes is taken only when all of them fit, and Backspace removes all of
// them. Keys after the end change nothing.
LineStep EditLine(LineEditor* editor, uint8_t key, int maxLength);

}  // namespace console
