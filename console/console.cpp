// The console on a Linux terminal: the screen model drawn through ncurses at a
// bounded frame rate, keys read from the terminal and decoded here, the break key
// and the other signals, and the end of the program with the terminal restored.

#include "console/console.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#undef tone  // a terminfo capability's macro; here it is the console's speaker
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "console/keys.h"
#include "console/lineedit.h"

// Whether the terminal has shown that it answers the status query.
enum class TerminalAnswers { kUnknown, kYes, kNo };

struct ConsoleTerminal {
  int inFd = 0;
  int outFd = 1;
  // The keys are read from a file description of our own, non-blocking: Ctrl-C,
  // Ctrl-Z and Ctrl-\ empty the terminal's input queue as they raise their
  // signal, so bytes that poll reported may be gone by the read, and a blocking
  // read would then wait for the next key with the signal already taken. The
  // description on standard input is shared with the shell and is left as it is.
  int readFd = 0;
  SCREEN* curses = nullptr;
  bool utf8 = false;            // the locale writes UTF-8: CP437 glyphs are shown
  bool ended = false;           // the terminal has been given back
  // What the terminal shows, as last drawn.
  std::vector<uint8_t> drawn;
  int drawnCols = 0;
  int drawnRows = 0;
  int drawnCol = -1;
  int drawnRow = -1;
  uint64_t drawnChanges = ~uint64_t{0};
  bool redrawAll = true;        // the terminal's contents are unknown
  int64_t lastFrameNs = 0;
  int64_t nextInputCheckNs = 0;  // KeyWaiting looks at the terminal from then on
  KeyDecoder decoder;
  int64_t lastByteNs = 0;       // when the decoder was last fed
  // Whether the terminal answers kStatusQuery, and the query on its way if any.
  TerminalAnswers answers = TerminalAnswers::kUnknown;
  bool queryOut = false;
  int64_t queryNs = 0;          // when the query went out
  int missedAnswers = 0;        // queries in a row whose answer did not come in time
};

namespace {

constexpr int64_t kFrameNs = 1'000'000'000 / 60;
// How often KeyWaiting looks for input: well inside the 50 ms a key is answered in.
constexpr int64_t kInputCheckNs = 5'000'000;
// How long a lone ESC waits for the rest of a sequence before it is the Escape key.
constexpr int64_t kEscapeWaitNs = 25'000'000;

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
// An answer this late is taken as lost and drawing goes on. A terminal that
// leaves its first query, or kMaxMissedAnswers in a row, unanswered is taken as
// one that does not answer and is asked no more, until a late answer shows
// otherwise.
constexpr int64_t kAnswerWaitNs = 500'000'000;
constexpr int kMaxMissedAnswers = 3;

// Set by the signal handlers, read at the next console operation.
volatile sig_atomic_t gSignalPending = 0;
volatile sig_atomic_t gBreak = 0;
volatile sig_atomic_t gResize = 0;
volatile sig_atomic_t gSuspend = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gEndSignal = 0;
// The handlers also write a byte here, so that a wait for input that began just
// after the last look at the flags still ends at once. Non-blocking both ways.
int gWakeFds[2] = {-1, -1};

// For the crash path, which may use only async-signal-safe calls.
struct termios gSavedModes;
volatile sig_atomic_t gModesSaved = 0;
char gResetText[256];
volatile sig_atomic_t gResetLength = 0;  // 0 once the terminal is given back
Console* gConsole = nullptr;

// The coarse clock costs a sixth of the fine one, and KeyWaiting reads it once
// per sweep of the live views; its few milliseconds of grain are enough here.
int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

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
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    ' ', '!', '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', ';', '<', '=', '>', '?',
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\\', ']', '^', '_',
    '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '{', '|', '}', '~', 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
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

// Takes the answers the decoder found: the query is answered.
void TakeAnswers(ConsoleTerminal* terminal) {
  if (terminal->decoder.statusAnswers == 0) return;
  terminal->decoder.statusAnswers = 0;
  terminal->queryOut = false;
  terminal->answers = TerminalAnswers::kYes;
  terminal->missedAnswers = 0;
}

// Whether the next frame waits for the answer to the last one's query. An answer
// overdue at |now| is given up on.
bool AwaitingAnswer(ConsoleTerminal* terminal, int64_t now) {
  if (!terminal->queryOut) return false;
  if (now - terminal->queryNs < kAnswerWaitNs) {
    // Until a first answer shows that the terminal answers, nothing waits for one.
    return terminal->answers == TerminalAnswers::kYes;
  }
  terminal->queryOut = false;
  if (terminal->answers == TerminalAnswers::kUnknown ||
      ++terminal->missedAnswers >= kMaxMissedAnswers) {
    terminal->answers = TerminalAnswers::kNo;
  }
  return false;
}

// Draws the model if it differs from what the terminal shows. Unless |now|, not
// within a frame of the last one. False when a frame is due but waits for the
// terminal's answer to the last one.
bool DrawFrame(Console* console, bool now) {
  ConsoleTerminal* terminal = console->terminal;
  if (terminal == nullptr || terminal->ended) return true;
  const Screen& screen = console->screen;
  if (screen.changes == terminal->drawnChanges && !terminal->redrawAll) return true;
  int64_t time = NowNs();
  if (!now && time - terminal->lastFrameNs < kFrameNs) return true;
  if (AwaitingAnswer(terminal, time)) return false;
  terminal->drawnChanges = screen.changes;

  if (terminal->drawnCols != screen.cols || terminal->drawnRows != screen.rows) {
    terminal->drawnCols = screen.cols;
    terminal->drawnRows = screen.rows;
    terminal->drawn.assign(screen.cells.size(), ' ');
    terminal->redrawAll = true;
  }
  bool changed = terminal->redrawAll || screen.col != terminal->drawnCol ||
                 screen.row != terminal->drawnRow;
  std::vector<cchar_t> line(screen.cols);
  for (int row = 0; row < screen.rows; ++row) {
    const uint8_t* cells = &screen.cells[static_cast<size_t>(row) * screen.cols];
    uint8_t* drawn = &terminal->drawn[static_cast<size_t>(row) * screen.cols];
    if (!terminal->redrawAll && memcmp(cells, drawn, screen.cols) == 0) continue;
    for (int col = 0; col < screen.cols; ++col) {
      wchar_t text[2] = {Glyph(*terminal, cells[col]), 0};
      setcchar(&line[col], text, A_NORMAL, 0, nullptr);
    }
    // Placed without moving the cursor, so the bottom-right cell never scrolls.
    mvwadd_wchnstr(stdscr, row, 0, line.data(), screen.cols);
    memcpy(drawn, cells, screen.cols);
    changed = true;
  }
  if (!changed) return true;
  if (terminal->redrawAll) clearok(curscr, TRUE);
  terminal->redrawAll = false;
  wmove(stdscr, screen.row, screen.col);
  terminal->drawnCol = screen.col;
  terminal->drawnRow = screen.row;
  wnoutrefresh(stdscr);
  doupdate();
  terminal->lastFrameNs = time;
  if (terminal->answers != TerminalAnswers::kNo && !terminal->queryOut) {
    WriteAll(terminal->outFd, kStatusQuery, sizeof kStatusQuery - 1);
    terminal->queryOut = true;
    terminal->queryNs = time;
  }
  return true;
}

// Before the terminal is given back (to the shell, or to job control): waits
// until the answer still on its way has come or is overdue, so that it does not
// reach whoever reads the terminal next. Reads a byte at a time, leaving in the
// input what was typed after the answer; keys before it are the program's, which
// is ending or stopping.
void AwaitLastAnswer(Console* console) {
  ConsoleTerminal* terminal = console->terminal;
  while (terminal->queryOut) {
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
  terminal->queryOut = false;
}

// Takes the terminal's size into the model and curses after a resize.
void FollowTerminalSize(Console* console) {
  ConsoleTerminal* terminal = console->terminal;
  winsize size{};
  if (ioctl(terminal->outFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return;
  }
  if (size.ws_col != console->screen.cols || size.ws_row != console->screen.rows) {
    resizeterm(size.ws_row, size.ws_col);
    ResizeScreen(&console->screen, size.ws_col, size.ws_row);
  }
  terminal->redrawAll = true;
}

// The terminal's string for capability |name|; empty when it has none.
std::string TerminfoText(const char* name) {
  const char* text = tigetstr(const_cast<char*>(name));
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) return std::string();
  return text;
}

// After endwin: the model's rows written on the plain terminal, so that the last
// screen stays in view after the program, and the cursor where the model has it.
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
    for (size_t i = 0; i < length; ++i) AppendGlyph(*terminal, static_cast<uint8_t>(text[i]), &out);
  }
  std::string cup = TerminfoText("cup");
  if (!cup.empty()) out += tiparm(cup.c_str(), screen.row, screen.col);
  out += TerminfoText("cnorm");
  WriteAll(terminal->outFd, out.data(), out.size());
}

// Lets output held with Ctrl-S go, as Ctrl-Q would: the kernel does so when IXON
// is switched off, so it is, for a moment. Async-signal-safe.
void ResumeOutput(int fd) {
  int saved = errno;
  termios modes;
  if (tcgetattr(fd, &modes) == 0 && (modes.c_iflag & IXON)) {
    termios flowing = modes;
    flowing.c_iflag &= ~IXON;
    tcsetattr(fd, TCSANOW, &flowing);
    tcsetattr(fd, TCSANOW, &modes);
  }
  errno = saved;
}

// Gives the terminal back: the speaker silenced, curses left, the last screen
// drawn on the plain terminal, the modes as they were.
void LeaveTerminal(Console* console) {
  SilenceTone(&console->tone);
  ConsoleTerminal* terminal = console->terminal;
  if (terminal == nullptr || terminal->ended) return;
  terminal->ended = true;
  gResetLength = 0;
  // Output held with Ctrl-S would keep the writes below, and the drain of the
  // modes, waiting for a Ctrl-Q.
  ResumeOutput(terminal->outFd);
  AwaitLastAnswer(console);
  endwin();
  // The last frame is drawn here, on the plain terminal, where it stays.
  ShowScreenAfterEnd(console);
  if (gModesSaved) tcsetattr(terminal->inFd, TCSADRAIN, &gSavedModes);
}

void LeaveTerminalAtExit() {
  if (gConsole != nullptr) LeaveTerminal(gConsole);
}

// A crash: only async-signal-safe calls, then the signal's own end.
void OnCrashSignal(int signal) {
  // The speaker first: whatever happens to the terminal, it stops.
  if (gConsole != nullptr) SilenceTone(&gConsole->tone);
  if (gModesSaved) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
  if (gResetLength > 0) {
    ResumeOutput(STDOUT_FILENO);  // output held with Ctrl-S would keep the write waiting
    (void)!write(STDOUT_FILENO, gResetText, static_cast<size_t>(gResetLength));
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void OnSignal(int signal) {
  switch (signal) {
    case SIGINT: gBreak = 1; break;
    case SIGWINCH: gResize = 1; break;
    case SIGTSTP: gSuspend = 1; break;
    case SIGCONT: gContinued = 1; break;
    default:
      // A second request to end while the first waits for the program to reach
      // the console: end at once.
      if (gEndSignal != 0) OnCrashSignal(signal);
      gEndSignal = signal;
      break;
  }
  // To end or to stop, the program must get its output out: output held with Ctrl-S
  // would keep it waiting in a write for a Ctrl-Q. (Keys that raise signals resume
  // output themselves; kill does not.)
  if (signal != SIGWINCH && signal != SIGCONT && gResetLength > 0) ResumeOutput(STDOUT_FILENO);
  gSignalPending = 1;
  if (gWakeFds[1] >= 0) {
    int saved = errno;
    (void)!write(gWakeFds[1], "", 1);
    errno = saved;
  }
}

void Catch(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns to look at the flags
  sigaction(signal, &action, nullptr);
}

constexpr int kFlagSignals[] = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void InstallHandlers() {
  for (int signal : kFlagSignals) Catch(signal, OnSignal);
  for (int signal : kCrashSignals) Catch(signal, OnCrashSignal);
}

void RemoveHandlers() {
  for (int signal : kFlagSignals) ::signal(signal, SIG_DFL);
  for (int signal : kCrashSignals) ::signal(signal, SIG_DFL);
}

// The terminfo strings the crash path writes, gathered while it is safe to.
void PrepareResetText() {
  size_t length = 0;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    std::string text = TerminfoText(name);
    if (length + text.size() > sizeof gResetText) break;
    memcpy(gResetText + length, text.data(), text.size());
    length += text.size();
  }
  gResetLength = static_cast<sig_atomic_t>(length);
}

// Stops the program for the shell's job control and takes the terminal back on
// its return.
void Suspend(Console* console) {
  AwaitLastAnswer(console);
  endwin();
  ::signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Running again: the next frame takes curses mode back.
  Catch(SIGTSTP, OnSignal);
}

bool ReadTerminal(Console* console, int timeoutMs);

void DropTypedAhead(Console* console) {
  ConsoleTerminal* terminal = console->terminal;
  if (terminal != nullptr) {
    // Read rather than flushed: an answer to the status query among the bytes
    // is still counted, and is not waited for at the end.
    pollfd input{terminal->readFd, POLLIN, 0};
    while (poll(&input, 1, 0) == 1 && (input.revents & POLLIN) != 0 &&
           ReadTerminal(console, 0)) {
    }
  }
  console->pendingKeys.clear();
}

[[noreturn]] void EndBySignal(Console* console, int signal) {
  LeaveTerminal(console);
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

// Acts on the signals that arrived since the last look.
void HandleSignals(Console* console) {
  gSignalPending = 0;
  if (gEndSignal != 0) EndBySignal(console, gEndSignal);
  if (gBreak) {
    gBreak = 0;
    // The break key: typed-ahead keys go, "^C" and a line end show, status 255.
    DropTypedAhead(console);
    PutText(&console->screen, "^C");
    PutLineEnd(&console->screen);
    EndProgram(console, 255);
  }
  ConsoleTerminal* terminal = console->terminal;
  if (terminal == nullptr || terminal->ended) return;
  if (gSuspend) {
    gSuspend = 0;
    Suspend(console);
    gContinued = 1;
  }
  if (gContinued) {
    gContinued = 0;
    // The shell may have changed the modes and the screen while we were stopped.
    reset_prog_mode();
    gResize = 1;
  }
  if (gResize) {
    gResize = 0;
    FollowTerminalSize(console);
  }
}

inline void CheckSignals(Console* console) {
  if (gSignalPending) HandleSignals(console);
}

// Decodes the bytes the terminal has sent; waits up to |timeoutMs| for the first
// (-1: until something happens). False on a hang-up.
bool ReadTerminal(Console* console, int timeoutMs) {
  ConsoleTerminal* terminal = console->terminal;
  pollfd watch[2] = {{terminal->readFd, POLLIN, 0}, {gWakeFds[0], POLLIN, 0}};
  int ready = poll(watch, 2, timeoutMs);
  if (ready <= 0) return true;  // nothing yet, or a signal to look at
  if (watch[1].revents & POLLIN) {
    char drained[64];
    while (read(gWakeFds[0], drained, sizeof drained) > 0) {
    }
  }
  const pollfd& input = watch[0];
  if (input.revents == 0) return true;  // a signal woke us: the caller looks at it
  if ((input.revents & POLLIN) == 0) return false;
  uint8_t bytes[256];
  ssize_t count = read(terminal->readFd, bytes, sizeof bytes);
  if (count < 0) return errno == EINTR || errno == EAGAIN;
  if (count == 0) return false;
  for (ssize_t i = 0; i < count; ++i) {
    DecodeKeyByte(&terminal->decoder, bytes[i], &console->pendingKeys);
  }
  TakeAnswers(terminal);
  terminal->lastByteNs = NowNs();
  return true;
}

// A lone ESC that nothing followed in time is the Escape key.
void EndEscapeWait(Console* console, int64_t now) {
  ConsoleTerminal* terminal = console->terminal;
  if (KeyDecoderPending(terminal->decoder) && now - terminal->lastByteNs >= kEscapeWaitNs) {
    FlushKeyDecoder(&terminal->decoder, &console->pendingKeys);
  }
}

// Waits for what the terminal sends, a signal, the end of the wait for the rest of
// an escape sequence, or, when |heldFrame|, the answer the frame waits for being
// overdue, whichever comes first; then acts on it.
void AwaitTerminal(Console* console, bool heldFrame) {
  ConsoleTerminal* terminal = console->terminal;
  int64_t now = NowNs();
  int64_t waitNs = -1;
  if (heldFrame) waitNs = std::max<int64_t>(0, terminal->queryNs + kAnswerWaitNs - now);
  if (KeyDecoderPending(terminal->decoder)) {
    int64_t left = std::max<int64_t>(0, terminal->lastByteNs + kEscapeWaitNs - now);
    waitNs = waitNs < 0 ? left : std::min(waitNs, left);
  }
  int timeoutMs = waitNs < 0 ? -1 : static_cast<int>((waitNs + 999'999) / 1'000'000);
  if (!ReadTerminal(console, timeoutMs)) EndBySignal(console, SIGHUP);
  EndEscapeWait(console, NowNs());
  CheckSignals(console);
}

}  // namespace

bool OpenConsole(Console* console, std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "standard input and output must be a terminal";
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &gSavedModes) == 0) gModesSaved = 1;
  if (gWakeFds[0] < 0 && pipe2(gWakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    gWakeFds[0] = gWakeFds[1] = -1;  // waits then end at the next key instead
  }
  // Ours first: curses leaves alone the signals that are already caught.
  InstallHandlers();
  setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const char* term = getenv("TERM");
  SCREEN* curses = newterm(nullptr, stdout, stdin);
  if (curses == nullptr) {
    RemoveHandlers();
    *error = term == nullptr || *term == 0
                 ? std::string("TERM is not set: the terminal type is unknown")
                 : std::string("the terminal type TERM=") + term + " is unknown";
    return false;
  }
  auto* terminal = new ConsoleTerminal;
  terminal->curses = curses;
  terminal->utf8 = codeset != nullptr && strcmp(codeset, "UTF-8") == 0;
  terminal->readFd = open("/proc/self/fd/0", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (terminal->readFd < 0) terminal->readFd = terminal->inFd;  // no /proc: the shared one
  cbreak();   // single keys, while Ctrl-C still raises SIGINT
  noecho();
  nonl();     // Enter reads as CR
  typeahead(-1);  // draw whole frames even while keys wait
  idlok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  console->terminal = terminal;
  // The status query is an ECMA-48 control; a terminal addressed otherwise is
  // not asked.
  if (TerminfoText("cup").rfind("\x1b[", 0) != 0) terminal->answers = TerminalAnswers::kNo;
  PrepareResetText();
  ResetScreen(&console->screen, COLS, LINES);
  gConsole = console;
  atexit(LeaveTerminalAtExit);
  return true;
}

bool OpenConsoleTones(Console* console, std::string* error) {
  const char* choice = getenv("KAVROTONE");
  int terminalFd = console->terminal != nullptr ? console->terminal->outFd : -1;
  return OpenToneOutput(&console->tone, choice != nullptr ? choice : "", terminalFd, error);
}

void ConsoleClear(Console* console) {
  CheckSignals(console);
  ClearScreen(&console->screen);
}

void ConsoleGoto(Console* console, int col, int row) {
  CheckSignals(console);
  GotoXY(&console->screen, col, row);
}

void ConsoleWrite(Console* console, std::string_view text) {
  CheckSignals(console);
  PutText(&console->screen, text);
}

void ConsoleWriteChar(Console* console, uint8_t ch) {
  CheckSignals(console);
  PutChar(&console->screen, ch);
}

void ConsoleWriteNumber(Console* console, long long value, int width) {
  CheckSignals(console);
  PutNumber(&console->screen, value, width);
}

void ConsoleLineEnd(Console* console) {
  CheckSignals(console);
  PutLineEnd(&console->screen);
}

void ConsolePresent(Console* console) {
  CheckSignals(console);
  // A frame held for the terminal's answer goes once KeyWaiting has read it.
  if (!DrawFrame(console, false)) KeyWaiting(console);
}

bool KeyWaiting(Console* console) {
  CheckSignals(console);
  if (!console->pendingKeys.empty()) return true;
  ConsoleTerminal* terminal = console->terminal;
  if (terminal == nullptr) return false;
  int64_t now = NowNs();
  if (now < terminal->nextInputCheckNs) return false;
  terminal->nextInputCheckNs = now + kInputCheckNs;
  if (!ReadTerminal(console, 0)) EndBySignal(console, SIGHUP);
  EndEscapeWait(console, now);
  DrawFrame(console, false);
  return !console->pendingKeys.empty();
}

uint8_t ReadKey(Console* console) {
  CheckSignals(console);
  while (console->pendingKeys.empty()) {
    // No terminal: the keys placed in pendingKeys were all the input there is.
    if (console->terminal == nullptr) EndBySignal(console, SIGHUP);
    // A frame held for the terminal's answer is drawn as soon as it comes, or is
    // overdue, unless a key comes first.
    AwaitTerminal(console, !DrawFrame(console, true));
  }
  uint8_t key = static_cast<uint8_t>(console->pendingKeys.front());
  console->pendingKeys.erase(0, 1);
  return key;
}

std::string ReadLine(Console* console) {
  LineEditor editor;
  while (!editor.done) {
    LineStep step = EditLine(&editor, ReadKey(console), kMaxLineLength);
    switch (step.echo) {
      case LineEcho::kNothing:
        break;
      case LineEcho::kChar:
        ConsoleWriteChar(console, static_cast<uint8_t>(editor.text.back()));
        break;
      case LineEcho::kErase:
        for (int i = 0; i < step.count; ++i) EraseBack(&console->screen);
        break;
      case LineEcho::kEnd:
        ConsoleLineEnd(console);
        break;
    }
  }
  return editor.text;
}

void SoundTone(Console* console, unsigned hertz, unsigned milliseconds) {
  CheckSignals(console);
  // The tone goes with what the screen shows: a held frame is drawn first.
  while (!DrawFrame(console, true)) AwaitTerminal(console, true);
  PlayTone(&console->tone, hertz, milliseconds);
  CheckSignals(console);
}

void EndProgram(Console* console, int status) {
  LeaveTerminal(console);
  exit(status);
}

void RuntimeError(Console* console, int code, const char* place) {
  char line[32];
  snprintf(line, sizeof line, "Runtime error %03d at ", code);
  ConsoleWrite(console, line);
  ConsoleWrite(console, place);
  ConsoleWrite(console, ".");
  ConsoleLineEnd(console);
  EndProgram(console, code);
}

void EndWithMessage(Console* console, std::string_view message, int status) {
  ConsoleWrite(console, message);
  ConsoleLineEnd(console);
  EndProgram(console, status);
}
