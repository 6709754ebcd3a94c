// The terminal's output: frames of the screen model, each piece rendered
// (render.h), paced (pacer.h) and written here; the notice of a window too small;
// and the last screen left in view on the plain terminal after the end.
//
// The console keeps its own picture of what the terminal shows and writes the
// changes itself, with the terminal's strings from terminfo. curses starts and ends
// the terminal's mode and clears it, and is handed nothing to draw: its own update
// compares whole screens and looks for scrolls by matching rows, and then scrolls
// and rewrites far more than a piece of a frame was to hold.

#include "console/terminal.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace console {

namespace {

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

void WriteAll(int fd, const std::string& text) { WriteAll(fd, text.data(), text.size()); }

// Has curses clear the terminal, taking its mode (the screen of its own, where the
// terminal has one) back first after the program was stopped.
void ClearTerminal() {
  clearok(curscr, TRUE);
  doupdate();
}

// In place of the model on a terminal smaller than the program needs: which size
// is needed, wrapped at blanks to the window.
void DrawSizeNotice(ConsoleTerminal* terminal) {
  char text[96];
  snprintf(text, sizeof text, "This window is %d x %d: make it at least %d x %d.",
           terminal->picture.windowCols, terminal->picture.windowRows, terminal->needCols,
           terminal->needRows);
  Screen notice;
  ResetScreen(&notice, terminal->picture.windowCols, terminal->picture.windowRows);
  PutWrappedText(&notice, text);
  ClearTerminal();
  WriteAll(terminal->outFd, RenderNotice(notice, terminal->caps));
  terminal->noticeShown = true;
  // Whatever the model holds is drawn whole once the window is large enough.
  terminal->picture.unknown = true;
}

}  // namespace

FrameOutcome DrawFrame(Console* console, bool now) {
  ConsoleTerminal* terminal = console->record->terminal;
  if (terminal == nullptr || terminal->ended) return FrameOutcome::kNothing;
  if (!ConsoleFits(*console)) {
    if (terminal->noticeShown) return FrameOutcome::kNothing;
    DrawSizeNotice(terminal);
    return FrameOutcome::kSent;
  }
  const Screen& screen = console->record->screen;
  TerminalPicture* picture = &terminal->picture;
  Pacer* pacer = &terminal->pacer;
  if (PictureCurrent(*picture, screen)) return FrameOutcome::kNothing;
  bool resuming = picture->frameUnfinished;
  int64_t time = NowNs();
  if (!now && !resuming && time < pacer->nextFrameNs) return FrameOutcome::kNothing;
  if (AwaitsAnswer(pacer, time)) return FrameOutcome::kHeld;
  bool stale = PictureStale(*picture, screen);
  if (stale) {
    ClearTerminal();
    BlankPicture(picture, screen);
  }
  // A piece that the terminal takes in in a frame's time goes at once; the rest of
  // the frame follows piece by piece as the answers come, unless the program waits
  // for a key: then its screen as it stands goes first, from the cursor.
  bool newFrame = now || stale || !resuming;
  std::string out = RenderPiece(screen, picture, terminal->caps, PieceBudget(*pacer), newFrame);
  if (out.empty()) return FrameOutcome::kNothing;
  bool measured = MeasuresPiece(*pacer, out.size());
  if (measured) WriteAll(terminal->outFd, kStatusQuery, sizeof kStatusQuery - 1);
  WriteAll(terminal->outFd, out);
  if (PieceSent(pacer, out.size(), measured, newFrame, time)) {
    WriteAll(terminal->outFd, kStatusQuery, sizeof kStatusQuery - 1);
  }
  bool restHeld = picture->frameUnfinished && pacer->queriesOut > 0;
  return restHeld ? FrameOutcome::kHeld : FrameOutcome::kSent;
}

void ShowScreenAfterEnd(Console* console) {
  ConsoleTerminal* terminal = console->record->terminal;
  WriteAll(terminal->outFd,
           RenderLastScreen(console->record->screen, terminal->picture, terminal->caps));
}

}  // namespace console
