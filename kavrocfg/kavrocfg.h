// The configuration program's shared records: the program-wide state its stages
// pass along, and the error kinds it reports.
#pragma once

#include <cstdint>
#include <string>

#include "configformat/controls.h"
#include "console/console.h"
#include "portio/portio.h"
#include "tones/tone.h"

namespace kavrocfg {

// Everything the stages share, from start-up to the end of the program.
struct ConfigProgram {
  console::Console console;
  tones::ToneOutput tone;       // registered with the console, which silences it on every way out
  std::string configDirectory;  // KAVROPATH exactly as the environment gives it
  portio::PortBinding port;
  configformat::ControlMap map;
  int joysticks = configformat::kJoysticks;  // the dialogue ends after this joystick; the rest
                                             // stay unassigned
  bool handsFree = false;  // a switch closed alone starts an attempt as well as a key
};

// The exit status when the port fails or goes away after it was bound.
constexpr int kPortFaultStatus = 1;

// The kinds of error report. The exit status of a report is the kind's number.
enum class ErrorKind : int16_t {
  kNone = 0,
  kNoConfigDirectory = 1,
  kInvalidPortDigit = 2,
  kPortNotOneDigit = 3,
  kConfigWriteError = 4,
  kPortNotBound = 5,
};

}  // namespace kavrocfg
