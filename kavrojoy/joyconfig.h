// Reading the configuration file that kavrocfg writes: which joystick control sits
// at each of the 32 matrix positions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kavrocfg/kavrocfg.h"
#include "portio/portio.h"

// The control at one matrix position; joystick 0 where none sits.
struct JoyControl {
  uint8_t joystick = 0;  // 1 to 6
  ControlKind kind = ControlKind{0};
};

// A parsed configuration file, indexed by PositionNumber. One control may sit at
// several positions only where the file's "not assigned" text reads as an extra
// button (see ParseJoyConfig).
struct JoyConfig {
  JoyControl positions[kMatrixPositions];
};

// Reads the 190 bytes of a configuration file: 16 lines of 10 characters, CR LF
// after each but the last, line k starting with k in decimal padded to two columns
// and holding the entry of address k's paper-end position in columns 3 to 6 and of
// its busy position in columns 7 to 10. An entry is a space, a joystick 1 to 6, a
// space and one of the letters l r u d f * (left, right, up, down, fire, extra).
//
// kavrocfg writes a position it leaves unassigned as " 1 *" (paper-end) or " 2 *"
// (busy), which read exactly as the extra button of joystick 1 or 2; so they are
// read, and these two texts may stand at any number of positions, the extra then
// sitting at each of them. Where the file also names that extra where no such
// doubt exists (joystick 1's on a busy position, joystick 2's on a paper-end one),
// the doubtful texts are the unassigned positions, and read as no control.
//
// Refused, with false and a message that names the line and columns: another
// length, an address column that is not the line's own, an entry of another form,
// a line end other than CR LF, and any other control named at two positions.
bool ParseJoyConfig(std::string_view bytes, JoyConfig* config, std::string* error);

// Reads and parses the file at |path|; on failure the message starts with the path.
bool ReadJoyConfig(const std::string& path, JoyConfig* config, std::string* error);

// True when some position holds a control of |joystick| (1 to 6) / of that kind.
bool JoystickConfigured(const JoyConfig& config, int joystick);
bool ControlConfigured(const JoyConfig& config, int joystick, ControlKind kind);
