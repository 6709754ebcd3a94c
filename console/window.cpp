// The window's size: the size the program asks for, a resize followed, and the
// model fitted to both. The model only grows: what the programs wrote stays in it
// whatever the window does, and the window shows the part that fits.

#include "console/terminal.h"

#include <algorithm>
#include <sys/ioctl.h>

namespace console {

void ConsoleRequireSize(Console* console, int cols, int rows) {
  CheckSignals(console);
  ConsoleTerminal* terminal = console->terminal;
  if (terminal == nullptr) return;
  terminal->needCols = cols;
  terminal->needRows = rows;
  FitModel(console);
}

bool ConsoleFits(const Console& console) {
  const ConsoleTerminal* terminal = console.terminal;
  return terminal == nullptr ||
         (terminal->termCols >= terminal->needCols && terminal->termRows >= terminal->needRows);
}

void FollowTerminalSize(Console* console) {
  ConsoleTerminal* terminal = console->terminal;
  winsize size{};
  if (ioctl(terminal->outFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return;
  }
  if (size.ws_col != terminal->termCols || size.ws_row != terminal->termRows) {
    resizeterm(size.ws_row, size.ws_col);
    terminal->termCols = size.ws_col;
    terminal->termRows = size.ws_row;
  }
  FitModel(console);
  terminal->picture.unknown = true;
  terminal->noticeShown = false;
}

void FitModel(Console* console) {
  ConsoleTerminal* terminal = console->terminal;
  Screen* screen = &console->screen;
  terminal->picture.windowCols = terminal->termCols;
  terminal->picture.windowRows = terminal->termRows;
  int cols =
      std::max({screen->cols, std::min(terminal->termCols, kScreenCols), terminal->needCols});
  int rows = std::max({screen->rows, terminal->termRows, terminal->needRows});
  if (cols == screen->cols && rows == screen->rows) return;
  ResizeScreen(screen, cols, rows);
  terminal->picture.unknown = true;
  terminal->noticeShown = false;
}

}  // namespace console
