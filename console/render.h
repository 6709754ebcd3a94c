// The renderer: the bytes that turn what the terminal shows into the screen model,
// one piece at a time, with the terminal's own strings. Pure: no clock, no
// terminal; the caller writes the bytes and paces them. Not for the programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/capabilities.h"
#include "console/screen.h"

namespace console {

// What the terminal shows, as far as the bytes rendered so far bring it: the part of
// the model that fits the window (the view), from the window's top-left corner.
struct TerminalPicture {
  std::vector<uint8_t> cells;  // rows * cols bytes, row-major, as the view shows them
  int cols = 0;                // the view's size
  int rows = 0;
  int cursorCol = -1;  // the model's cursor when it was last placed
  int cursorRow = -1;
  uint64_t changes = ~uint64_t{0};  // the model's changes when its last frame began
  uint64_t scrolls = 0;             // the model's scrolls when it was last rendered
  // The window's size (0: unknown, taken as the model's). A window smaller than the
  // model shows the view of it around the cursor; where the window is wider than
  // the model, the model's bottom-right cell is not the window's.
  int windowCols = 0;
  int windowRows = 0;
  // The model's cell shown in the window's top-left corner, as last rendered.
  int viewLeft = 0;
  int viewTop = 0;
  bool unknown = true;  // the terminal's contents are unknown
  // A frame that went out in part: its rows go from the cursor's row at its start
  // (frameCursorRow) up, then down; frameNextStep is the first not yet rendered.
  bool frameUnfinished = false;
  int frameCursorRow = 0;
  int frameNextStep = 0;
};

// The part of a model that a window shows: |cols| x |rows| cells from column |left|
// and row |top| of the model (from 0).
struct View {
  int left = 0;
  int top = 0;
  int cols = 0;
  int rows = 0;
};

// The view of |screen| in |picture|'s window: as much of the model as the window
// holds, where it stood while the cursor is still inside, else moved to bring the
// cursor in: by the rows it needs, and by half the window's columns at least;
// never past the model's edges, so that a window as large as the model shows it
// whole.
View PlaceView(const TerminalPicture& picture, const Screen& screen);

// Whether the next piece must start from a cleared terminal: its contents are
// unknown, or it is sized otherwise than the view of |screen| it is to show.
bool PictureStale(const TerminalPicture& picture, const Screen& screen);

// The picture of a terminal just cleared, sized as the view of |screen|: all
// blank, its next piece a whole frame.
void BlankPicture(TerminalPicture* picture, const Screen& screen);

// Whether the terminal shows |screen| as it stands (and no frame is unfinished).
bool PictureCurrent(const TerminalPicture& picture, const Screen& screen);

// The bytes of one piece of a frame that brings |picture| to the view of |screen|
// (PlaceView), and |picture| brought to what the terminal shows once it has taken
// them in; empty when it shows that already, cursor and all. The scroll the model
// made since the last piece comes first (where |caps| can scroll and the view stayed
// in place), then changed rows, nearest
// the cursor first, while their bytes stay within |budget| (the first row goes
// whatever its size); the piece ends with the cursor's move. |newFrame| begins a
// new frame at the cursor rather than going on with one that went out in part; a
// frame on an unknown or stale picture is rendered whole, ignoring |budget|.
std::string RenderPiece(const Screen& screen, TerminalPicture* picture, const TerminalCaps& caps,
                        size_t budget, bool newFrame);

// On a cleared terminal: |notice|'s rows that are not blank, each byte as it is,
// and the cursor where |notice| has it.
std::string RenderNotice(const Screen& notice, const TerminalCaps& caps);

// After curses has ended, on the plain terminal: a clear, then the rows of the view
// of |screen| in |picture|'s window down to the cursor's or the last that is not
// blank, one a line, so that the last screen stays in view after the program as the
// window showed it, and the cursor where the model has it, shown.
std::string RenderLastScreen(const Screen& screen, const TerminalPicture& picture,
                             const TerminalCaps& caps);

}  // namespace console
