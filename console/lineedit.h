// The line editor behind typed-line input: one key byte at a time in, the line so
// far and what the screen must show out. Pure, so that it can be tested alone.
#pragma once

#include <cstdint>
#include <string>

namespace console {

struct LineEditor {
  std::string text;       // the line typed so far
  bool scanNext = false;  // the last byte was the 0 of a two-byte key
  bool done = false;      // Enter has ended the line
};

// What the screen shows for one key.
enum class LineEcho {
  kNothing,  // the key changed nothing
  kChar,     // the key's byte was taken: write it at the cursor
  kErase,    // |count| characters were removed: erase that many before the cursor
  kEnd,      // Enter: the line is complete; move to the start of the next row
};

struct LineStep {
  LineEcho echo = LineEcho::kNothing;
  int count = 0;  // kErase: how many characters
};

// Applies |key| to |editor|: Backspace (8) removes the last character, Escape
// removes all, Enter (13) ends the line, a two-byte key (0 and its scan code) is
// ignored whole, other control characters are ignored, and any other byte is
// taken while the line is shorter than |maxLength|. Keys after the end change
// nothing.
LineStep EditLine(LineEditor* editor, uint8_t key, int maxLength);

}  // namespace console
