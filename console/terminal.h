// The console's inner pieces that its files share: what the terminal shows and how
// far it has taken in our output (output.cpp), the signals and the program's end
// (signals.cpp), and the reading of keys (console.cpp). Not for the programs.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <curses.h>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"

namespace console {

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
  bool utf8 = false;             // the locale writes UTF-8: CP437 glyphs are shown
  std::string cursorAddress;     // the terminal's cup string, without its delays
  std::string cursorRight;       // its cuf (n columns right), empty where it has none
  std::string clearToLineEnd;    // its el, empty where it has none
  std::string scrollUpBy;        // its indn (n rows up from the bottom row), or empty
  std::string scrollUpOne;       // its ind (one row up from the bottom row), or empty
  bool lastCellScrolls = false;  // writing the bottom-right cell scrolls the screen
  bool ended = false;            // the terminal has been given back
  // What the terminal shows, as last drawn.
  std::vector<uint8_t> drawn;
  int drawnCols = 0;
  int drawnRows = 0;
  int drawnCol = -1;
  int drawnRow = -1;
  uint64_t drawnChanges = ~uint64_t{0};
  uint64_t drawnScrolls = 0;  // the model's scrolls when it was last drawn
  bool redrawAll = true;      // the terminal's contents are unknown
  // The terminal's own size, and the least size the program asked for: the model
  // is as large as both, and while the terminal is smaller than asked it shows a
  // notice instead of the model.
  int termCols = 80;
  int termRows = 25;
  int needCols = 1;
  int needRows = 1;
  bool noticeShown = false;  // the notice for the present size is on the terminal
  // When the next frame is due: one frame time after the last one was due, so that
  // a frame drawn late (the clock's grain, a sweep in the way) does not delay the
  // ones after it and the rate holds at 60 a second.
  int64_t nextFrameNs = 0;
  int64_t nextInputCheckNs = 0;  // KeyWaiting looks at the terminal from then on
  KeyDecoder decoder;
  int64_t lastByteNs = 0;  // when the decoder was last fed
  // Whether the terminal answers kStatusQuery, and the queries on their way: one
  // after each piece of a frame, and one more before a piece that is measured.
  TerminalAnswers answers = TerminalAnswers::kUnknown;
  int queriesOut = 0;
  int64_t queryNs = 0;    // when the last query went out
  int missedAnswers = 0;  // queries in a row whose answer did not come in time
  // How fast the terminal takes in what it is sent, measured between the answers to
  // the two queries around a piece: a frame larger than the terminal takes in a
  // frame's time goes in pieces, each waiting for the answer to the last, so that
  // a key's answer never queues behind more than one piece.
  size_t measuredBytes = 0;   // the piece between the two queries on their way, if measured
  int64_t firstAnswerNs = 0;  // when the first of those two answers came (fine clock)
  // The terminal's time per byte of output in the last pieces measured, oldest
  // first; all 0 while it keeps up (or is not yet measured).
  std::array<double, 4> recentNsPerByte{};
  // A frame that went out in part: its rows go from the cursor's row at its start
  // (frameCursorRow) up, then down; frameNextStep is the first not yet handed over.
  bool frameUnfinished = false;
  int frameCursorRow = 0;
  int frameNextStep = 0;
};

// How long a frame waits for the terminal's answer to the status query that ended
// the last one; an answer later than this is taken as lost (output.cpp tells why
// frames wait).
constexpr int64_t kAnswerWaitNs = 500'000'000;

// --- output.cpp: drawing and frame pacing

// The frame clock: CLOCK_MONOTONIC_COARSE in nanoseconds.
int64_t NowNs();

// The terminal's string for capability |name|, without its delays, for writing
// as it stands; empty when it has none.
std::string TerminfoText(const char* name);

// Takes the answers the decoder found: the query is answered.
void TakeAnswers(ConsoleTerminal* terminal);

// Draws the model if it differs from what the terminal shows. Unless |now|, not
// before the next frame is due; |now| (the program waits for a key) also starts a
// new frame at the cursor rather than going on with one that went out in part.
// False when a frame is due but waits for the terminal's answer to the last one,
// or went out in part and its rest waits for that answer: call again once it came.
bool DrawFrame(Console* console, bool now);

// Before the terminal is given back (to the shell, or to job control): waits
// until the answer still on its way has come or is overdue, so that it does not
// reach whoever reads the terminal next.
void AwaitLastAnswer(Console* console);

// Takes the terminal's size into curses and the model after a resize.
void FollowTerminalSize(Console* console);

// Sizes the model to the terminal's size, or to the size the program needs where
// that is larger; a model that loses rows below the cursor scrolls up first, so
// that the cursor's row and those above it are kept.
void FitModel(Console* console);

// After endwin: the model's rows written on the plain terminal, so that the last
// screen stays in view after the program, and the cursor where the model has it.
void ShowScreenAfterEnd(Console* console);

// --- signals.cpp: the signals, job control and the program's end

// Set by the signal handlers, read at the next console operation.
extern volatile sig_atomic_t gSignalPending;
// The handlers write a byte to gWakeFds[1], so that a wait for input that polls
// gWakeFds[0] and began just after the last look at the flags still ends at once.
extern int gWakeFds[2];

// Before curses starts: keeps the terminal's modes for the crash path, opens the
// wake pipe and installs our handlers, which curses then leaves alone.
void CatchSignals();

// Puts every signal CatchSignals took back to its default.
void RemoveHandlers();

// Once curses has started: gathers the terminfo strings the crash path writes.
void PrepareResetText();

// Once the console is open: the crash path silences |console|'s speaker, and the
// terminal is given back at exit too.
void WatchExits(Console* console);

// Gives the terminal back, then ends the program by |signal| as if it had not
// been caught.
[[noreturn]] void EndBySignal(Console* console, int signal);

// Acts on the signals that arrived since the last look: the break key and the
// requests to end end the program; suspend, continue and resize are followed.
void HandleSignals(Console* console);

// The look at the signals that every console call begins with: cheap when none
// arrived.
inline void CheckSignals(Console* console) {
  if (gSignalPending) HandleSignals(console);
}

// --- console.cpp: reading the terminal

// Decodes the bytes the terminal has sent; waits up to |timeoutMs| for the first
// (-1: until something happens), or until |otherFd| (when not negative) has
// something to read. False on a hang-up.
bool ReadTerminal(Console* console, int timeoutMs, int otherFd = -1);

}  // namespace console
