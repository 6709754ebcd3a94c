// The front panel of the simulated interface: which switch each joystick control
// closes, what each key does to the switches, and the panel drawn on the screen
// model from one sample of the interface file.
#pragma once

#include <cstdint>
#include <string>

#include "configformat/controls.h"
#include "console/screen.h"
#include "portio/portio.h"
#include "portio/simport.h"

namespace kavrosim {

// The panel's wiring: which matrix position each control of each joystick closes,
// as a control map (a cell of (0, kNoLine): the control is not wired).
//
// The documented example's joysticks, each control on its switch, and two extras:
// joystick 1's on (15, busy) and joystick 3's on (15, paper-end). Each reads back
// from the file beyond doubt; joystick 1's on paper-end would be written as a free
// position is, and read as one that may be free.
configformat::ControlMap PanelWiring();

// What the panel drives and how; changed only by keys.
struct PanelState {
  int port = 1;      // the port shown and driven, 1 to 3
  int joystick = 1;  // the joystick the direction and button keys act on
  // Closing a switch opens every other switch of the port, as a stick moved from
  // one direction to the next does: what a person learning controls one by one needs.
  bool oneAtATime = true;
  bool quitKeys = true;  // q and Escape end the panel; false: only Ctrl-C does
  bool quit = false;
  uint32_t asked = 0;  // the file's asked word as last followed (SimAskedWord)
};

// Follows what a learning program asks for: when the file's asked word |word|
// differs from the one last followed and names a port, a joystick and a control
// (ParseSimAskedWord), the panel shows that port and selects that joystick, once
// |closedSwitches| (the shown port's) are all open: the key that closed the last
// switch must still open it, and the program counts nothing until all are open.
// A word unchanged since changes nothing, so a digit key's choice stands until
// the program asks for another control; a word out of range is let be.
void FollowAsked(PanelState* state, uint32_t word, uint32_t closedSwitches);

// Acts on one key as ReadKey gives it (|key| 0: an extended key, |scan| its scan
// code): digits 1-6 select a joystick; arrows or w a s d toggle its directions,
// space or f its fire button, e its extra button; 0 or Backspace opens every switch;
// o turns one-at-a-time on or off; p shows the next port; b takes the shown port
// away (base 0) or puts it back; q or Escape quits where |state| has quitKeys.
// Letters in either case. A
// toggle closes an open switch and opens a closed one. Other keys do nothing.
void HandlePanelKey(PanelState* state, portio::SimFileLayout* file,
                    const configformat::ControlMap& wiring, uint8_t key, uint8_t scan);

// One sample of the shown port, taken once a frame, and the access rates.
struct PanelSample {
  portio::SimPortRecord port;  // copied field by field with atomic loads
  uint8_t status = 0;          // what a status read would give now
  double writesPerSecond = 0;
  double readsPerSecond = 0;
};

// Takes the sample of |state|'s port from |file|; the rates are the caller's.
PanelSample SamplePort(const portio::SimFileLayout& file, const PanelState& state);

// Rows the panel needs; it is 66 columns wide. A smaller screen shows what fits.
constexpr int kPanelRows = 11;
constexpr int kPanelCols = 66;

// Draws the whole panel from the top-left corner, each row padded to the screen's
// width, and leaves the cursor on the selected joystick. Writes nothing outside
// the screen and never scrolls it.
void DrawPanel(console::Screen* screen, const PanelState& state,
               const configformat::ControlMap& wiring, const PanelSample& sample);

// |count| a second as a short text of three figures at most: "0/s", "950/s",
// "12.3k/s", "1.25M/s", "634M/s", "4.20G/s"; never wider than kRateTextWidth.
constexpr int kRateTextWidth = 7;
std::string RateText(double perSecond);

}  // namespace kavrosim
