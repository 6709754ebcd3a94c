// The configuration program's shared records: the control map it learns, the
// program-wide state its stages pass along, and the error kinds it reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "portio/portio.h"

// The six controls of a joystick, in the order they are learned and written.
enum ControlKind : int { kLeft = 1, kRight, kUp, kDown, kFire, kExtra };
constexpr int kJoysticks = 6;
constexpr int kControlKinds = 6;

// The word shown while a control is learned, and its letter in the configuration file.
const char* ControlWord(ControlKind kind);
char ControlLetter(ControlKind kind);

// Which matrix position each control occupies; (0, kNoLine) where none is learned.
struct ControlMap {
  SwitchId cells[kJoysticks][kControlKinds] = {};  // [joystick - 1][kind - 1]
};

// The cell of joystick |joystick| (1 to 6) and control |kind|.
inline SwitchId& MapCell(ControlMap* map, int joystick, ControlKind kind) {
  return map->cells[joystick - 1][kind - 1];
}

// Everything the stages share, from start-up to the end of the program.
struct ConfigProgram {
  Console console;
  std::string configDirectory;  // KAVROPATH exactly as the environment gives it
  PortBinding port;
  ControlMap map;
  int joysticks = kJoysticks;   // the dialogue ends after this joystick; the rest
                                // stay unassigned
};

// The kinds of error report. The exit status of a report is the kind's number.
enum ErrorKind : int16_t {
  kNoConfigDirectory = 1,
  kInvalidPortDigit = 2,
  kPortNotOneDigit = 3,
  kConfigWriteError = 4,
  kPortNotBound = 5,
};
