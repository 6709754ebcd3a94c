// The console's inner record and the calls its files share: the terminal as the
// console drives it (capabilities.h, render.h, pacer.h hold its parts), drawing
// (output.cpp), the window's size (window.cpp), reading the terminal (input.cpp),
// and the signals and the program's end (signals.cpp). Not for the programs.
#pragma once

#include <csignal>
#include <cstdint>
#include <curses.h>
#include <string>

#include "console/capabilities.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/pacer.h"
#include "console/render.h"
#include "console/screen.h"

namespace console {

// How the console silences the program's speaker, which it does not know: the
// speaker's own stop and the speaker it stops. The crash path calls it from a
// signal handler, where nothing may allocate, take a lock or meet a half-made
// object, so it is the plainest thing such a handler can call: a function pointer
// and a pointer to its data, written once before any tone and only read after.
// (The speaker's own type here would link the sound card's library into every
// program on the console.)
struct ConsoleSilencer {
  void (*silence)(const void* speaker) = nullptr;  // async-signal-safe
  const void* speaker = nullptr;
};

struct ConsoleTerminal;

// The console's record, behind Console: the screen model the programs write, the
// keys decoded and not yet read, the speaker to silence and the terminal it is
// drawn on.
struct ConsoleRecord {
  Screen screen;
  ConsoleSilencer silencer;
  ConsoleTerminal* terminal = nullptr;  // none: a model console (model.h), drawn nowhere
  std::string pendingKeys;              // bytes decoded but not yet read, oldest first
};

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
  TerminalCaps caps;
  bool ended = false;  // the terminal has been given back
  TerminalPicture picture;
  Pacer pacer;
  // The least size the program asked for: the model is as large as it and as the
  // terminal's own size (picture.windowCols x picture.windowRows), and as it ever
  // was; while the terminal is smaller than asked it shows a notice instead.
  int needCols = 1;
  int needRows = 1;
  bool noticeShown = false;  // the notice for the present size is on the terminal
  KeyDecoder decoder;
  int64_t lastByteNs = 0;  // when the decoder was last fed
};

// --- output.cpp: drawing

// What DrawFrame did.
enum class FrameOutcome {
  kNothing,  // nothing to draw: the terminal shows the model, or no frame is due
  kSent,     // a frame, or a piece of one, went out
  kHeld,     // a frame (or its rest) waits for the terminal's answer to the last piece
};

// Draws the model if it differs from what the terminal shows. Unless |now|, not
// before the next frame is due; |now| (the program waits for a key) also starts a
// new frame at the cursor rather than going on with one that went out in part.
// Held: call again once the terminal's answer came (or is overdue).
FrameOutcome DrawFrame(Console* console, bool now);

// After endwin: the model's rows written on the plain terminal, so that the last
// screen stays in view after the program, and the cursor where the model has it.
void ShowScreenAfterEnd(Console* console);

// --- window.cpp: the window's size

// The programs' screen is the PC's text screen: 80 columns in a wider window (the
// columns beyond stay blank), fewer in a window that starts narrower unless the
// program asked for more; its rows follow the window's height. A window made
// smaller never makes it smaller: it shows the part around the cursor.
constexpr int kScreenCols = 80;

// Takes the terminal's size into curses and the model after a resize.
void FollowTerminalSize(Console* console);

// Grows the model to the terminal's size (80 columns at most), or to the size the
// program needs where that is larger; it never shrinks, so that nothing the
// programs wrote is lost, and the picture is told the window's size.
void FitModel(Console* console);

// --- input.cpp: reading the terminal

// Decodes the bytes the terminal has sent, the answers to the status query going
// to the pacer; waits up to |timeoutMs| for the first (-1: until something
// happens), or until |otherFd| (when not negative) has something to read. False on
// a hang-up.
bool ReadTerminal(Console* console, int timeoutMs, int otherFd = -1);

// Waits for what the terminal sends, a signal, the end of the wait for the rest of
// an escape sequence, or, when |heldFrame|, the answer the frame waits for being
// overdue, or |limitNs| (-1: no limit), or something to read on |otherFd| (-1:
// none), whichever comes first; then acts on it.
void AwaitTerminal(Console* console, bool heldFrame, int64_t limitNs = -1, int otherFd = -1);

// A look for a key at |now|: decodes what the terminal has sent, without waiting,
// and makes a lone ESC that nothing followed in time the Escape key; a hang-up ends
// the program.
void LookAtTerminal(Console* console, int64_t now);

// Before the terminal is given back (to the shell, or to job control): waits
// until the answer still on its way has come or is overdue, so that it does not
// reach whoever reads the terminal next.
void AwaitLastAnswer(Console* console);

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

// Keeps |caps|' reset text for the crash path.
void PrepareResetText(const TerminalCaps& caps);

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

}  // namespace console
