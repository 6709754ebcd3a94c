// The live picture: the six joysticks as a configuration file places them, each
// control lit while its switch is closed, a joystick the file leaves out shown as
// absent, the closed switches no control holds and the worn ones named, what the
// reads say of the port, and the control being mended; put into the screen model's
// cells in place.
#pragma once

#include <cstdint>
#include <string>

#include "configformat/configformat.h"
#include "console/screen.h"

namespace kavroview {

// What the picture shows besides the file's mapping.
struct PictureState {
  std::string title;                // the first row: which file, on which port
  uint32_t closed = 0;              // the positions closed now, debounced; SwitchBit layout
  uint32_t worn = 0;                // the positions found bouncing past their hold since the start
  unsigned holdMs = 0;              // that hold
  std::string portNote;             // what the reads say of the port (no interface, a flickering
                                    // line, a stuck switch, nothing closed); empty: nothing
  configformat::JoyControl chosen;  // the control marked as chosen; joystick 0: none
  std::string mendWords;            // what mending a control does now; empty: nothing
  std::string help;                 // the help row's words
  bool operator==(const PictureState&) const = default;
};

// The size the picture needs; a smaller window shows the console's notice. Ten rows
// (the demo's pane above the panel's at 80 x 24) show it all but for words that
// need more rows; from kFullPictureRows rows on, everything shows.
constexpr int kPictureCols = 78;
constexpr int kPictureRows = 10;
constexpr int kFullPictureRows = 14;

// The rows the picture takes in a window of |windowRows|, the help row last.
int PictureRows(int windowRows);

// Draws the whole picture from the top-left corner in PictureRows of the screen's,
// each row padded to the screen's width and cut to it, the rows below it blank,
// and the cursor at the start of the last row, the help row. A control the file places is shown by
// its word, in capitals within brackets while one of its switches is closed; a control it does not
// place is left blank; the chosen control, while open, stands between '>' and '<' instead. Below
// the closed switches no control holds, the worn ones, the port note and the mending's words, each
// wrapped at blanks to the screen's width, share the rows up to the help row: where they are short,
// the worn row gives way first, then the closed one where it would read "none", then the note's
// last rows. Only cells that differ count as changes, so the same picture drawn again changes
// nothing. Never scrolls.
void DrawPicture(console::Screen* screen, const configformat::ConfigReading& config,
                 const PictureState& state);

// How the picture names matrix position |position|: the control that holds it
// ("joystick 2 fire, address 9 paper-end"), or its address and line alone, with
// the joystick whose extra button it may be where the file cannot tell.
std::string PositionName(const configformat::ConfigReading& config, int position);

}  // namespace kavroview
