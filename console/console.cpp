// The console's public calls: opening it on the user's terminal, writing to the
// screen model, and the keys, read from the terminal and decoded here, each call
// looking first at the signals that arrived.

#include "console/console.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#include <unistd.h>

#include "console/lineedit.h"
#include "console/terminal.h"

namespace console {

namespace {

// How often KeyWaiting looks for input: well inside the 50 ms a key is answered in.
constexpr int64_t kInputCheckNs = 5'000'000;
// How long a lone ESC waits for the rest of a sequence before it is the Escape key.
constexpr int64_t kEscapeWaitNs = 25'000'000;

// A lone ESC that nothing followed in time is the Escape key.
void EndEscapeWait(Console* console, int64_t now) {
  ConsoleTerminal* terminal = console->terminal;
  if (KeyDecoderPending(terminal->decoder) && now - terminal->lastByteNs >= kEscapeWaitNs) {
    FlushKeyDecoder(&terminal->decoder, &console->pendingKeys);
  }
}

// Waits for what the terminal sends, a signal, the end of the wait for the rest of
// an escape sequence, or, when |heldFrame|, the answer the frame waits for being
// overdue, or |limitNs| (-1: no limit), or something to read on |otherFd| (-1:
// none), whichever comes first; then acts on it.
void AwaitTerminal(Console* console, bool heldFrame, int64_t limitNs = -1, int otherFd = -1) {
  ConsoleTerminal* terminal = console->terminal;
  int64_t now = NowNs();
  int64_t waitNs = limitNs;
  if (heldFrame) {
    int64_t left = std::max<int64_t>(0, terminal->queryNs + kAnswerWaitNs - now);
    waitNs = waitNs < 0 ? left : std::min(waitNs, left);
  }
  if (KeyDecoderPending(terminal->decoder)) {
    int64_t left = std::max<int64_t>(0, terminal->lastByteNs + kEscapeWaitNs - now);
    waitNs = waitNs < 0 ? left : std::min(waitNs, left);
  }
  int timeoutMs = waitNs < 0 ? -1 : static_cast<int>((waitNs + 999'999) / 1'000'000);
  if (!ReadTerminal(console, timeoutMs, otherFd)) EndBySignal(console, SIGHUP);
  EndEscapeWait(console, NowNs());
  CheckSignals(console);
}

// Looks the terminal type up before curses starts, writing nothing: a terminal
// that cannot place the cursor (TERM=dumb, a printing terminal) would show every
// screen run together on one line. An unknown type is left to newterm.
bool CanPlaceCursor(std::string_view terminalType, std::string* error) {
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return true;
  bool addressed = !TerminfoText("cup").empty();
  del_curterm(cur_term);
  if (!addressed) {
    *error =
        std::string("the terminal type TERM=").append(terminalType) + " cannot place the cursor";
  }
  return addressed;
}

}  // namespace

bool ReadTerminal(Console* console, int timeoutMs, int otherFd) {
  ConsoleTerminal* terminal = console->terminal;
  // poll passes over a negative descriptor: without |otherFd| the last entry is idle.
  pollfd watch[3] = {{terminal->readFd, POLLIN, 0}, {gWakeFds[0], POLLIN, 0}, {otherFd, POLLIN, 0}};
  int ready = poll(watch, 3, timeoutMs);
  if (ready <= 0) return true;  // nothing yet, or a signal to look at
  if (watch[1].revents & POLLIN) {
    char drained[64];
    while (read(gWakeFds[0], drained, sizeof drained) > 0) {
    }
  }
  const pollfd& input = watch[0];
  // A signal woke us, or |otherFd|: the caller looks at them.
  if (input.revents == 0) return true;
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

bool OpenConsole(Console* console, std::string_view terminalType, std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "standard input and output must be a terminal";
    return false;
  }
  if (!CanPlaceCursor(terminalType, error)) return false;
  // Ours first: curses leaves alone the signals that are already caught.
  CatchSignals();
  setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  SCREEN* curses = newterm(nullptr, stdout, stdin);
  if (curses == nullptr) {
    RemoveHandlers();
    *error = terminalType.empty()
                 ? std::string("TERM is not set: the terminal type is unknown")
                 : std::string("the terminal type TERM=").append(terminalType) + " is unknown";
    return false;
  }
  auto* terminal = new ConsoleTerminal;
  terminal->curses = curses;
  terminal->utf8 = codeset != nullptr && strcmp(codeset, "UTF-8") == 0;
  terminal->readFd = open("/proc/self/fd/0", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (terminal->readFd < 0) terminal->readFd = terminal->inFd;  // no /proc: the shared one
  cbreak();  // single keys, while Ctrl-C still raises SIGINT
  noecho();
  nonl();         // Enter reads as CR
  typeahead(-1);  // clear the screen even while keys wait
  terminal->cursorAddress = TerminfoText("cup");
  terminal->cursorRight = TerminfoText("cuf");
  terminal->clearToLineEnd = TerminfoText("el");
  terminal->scrollUpBy = TerminfoText("indn");
  terminal->scrollUpOne = TerminfoText("ind");
  // Automatic margins without the newline glitch: the cursor wraps, and from the
  // bottom row scrolls, as soon as the last column is written.
  terminal->lastCellScrolls =
      tigetflag(const_cast<char*>("am")) > 0 && tigetflag(const_cast<char*>("xenl")) <= 0;
  console->terminal = terminal;
  // The status query is an ECMA-48 control; a terminal addressed otherwise is
  // not asked.
  if (terminal->cursorAddress.rfind("\x1b[", 0) != 0) terminal->answers = TerminalAnswers::kNo;
  PrepareResetText();
  terminal->termCols = COLS;
  terminal->termRows = LINES;
  ResetScreen(&console->screen, COLS, LINES);
  WatchExits(console);
  return true;
}

int ConsoleTerminalFd(const Console& console) {
  return console.terminal != nullptr ? console.terminal->outFd : -1;
}

void SetConsoleSilencer(Console* console, void (*silence)(const void* speaker),
                        const void* speaker) {
  // The speaker before the call, each store kept in that order: a signal between
  // the two finds no call yet, never a call without its speaker.
  console->silencer.speaker = speaker;
  std::atomic_signal_fence(std::memory_order_release);
  console->silencer.silence = silence;
}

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

void ConsoleWriteWrapped(Console* console, std::string_view text) {
  CheckSignals(console);
  PutWrappedText(&console->screen, text);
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
  bool inputDue = now >= terminal->nextInputCheckNs;
  if (!inputDue && now < terminal->nextFrameNs) return false;
  // A frame due goes at once; one held for the terminal's answer looks for it.
  if (!inputDue && DrawFrame(console, false)) return false;
  terminal->nextInputCheckNs = now + kInputCheckNs;
  if (!ReadTerminal(console, 0)) EndBySignal(console, SIGHUP);
  EndEscapeWait(console, now);
  DrawFrame(console, false);
  return !console->pendingKeys.empty();
}

void AwaitKeyOrReadable(Console* console, int fd, int milliseconds) {
  CheckSignals(console);
  if (console->terminal == nullptr || !console->pendingKeys.empty()) return;
  // A frame held for the terminal's answer goes as soon as the answer comes.
  AwaitTerminal(console, !DrawFrame(console, false), int64_t{milliseconds} * 1'000'000, fd);
  DrawFrame(console, false);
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
  editor.startCol = console->screen.col;
  editor.cols = console->screen.cols;
  editor.utf8 = console->terminal != nullptr && console->terminal->utf8;
  while (!editor.done) {
    LineStep step = EditLine(&editor, ReadKey(console), kMaxLineLength);
    switch (step.echo) {
      case LineEcho::kNothing: break;
      case LineEcho::kChar:
        if (editor.text.back() == '\t') {
          for (int i = 0; i < step.count; ++i) ConsoleWriteChar(console, ' ');
        } else {
          ConsoleWriteChar(console, static_cast<uint8_t>(editor.text.back()));
        }
        break;
      case LineEcho::kErase:
        for (int i = 0; i < step.count; ++i) EraseBack(&console->screen);
        break;
      case LineEcho::kEnd: ConsoleLineEnd(console); break;
    }
  }
  return editor.text;
}

void ConsoleShowNow(Console* console) {
  CheckSignals(console);
  // A held frame is drawn now, not after what the program does next.
  while (!DrawFrame(console, true)) AwaitTerminal(console, true);
}

}  // namespace console
