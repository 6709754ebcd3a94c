// The console's calls for the programs: opening it on the user's terminal, writing
// to the screen model, drawing it and waiting for keys and lines, each call looking
// first at the signals that arrived. The terminal is read in input.cpp, frames are
// drawn in output.cpp, the window's size is followed in window.cpp and the calls
// that end the program are in signals.cpp.

#include "console/console.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "console/lineedit.h"
#include "console/terminal.h"

namespace console {

bool OpenConsole(Console* console, std::string_view terminalType, std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "standard input and output must be a terminal";
    return false;
  }
  // The type is looked up before curses starts, writing nothing: a terminal that
  // cannot place the cursor (TERM=dumb, a printing terminal) would show every
  // screen run together on one line. An unknown type is left to newterm.
  TerminalCaps caps;
  if (ReadTerminalCaps(&caps) && caps.cursorAddress.empty()) {
    *error =
        std::string("the terminal type TERM=").append(terminalType) + " cannot place the cursor";
    return false;
  }
  // Ours first: curses leaves alone the signals that are already caught.
  CatchSignals();
  setlocale(LC_CTYPE, "");
  caps.utf8 = LocaleWritesUtf8();
  SCREEN* curses = newterm(nullptr, stdout, stdin);
  if (curses == nullptr) {
    RemoveHandlers();
    *error = terminalType.empty()
                 ? std::string("TERM is not set: the terminal type is unknown")
                 : std::string("the terminal type TERM=").append(terminalType) + " is unknown";
    return false;
  }
  auto* record = new ConsoleRecord;
  auto* terminal = new ConsoleTerminal;
  record->terminal = terminal;
  terminal->curses = curses;
  terminal->caps = std::move(caps);
  terminal->readFd = open("/proc/self/fd/0", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (terminal->readFd < 0) terminal->readFd = terminal->inFd;  // no /proc: the shared one
  cbreak();  // single keys, while Ctrl-C still raises SIGINT
  noecho();
  nonl();         // Enter reads as CR
  typeahead(-1);  // clear the screen even while keys wait
  console->record = record;
  if (!terminal->caps.asksStatus) terminal->pacer.answers = TerminalAnswers::kNo;
  PrepareResetText(terminal->caps);
  terminal->picture.windowCols = COLS;
  terminal->picture.windowRows = LINES;
  ResetScreen(&console->record->screen, std::min(COLS, kScreenCols), LINES);
  FitModel(console);
  WatchExits(console);
  return true;
}

int ConsoleTerminalFd(const Console& console) {
  const ConsoleTerminal* terminal = console.record != nullptr ? console.record->terminal : nullptr;
  return terminal != nullptr ? terminal->outFd : -1;
}

void SetConsoleSilencer(Console* console, void (*silence)(const void* speaker),
                        const void* speaker) {
  // The speaker before the call, each store kept in that order: a signal between
  // the two finds no call yet, never a call without its speaker.
  console->record->silencer.speaker = speaker;
  std::atomic_signal_fence(std::memory_order_release);
  console->record->silencer.silence = silence;
}

void ConsoleSize(const Console& console, int* cols, int* rows) {
  *cols = console.record->screen.cols;
  *rows = console.record->screen.rows;
}

void ConsoleCursor(const Console& console, int* col, int* row) {
  *col = console.record->screen.col + 1;
  *row = console.record->screen.row + 1;
}

void ConsoleClear(Console* console) {
  CheckSignals(console);
  ClearScreen(&console->record->screen);
}

void ConsoleGoto(Console* console, int col, int row) {
  CheckSignals(console);
  GotoXY(&console->record->screen, col, row);
}

void ConsoleWrite(Console* console, std::string_view text) {
  CheckSignals(console);
  PutText(&console->record->screen, text);
}

void ConsoleWriteWrapped(Console* console, std::string_view text) {
  CheckSignals(console);
  PutWrappedText(&console->record->screen, text);
}

void ConsoleWriteChar(Console* console, uint8_t ch) {
  CheckSignals(console);
  PutChar(&console->record->screen, ch);
}

void ConsoleWriteNumber(Console* console, long long value, int width) {
  CheckSignals(console);
  PutNumber(&console->record->screen, value, width);
}

void ConsoleLineEnd(Console* console) {
  CheckSignals(console);
  PutLineEnd(&console->record->screen);
}

void ConsoleCopyScreen(Console* console, const Screen& from) {
  CheckSignals(console);
  Screen* screen = &console->record->screen;
  int cols = std::min(screen->cols, from.cols);
  int rows = std::min(screen->rows, from.rows);
  for (int row = 0; row < rows; ++row) {
    const auto* cells = reinterpret_cast<const char*>(from.cells.data()) + row * from.cols;
    PutCells(screen, 1, row + 1, std::string_view(cells, static_cast<size_t>(cols)));
  }
  // Only a cursor that moves is a change.
  bool inside = from.col < cols && from.row < rows;
  if (inside && (screen->col != from.col || screen->row != from.row)) {
    GotoXY(screen, from.col + 1, from.row + 1);
  }
}

void ConsolePresent(Console* console) {
  CheckSignals(console);
  // A frame held for the terminal's answer goes once the answer is read.
  if (DrawFrame(console, false) == FrameOutcome::kHeld) PresentAndLookForKey(console);
}

bool PresentAndLookForKey(Console* console) {
  CheckSignals(console);
  if (!console->record->pendingKeys.empty()) return true;
  ConsoleTerminal* terminal = console->record->terminal;
  if (terminal == nullptr) return false;
  // Called once a sweep: between looks at the terminal, one clock read and nothing
  // more unless a frame is due.
  int64_t now = NowNs();
  LookStep step = NextLook(terminal->pacer, now);
  if (step == LookStep::kNothing) return false;
  // A frame due goes at once; one held for the terminal's answer looks for it.
  if (step == LookStep::kFrameDue && DrawFrame(console, false) != FrameOutcome::kHeld) {
    return false;
  }
  InputLooked(&terminal->pacer, now);
  LookAtTerminal(console, now);
  DrawFrame(console, false);
  return !console->record->pendingKeys.empty();
}

void AwaitKeyOrReadable(Console* console, int fd, int milliseconds) {
  CheckSignals(console);
  if (console->record->terminal == nullptr || !console->record->pendingKeys.empty()) return;
  // A frame held for the terminal's answer goes as soon as the answer comes.
  bool held = DrawFrame(console, false) == FrameOutcome::kHeld;
  AwaitTerminal(console, held, int64_t{milliseconds} * 1'000'000, fd);
  DrawFrame(console, false);
}

uint8_t ReadKey(Console* console) {
  CheckSignals(console);
  while (console->record->pendingKeys.empty()) {
    // A model console (model.h): the keys the test placed were all the input there is.
    if (console->record->terminal == nullptr) EndBySignal(console, SIGHUP);
    // A frame held for the terminal's answer is drawn as soon as it comes, or is
    // overdue, unless a key comes first.
    AwaitTerminal(console, DrawFrame(console, true) == FrameOutcome::kHeld);
  }
  uint8_t key = static_cast<uint8_t>(console->record->pendingKeys.front());
  console->record->pendingKeys.erase(0, 1);
  return key;
}

namespace {

// A cell of a typed line's echo: its column, and its row counted from the first
// the model ever had (the row plus the rows scrolled away since), so that it is
// found again after the screen scrolled.
struct EchoCell {
  int col;
  uint64_t row;
};

// Writes |ch| at the cursor as the echo of a typed line, keeping its cell.
void EchoChar(Console* console, uint8_t ch, std::vector<EchoCell>* echo) {
  CheckSignals(console);
  const Screen& screen = console->record->screen;
  echo->push_back({screen.col, static_cast<uint64_t>(screen.row) + screen.scrolls});
  PutChar(&console->record->screen, ch);
}

// Blanks the last cell of a typed line's echo and puts the cursor there. A cell
// scrolled off the screen is gone already: the cursor stops at the top-left.
void EraseEchoChar(Console* console, std::vector<EchoCell>* echo) {
  if (echo->empty()) return;
  EchoCell cell = echo->back();
  echo->pop_back();
  Screen* screen = &console->record->screen;
  if (cell.row < screen->scrolls) {
    GotoXY(screen, 1, 1);
    return;
  }
  int row = static_cast<int>(cell.row - screen->scrolls) + 1;
  GotoXY(screen, cell.col + 1, row);
  PutCells(screen, cell.col + 1, row, " ");
}

}  // namespace

std::string ReadLine(Console* console) {
  LineEditor editor;
  editor.startCol = console->record->screen.col;
  editor.cols = console->record->screen.cols;
  editor.utf8 = console->record->terminal != nullptr && console->record->terminal->caps.utf8;
  // Backspace blanks the cells the echo was written in: a window that grows while
  // the line is typed widens the screen, and a line that wrapped at the old width
  // then no longer continues in the row's last column.
  std::vector<EchoCell> echo;
  while (!editor.done) {
    LineStep step = EditLine(&editor, ReadKey(console), kMaxLineLength);
    switch (step.echo) {
      case LineEcho::kNothing: break;
      case LineEcho::kChar:
        if (editor.text.back() == '\t') {
          for (int i = 0; i < step.count; ++i) EchoChar(console, ' ', &echo);
        } else {
          EchoChar(console, static_cast<uint8_t>(editor.text.back()), &echo);
        }
        break;
      case LineEcho::kErase:
        for (int i = 0; i < step.count; ++i) EraseEchoChar(console, &echo);
        break;
      case LineEcho::kEnd: ConsoleLineEnd(console); break;
    }
  }
  return editor.text;
}

void ConsoleShowNow(Console* console) {
  CheckSignals(console);
  // A held frame is drawn now, not after what the program does next.
  while (DrawFrame(console, true) == FrameOutcome::kHeld) AwaitTerminal(console, true);
}

}  // namespace console
