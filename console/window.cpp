// The window's size: the size the program asks for, a resize followed, and the
// model fitted to both. The model only grows: what the programs wrote stays in it
// whatever the window does, and the window shows the part that fits.

#include "console/terminal.h"

#include <algorithm>
#include <sys/ioctl.h>

namespace console {

void ConsoleRequireSize(Console* console, int cols, int rows) {
  CheckSignals(console);
  ConsoleTerminal* terminal = console->record->terminal;
  if (terminal == nullptr) return;
  terminal->needCols = cols;
  terminal->needRows = rows;
  FitModel(console);
}

bool ConsoleFits(const Console& console) {
  const ConsoleTerminal* terminal = console.record->terminal;
  return terminal == nullptr || (terminal->picture.windowCols >= terminal->needCols &&
                                 terminal->picture.windowRows >= terminal->needRows);
}

void FollowTerminalSize(Console* console) {
  ConsoleTerminal* terminal = console->record->terminal;
  winsize size{};
  if (ioctl(terminal->outFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return;
  }
  if (size.ws_col != terminal->picture.windowCols || size.ws_row != terminal->picture.windowRows) {
    resizeterm(size.ws_row, size.ws_col);
    terminal->picture.windowCols = size.ws_col;
    terminal->picture.windowRows = size.ws_row;
  }
  FitModel(console);
  terminal->picture.unknown = true;
  terminal->noticeShown = false;
}

void FitModel(Console* console) {
  ConsoleTerminal* terminal = console->record->terminal;
  Screen* screen = &console->record->screen;
  int cols = std::max(
      {screen->cols, std::min(terminal->picture.windowCols, kScreenCols), terminal->needCols});
  int rows = std::max({screen->rows, terminal->picture.windowRows, terminal->needRows});
  if (cols == screen->cols && rows == screen->rows) return;
  ResizeScreen(screen, cols, rows);
  terminal->picture.unknown = true;
  terminal->noticeShown = false;
}

}  // namespace console
