// The terminal's capabilities, read from terminfo once for the drawing and the
// program's end alike.

#include "console/capabilities.h"

#include <cstring>
#include <curses.h>
#include <langinfo.h>
#include <term.h>
#undef tone  // a terminfo capability's macro, a common word to leave defined
#include <unistd.h>

namespace console {

namespace {

// The terminfo string of capability |name| of the terminal type loaded, without
// its delays, for writing as it stands; empty when it has none.
std::string TerminfoText(const char* name) {
  const char* found = tigetstr(const_cast<char*>(name));
  if (found == nullptr || found == reinterpret_cast<char*>(-1)) return std::string();
  // Delays such as "$<5>" (vt100's cup) are for curses to wait out on terminals
  // too slow to keep up; written as they stand they would show as text.
  std::string text = found;
  for (size_t at = text.find("$<"); at != std::string::npos; at = text.find("$<", at)) {
    size_t end = text.find('>', at);
    if (end == std::string::npos || text.find_first_not_of("0123456789.*/", at + 2) != end) {
      at += 2;
      continue;
    }
    text.erase(at, end + 1 - at);
  }
  return text;
}

}  // namespace

bool ReadTerminalCaps(TerminalCaps* caps) {
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return false;
  caps->cursorAddress = TerminfoText("cup");
  caps->cursorRight = TerminfoText("cuf");
  caps->clearToLineEnd = TerminfoText("el");
  caps->scrollUpBy = TerminfoText("indn");
  caps->scrollUpOne = TerminfoText("ind");
  // Automatic margins without the newline glitch: the cursor wraps, and from the
  // bottom row scrolls, as soon as the last column is written.
  caps->lastCellScrolls =
      tigetflag(const_cast<char*>("am")) > 0 && tigetflag(const_cast<char*>("xenl")) <= 0;
  caps->asksStatus = caps->cursorAddress.rfind("\x1b[", 0) == 0;
  caps->clearScreen = TerminfoText("clear");
  caps->cursorNormal = TerminfoText("cnorm");
  caps->resetText.clear();
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    std::string text = TerminfoText(name);
    if (caps->resetText.size() + text.size() > kMaxResetText) break;
    caps->resetText += text;
  }
  // curses loads the type again for itself in newterm.
  del_curterm(cur_term);
  return true;
}

bool LocaleWritesUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && strcmp(codeset, "UTF-8") == 0;
}

}  // namespace console
