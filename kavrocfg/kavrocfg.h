// The configuration program's shared records: the program-wide state its stages
// pass along, and (from errors.h) the ways it ends.
#pragma once

#include <string>

#include "configformat/controls.h"
#include "console/console.h"
#include "kavrocfg/errors.h"
#include "portio/portio.h"
#include "tones/tone.h"

namespace kavrocfg {

// Everything the stages share, from start-up to the end of the program.
struct ConfigProgram {
  console::Console console;
  tones::ToneOutput tone;       // registered with the console, which silences it on every way out
  std::string configDirectory;  // KAVROPATH exactly as the environment gives it
  portio::PortBinding port;
  std::string simFile;  // KAVROSIM as given: the simulated interface, or empty for ppdev
  configformat::ControlMap map;
  int joysticks = configformat::kJoysticks;  // the dialogue ends after this joystick; the rest
                                             // stay unassigned
  bool handsFree = false;  // a switch closed alone starts an attempt as well as a key
};

}  // namespace kavrocfg
