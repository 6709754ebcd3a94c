// Start-up of the configuration program: the process-wide settings, its settings
// from the environment checked, the port binding and the empty control map.
#pragma once

#include <string>
#include <string_view>

#include "kavrocfg/kavrocfg.h"

namespace kavrocfg {

// The outcome of checking KAVROPATH and KAVROPORT, in the order the checks run.
struct SettingsCheck {
  ErrorKind error = ErrorKind::kNone;  // the settings are good
  int16_t value = 0;                   // passed to the report (the offending character)
  uint8_t portNumber = 1;
};

// Checks the two values as read (a missing variable reads as empty): the path must
// not be empty; the port text is empty (port 1) or one digit 1 to 3. The first
// failed check is the one reported.
SettingsCheck CheckSettings(std::string_view path, std::string_view port);

// The settings start-up works from, as main read them from the environment (a
// missing variable reads as empty).
struct StartUpSettings {
  std::string_view path;     // KAVROPATH
  std::string_view port;     // KAVROPORT
  std::string_view simFile;  // KAVROSIM: the simulated interface, or empty for ppdev
};

// Makes the process-wide settings (a file size limit fails a write instead of
// ending the program), checks |settings|, binds the port and clears the control
// map. Returns only when all of that succeeded; otherwise reports and ends the
// program.
void StartUp(ConfigProgram* program, const StartUpSettings& settings);

}  // namespace kavrocfg
