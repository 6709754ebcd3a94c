// What the terminal can do, read from terminfo once, before curses starts: the
// strings the drawing writes, how its last cell behaves, and the text that gives
// the terminal back on the crash path. Not for the programs.
#pragma once

#include <cstddef>
#include <string>

namespace console {

// The crash path writes its reset text from a fixed buffer of this size.
constexpr size_t kMaxResetText = 256;

struct TerminalCaps {
  bool utf8 = false;             // the locale writes UTF-8: CP437 glyphs are shown
  std::string cursorAddress;     // cup, without its delays
  std::string cursorRight;       // cuf (n columns right), empty where it has none
  std::string clearToLineEnd;    // el, empty where it has none
  std::string scrollUpBy;        // indn (n rows up from the bottom row), or empty
  std::string scrollUpOne;       // ind (one row up from the bottom row), or empty
  bool lastCellScrolls = false;  // writing the bottom-right cell scrolls the screen
  // The status query is an ECMA-48 control: a terminal addressed otherwise is
  // not asked it.
  bool asksStatus = false;
  std::string clearScreen;   // clear, before the last screen is written after the end
  std::string cursorNormal;  // cnorm, which shows the cursor after the end
  // sgr0, cnorm, rmkx and rmcup one after the other, as many as fit in
  // kMaxResetText: what the crash path writes.
  std::string resetText;
};

// Looks up TERM's terminal type and fills |caps| from it, writing nothing to the
// terminal; utf8 is left to the caller, which sets the locale. False when the
// type is unknown (or TERM unset): newterm then says so.
bool ReadTerminalCaps(TerminalCaps* caps);

// Whether the locale, once set from the environment, writes UTF-8.
bool LocaleWritesUtf8();

}  // namespace console
