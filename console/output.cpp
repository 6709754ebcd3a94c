// The terminal's output: the screen model drawn at a bounded frame rate, each
// frame paced by the terminal's answer to a status query, and the last screen left
// in view on the plain terminal after the end.
//
// The console keeps its own picture of what the terminal shows (terminal->drawn)
// and writes the changes itself, with the terminal's strings from terminfo. curses
// starts and ends the terminal's mode and clears it, and is handed nothing to draw:
// its own update compares whole screens and looks for scrolls by matching rows, and
// then scrolls and rewrites far more than a piece of a frame was to hold.

#include "console/terminal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#undef tone  // a terminfo capability's macro; here it is the console's speaker
#include <unistd.h>

#include "util/clock.h"
#include "util/utf8.h"

namespace console {

namespace {

constexpr int64_t kFrameNs = 1'000'000'000 / 60;

// A key is answered only once the terminal has shown what came before it, so
// frames must not pile up between us and a slow terminal: the pseudo-terminal
// alone holds some 20 KB, over a second at 16 KiB/s. What is queued cannot be
// seen from here: a pseudo-terminal (every terminal window, every ssh session)
// reports nothing in TIOCOUTQ and tcdrain returns at once, write blocks only once
// the queue is full, and past an ssh connection the queue is in the network.
// What can be seen is the terminal's answer to a status query written after a
// frame: it comes once the terminal has taken in the frame. So each frame ends
// with the query and the next frame waits for the answer, keeping at most one
// frame on its way. The device status query is used rather than the device
// attributes one because its answer is one fixed string that no key sends.
// An answer later than kAnswerWaitNs is taken as lost and drawing goes on. A terminal that
// leaves its first query, or kMaxMissedAnswers in a row, unanswered is taken as
// one that does not answer and is asked no more, until a late answer shows
// otherwise.
constexpr int kMaxMissedAnswers = 3;

// A piece smaller than kMeasuredBytes is not measured (the clock's grain would be
// most of it), and none is cut smaller than kMinPieceBytes, however slow the
// terminal seems.
constexpr size_t kMeasuredBytes = 64;
constexpr size_t kMinPieceBytes = 128;

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
}

// The glyphs of the PC's character set, by byte.
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, ' ',    '!',    '"',    '#',
    '$',    '%',    '&',    '\'',   '(',    ')',    '*',    '+',    ',',    '-',    '.',    '/',
    '0',    '1',    '2',    '3',    '4',    '5',    '6',    '7',    '8',    '9',    ':',    ';',
    '<',    '=',    '>',    '?',    '@',    'A',    'B',    'C',    'D',    'E',    'F',    'G',
    'H',    'I',    'J',    'K',    'L',    'M',    'N',    'O',    'P',    'Q',    'R',    'S',
    'T',    'U',    'V',    'W',    'X',    'Y',    'Z',    '[',    '\\',   ']',    '^',    '_',
    '`',    'a',    'b',    'c',    'd',    'e',    'f',    'g',    'h',    'i',    'j',    'k',
    'l',    'm',    'n',    'o',    'p',    'q',    'r',    's',    't',    'u',    'v',    'w',
    'x',    'y',    'z',    '{',    '|',    '}',    '~',    0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The character a screen byte is shown as: its PC glyph where the terminal takes
// UTF-8, else the byte itself when it is printable ASCII, else '?'.
wchar_t Glyph(const ConsoleTerminal& terminal, uint8_t byte) {
  if (terminal.utf8) return static_cast<wchar_t>(kCp437[byte]);
  if (byte == 0) return L' ';
  return (byte >= 0x20 && byte < 0x7F) ? static_cast<wchar_t>(byte) : L'?';
}

void AppendGlyph(const ConsoleTerminal& terminal, uint8_t byte, std::string* out) {
  uint32_t code = static_cast<uint32_t>(Glyph(terminal, byte));
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Appends to |out| the |length| |cells| of a row, at most |limit| columns: each
// byte as its glyph, or on a UTF-8 terminal a typed character of several bytes as
// that character. Returns the columns written.
int AppendText(const ConsoleTerminal& terminal, const uint8_t* cells, size_t length, int limit,
               std::string* out) {
  int shown = 0;
  for (size_t at = 0; at < length && shown < limit; ++shown) {
    uint32_t code;
    int size = terminal.utf8 ? util::Utf8Character(cells + at, length - at, &code) : 0;
    if (size > 0) {
      out->append(reinterpret_cast<const char*>(cells + at), static_cast<size_t>(size));
      at += static_cast<size_t>(size);
    } else {
      AppendGlyph(terminal, cells[at++], out);
    }
  }
  return shown;
}

// The terminal column that shows the model's cell |col| of a row: less than |col|
// where typed characters of several bytes stand before it on a UTF-8 terminal.
int ShownColumn(const ConsoleTerminal& terminal, const uint8_t* cells, int col) {
  if (!terminal.utf8) return col;
  int shown = 0;
  uint32_t code;
  for (int at = 0; at < col; ++shown) {
    int size = util::Utf8Character(cells + at, static_cast<size_t>(col - at), &code);
    at += size > 0 ? size : 1;
  }
  return shown;
}

// Whether the next frame waits for the answer to the last one's query. An answer
// overdue at |now| is given up on.
bool AwaitingAnswer(ConsoleTerminal* terminal, int64_t now) {
  if (terminal->queriesOut == 0) return false;
  if (now - terminal->queryNs < kAnswerWaitNs) {
    // Until a first answer shows that the terminal answers, nothing waits for one.
    return terminal->answers == TerminalAnswers::kYes;
  }
  terminal->queriesOut = 0;
  terminal->measuredBytes = 0;
  if (terminal->answers == TerminalAnswers::kUnknown ||
      ++terminal->missedAnswers >= kMaxMissedAnswers) {
    terminal->answers = TerminalAnswers::kNo;
    // Pieces wait for answers: a terminal that gives none has its frames whole.
    terminal->recentNsPerByte = {};
  }
  return false;
}

// The clock the terminal's pace is measured by: its pieces take milliseconds, the
// coarse clock's grain.
int64_t FineNowNs() { return util::ClockNs(CLOCK_MONOTONIC); }

// Whether a row of |cols| |cells| holds a typed character of several bytes, shown in
// one column on a UTF-8 terminal: the row's columns then do not follow its cells.
bool HasSeveralByteText(const ConsoleTerminal& terminal, const uint8_t* cells, int cols) {
  if (!terminal.utf8) return false;
  uint32_t code;
  for (int col = 0; col < cols; ++col) {
    if (cells[col] >= 0xC2 &&
        util::Utf8Character(cells + col, static_cast<size_t>(cols - col), &code) > 1) {
      return true;
    }
  }
  return false;
}

// A row that is written whole rather than cell by cell: one where typed characters
// of several bytes stand now or stood before.
bool WrittenWhole(const ConsoleTerminal& terminal, const uint8_t* cells, const uint8_t* drawn,
                  int cols) {
  return HasSeveralByteText(terminal, cells, cols) || HasSeveralByteText(terminal, drawn, cols);
}

// The bytes one piece may hold: what the terminal takes in in a frame's time, and
// no limit while it keeps up.
size_t PieceBudget(const ConsoleTerminal& terminal) {
  // The slowest of the last few pieces sets the pace: a reader that took one in
  // a gulp after a pause has not become faster, and a key's answer must not
  // queue behind more than the terminal takes in in a frame's time.
  const auto& paces = terminal.recentNsPerByte;
  double nsPerByte = *std::max_element(paces.begin(), paces.end());
  if (nsPerByte <= 0) return SIZE_MAX;
  double bytes = static_cast<double>(kFrameNs) / nsPerByte;
  if (bytes >= static_cast<double>(SIZE_MAX)) return SIZE_MAX;
  return std::max(kMinPieceBytes, static_cast<size_t>(bytes));
}

// Appends the cursor's move to |row|, |col| (from 0) to |out|.
void AppendMove(const ConsoleTerminal& terminal, int row, int col, std::string* out) {
  out->append(tiparm(terminal.cursorAddress.c_str(), row, col));
}

// Appends to |out| what scrolls the terminal's screen up |count| of its |rows| rows;
// nothing where the terminal cannot. From the bottom row, where a scroll forward is
// defined on every terminal; the cursor is placed again before anything is written.
void AppendScroll(const ConsoleTerminal& terminal, int rows, int count, std::string* out) {
  if (terminal.scrollUpBy.empty() && terminal.scrollUpOne.empty()) return;
  AppendMove(terminal, rows - 1, 0, out);
  if (!terminal.scrollUpBy.empty()) {
    out->append(tiparm(terminal.scrollUpBy.c_str(), count));
  } else {
    for (int i = 0; i < count; ++i) out->append(terminal.scrollUpOne);
  }
}

// Rows the model scrolled up since the last piece are scrolled on the terminal too,
// which takes a few bytes, and in what |terminal| holds as drawn, so that only what
// changed besides is written; a screen or more of scrolling leaves no row to keep.
void FollowScrolls(ConsoleTerminal* terminal, const Screen& screen, std::string* out) {
  uint64_t scrolled = screen.scrolls - terminal->drawnScrolls;
  terminal->drawnScrolls = screen.scrolls;
  if (terminal->redrawAll || scrolled == 0 || scrolled >= static_cast<uint64_t>(screen.rows)) {
    return;
  }
  size_t before = out->size();
  int count = static_cast<int>(scrolled);
  AppendScroll(*terminal, screen.rows, count, out);
  if (out->size() == before) return;  // the rows are written again instead
  size_t shift = static_cast<size_t>(count) * screen.cols;
  std::memmove(terminal->drawn.data(), terminal->drawn.data() + shift,
               terminal->drawn.size() - shift);
  std::fill(terminal->drawn.end() - static_cast<ptrdiff_t>(shift), terminal->drawn.end(), ' ');
}

// Appends to |out| what takes the cursor to column |col| of row |row| from column
// |at| (-1: not yet on the row): a move, or the row's |cells| between written over
// where that is shorter.
void AppendStep(const ConsoleTerminal& terminal, int row, int at, int col, const uint8_t* cells,
                std::string* out) {
  if (at < 0) return AppendMove(terminal, row, col, out);
  if (col <= at) return;
  std::string move = terminal.cursorRight.empty() ? tiparm(terminal.cursorAddress.c_str(), row, col)
                                                  : tiparm(terminal.cursorRight.c_str(), col - at);
  if (static_cast<size_t>(col - at) > move.size()) {
    out->append(move);
    return;
  }
  for (; at < col; ++at) AppendGlyph(terminal, cells[at], out);
}

// Appends to |out| what turns the terminal's row |row|, showing |drawn|, into the
// model's |cols| |cells|, nothing where they are the same: the changed cells, the
// cursor moved across unchanged ones where that is shorter than writing them over;
// a row that is written whole from its start. |lastCell| (from 0) is the last the
// row may write: on a terminal that scrolls when its bottom-right cell is written,
// that cell is left.
void AppendRow(const ConsoleTerminal& terminal, int row, const uint8_t* cells, const uint8_t* drawn,
               int cols, int lastCell, std::string* out) {
  if (memcmp(cells, drawn, static_cast<size_t>(cols)) == 0) return;
  if (WrittenWhole(terminal, cells, drawn, cols)) {
    AppendMove(terminal, row, 0, out);
    int shown = AppendText(terminal, cells, static_cast<size_t>(cols), lastCell + 1, out);
    // Typed characters of several bytes take one column each: the row ends in blanks.
    out->append(static_cast<size_t>(lastCell + 1 - shown), ' ');
    return;
  }
  // Blanks that end the row over what the terminal shows there are erased with one
  // clear to the line's end, as a line of a menu over a screen of fields.
  int tail = cols;
  while (tail > 0 && cells[tail - 1] == ' ') --tail;
  bool clearTail =
      !terminal.clearToLineEnd.empty() &&
      std::any_of(drawn + tail, drawn + cols, [](uint8_t cell) { return cell != ' '; });
  int last = clearTail ? tail - 1 : lastCell;
  int at = -1;  // the cursor's column once it is placed on the row
  for (int col = 0; col <= last; ++col) {
    if (cells[col] == drawn[col]) continue;
    AppendStep(terminal, row, at, col, cells, out);
    AppendGlyph(terminal, cells[col], out);
    at = col + 1;
  }
  if (clearTail) {
    AppendStep(terminal, row, at, tail, cells, out);
    out->append(terminal.clearToLineEnd);
  }
}

// Has curses clear the terminal, taking its mode (the screen of its own, where the
// terminal has one) back first after the program was stopped; what the terminal
// shows is then blank.
void ClearTerminal(ConsoleTerminal* terminal) {
  clearok(curscr, TRUE);
  doupdate();
  std::fill(terminal->drawn.begin(), terminal->drawn.end(), ' ');
}

// The row drawn |step|-th in a frame whose cursor stood on |cursorRow|: that row
// and those above it, nearest first, then those below it.
int RowAtStep(int cursorRow, int step) { return step <= cursorRow ? cursorRow - step : step; }

}  // namespace

// The coarse clock (util/clock.h tells its cost and grain): KeyWaiting reads it
// once per sweep of the live views, and its grain is enough for frames 17 ms apart.
int64_t NowNs() { return util::ClockNs(CLOCK_MONOTONIC_COARSE); }

void TakeAnswers(ConsoleTerminal* terminal) {
  int count = terminal->decoder.statusAnswers;
  if (count == 0) return;
  terminal->decoder.statusAnswers = 0;
  terminal->answers = TerminalAnswers::kYes;
  terminal->missedAnswers = 0;
  if (terminal->queriesOut == 2 && count == 1) {
    // The answer to the query before a measured piece: the terminal begins on it.
    terminal->queriesOut = 1;
    terminal->firstAnswerNs = FineNowNs();
    return;
  }
  if (terminal->queriesOut > 0 && terminal->measuredBytes > 0) {
    // Both answers in one read: the piece took no time worth measuring.
    int64_t took = terminal->queriesOut == 2 ? 0 : FineNowNs() - terminal->firstAnswerNs;
    auto& paces = terminal->recentNsPerByte;
    std::move(paces.begin() + 1, paces.end(), paces.begin());
    paces.back() = static_cast<double>(took) / terminal->measuredBytes;
  }
  terminal->queriesOut = 0;
  terminal->measuredBytes = 0;
}

// In place of the model on a terminal smaller than the program needs: which size
// is needed, wrapped at blanks to the window.
void DrawSizeNotice(ConsoleTerminal* terminal) {
  char text[96];
  snprintf(text, sizeof text, "This window is %d x %d: make it at least %d x %d.",
           terminal->termCols, terminal->termRows, terminal->needCols, terminal->needRows);
  Screen notice;
  ResetScreen(&notice, terminal->termCols, terminal->termRows);
  PutWrappedText(&notice, text);
  ClearTerminal(terminal);
  std::string out;
  for (int row = 0; row < notice.rows; ++row) {
    std::string text = ScreenRow(notice, row + 1);
    text.erase(text.find_last_not_of(' ') + 1);  // npos + 1 == 0
    if (text.empty()) continue;
    AppendMove(*terminal, row, 0, &out);
    out += text;
  }
  AppendMove(*terminal, notice.row, notice.col, &out);
  WriteAll(terminal->outFd, out.data(), out.size());
  terminal->noticeShown = true;
  // Whatever the model holds is drawn whole once the window is large enough.
  terminal->redrawAll = true;
}

bool DrawFrame(Console* console, bool now) {
  ConsoleTerminal* terminal = console->terminal;
  if (terminal == nullptr || terminal->ended) return true;
  if (!ConsoleFits(*console)) {
    if (!terminal->noticeShown) DrawSizeNotice(terminal);
    return true;
  }
  const Screen& screen = console->screen;
  bool resuming = terminal->frameUnfinished;
  if (screen.changes == terminal->drawnChanges && !terminal->redrawAll && !resuming) return true;
  int64_t time = NowNs();
  if (!now && !resuming && time < terminal->nextFrameNs) return true;
  if (AwaitingAnswer(terminal, time)) return false;

  if (terminal->drawnCols != screen.cols || terminal->drawnRows != screen.rows) {
    terminal->drawnCols = screen.cols;
    terminal->drawnRows = screen.rows;
    terminal->drawn.assign(screen.cells.size(), ' ');
    terminal->redrawAll = true;
  }
  if (terminal->redrawAll) ClearTerminal(terminal);
  // Rows go out nearest the cursor first, the cursor's row and those above it, then
  // those below: a program's newest text is where its cursor is, and behind a slow
  // terminal that is what the user waits for. A piece that the terminal takes in
  // in a frame's time goes at once; the rest of the frame follows piece by piece as
  // the answers come, unless the program waits for a key: then its screen as it
  // stands goes first, from the cursor.
  if (now || terminal->redrawAll) resuming = false;
  if (!resuming) {
    // A frame shows the model as it stood when the frame began: where it changed
    // while the frame went out in pieces, the rows of the first pieces may be behind
    // it, and another frame follows.
    terminal->drawnChanges = screen.changes;
    terminal->frameCursorRow = std::min(screen.row, screen.rows - 1);
    terminal->frameNextStep = 0;
  }
  std::string out;
  FollowScrolls(terminal, screen, &out);
  const size_t budget = terminal->redrawAll ? SIZE_MAX : PieceBudget(*terminal);
  size_t bytes = 0;  // the rows' bytes in this piece
  int step = terminal->frameNextStep;
  std::string rowOut;
  for (; step < screen.rows; ++step) {
    int row = RowAtStep(terminal->frameCursorRow, step);
    const uint8_t* cells = &screen.cells[static_cast<size_t>(row) * screen.cols];
    uint8_t* drawn = &terminal->drawn[static_cast<size_t>(row) * screen.cols];
    bool bottomRow = row == screen.rows - 1;
    int lastCell = bottomRow && terminal->lastCellScrolls ? screen.cols - 2 : screen.cols - 1;
    rowOut.clear();
    AppendRow(*terminal, row, cells, drawn, screen.cols, lastCell, &rowOut);
    if (rowOut.empty()) continue;
    if (bytes > 0 && bytes + rowOut.size() > budget) break;
    bytes += rowOut.size();
    out += rowOut;
    memcpy(drawn, cells, screen.cols);
  }
  terminal->frameUnfinished = step < screen.rows;
  terminal->frameNextStep = step;
  bool changed = !out.empty() || terminal->redrawAll || screen.col != terminal->drawnCol ||
                 screen.row != terminal->drawnRow;
  if (!changed) return true;
  terminal->redrawAll = false;
  const uint8_t* cursorCells = &screen.cells[static_cast<size_t>(screen.row) * screen.cols];
  AppendMove(*terminal, screen.row, ShownColumn(*terminal, cursorCells, screen.col), &out);
  // A piece large enough to time goes between two queries: the time between their
  // answers is the terminal's time for the piece alone, however far away the
  // terminal is.
  bool measured = terminal->answers == TerminalAnswers::kYes && terminal->queriesOut == 0 &&
                  out.size() >= kMeasuredBytes;
  if (measured) WriteAll(terminal->outFd, kStatusQuery, sizeof kStatusQuery - 1);
  terminal->drawnCol = screen.col;
  terminal->drawnRow = screen.row;
  WriteAll(terminal->outFd, out.data(), out.size());
  if (!resuming) {
    terminal->nextFrameNs += kFrameNs;
    if (terminal->nextFrameNs <= time) terminal->nextFrameNs = time + kFrameNs;
  }
  if (terminal->answers != TerminalAnswers::kNo && terminal->queriesOut == 0) {
    WriteAll(terminal->outFd, kStatusQuery, sizeof kStatusQuery - 1);
    terminal->queriesOut = measured ? 2 : 1;
    terminal->measuredBytes = measured ? out.size() : 0;
    terminal->queryNs = time;
  }
  return !(terminal->frameUnfinished && terminal->queriesOut > 0);
}

void AwaitLastAnswer(Console* console) {
  // Reads a byte at a time, leaving in the input what was typed after the answer;
  // keys before it are the program's, which is ending or stopping.
  ConsoleTerminal* terminal = console->terminal;
  while (terminal->queriesOut > 0) {
    int64_t left = terminal->queryNs + kAnswerWaitNs - NowNs();
    if (left <= 0) break;
    pollfd input{terminal->readFd, POLLIN, 0};
    int ready = poll(&input, 1, static_cast<int>((left + 999'999) / 1'000'000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (input.revents & POLLIN) == 0) break;
    uint8_t byte;
    ssize_t count = read(terminal->readFd, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count != 1) break;
    DecodeKeyByte(&terminal->decoder, byte, &console->pendingKeys);
    TakeAnswers(terminal);
  }
  terminal->queriesOut = 0;
  terminal->measuredBytes = 0;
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
  terminal->redrawAll = true;
  terminal->noticeShown = false;
}

void FitModel(Console* console) {
  ConsoleTerminal* terminal = console->terminal;
  Screen* screen = &console->screen;
  int cols = std::max(terminal->termCols, terminal->needCols);
  int rows = std::max(terminal->termRows, terminal->needRows);
  if (cols == screen->cols && rows == screen->rows) return;
  if (screen->row >= rows) ScrollScreenUp(screen, screen->row - rows + 1);
  ResizeScreen(screen, cols, rows);
  terminal->redrawAll = true;
  terminal->noticeShown = false;
}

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

void ShowScreenAfterEnd(Console* console) {
  ConsoleTerminal* terminal = console->terminal;
  const Screen& screen = console->screen;
  int lastRow = screen.row;
  for (int row = screen.rows - 1; row > lastRow; --row) {
    std::string text = ScreenRow(screen, row + 1);
    if (text.find_first_not_of(' ') != std::string::npos) {
      lastRow = row;
      break;
    }
  }
  std::string out = TerminfoText("clear");
  for (int row = 0; row <= lastRow; ++row) {
    if (row > 0) out += "\r\n";
    std::string text = ScreenRow(screen, row + 1);
    size_t length = text.find_last_not_of(' ') + 1;  // npos + 1 == 0
    AppendText(*terminal, reinterpret_cast<const uint8_t*>(text.data()), length, INT_MAX, &out);
  }
  const uint8_t* cursorRow = &screen.cells[static_cast<size_t>(screen.row) * screen.cols];
  AppendMove(*terminal, screen.row, ShownColumn(*terminal, cursorRow, screen.col), &out);
  out += TerminfoText("cnorm");
  WriteAll(terminal->outFd, out.data(), out.size());
}

}  // namespace console
