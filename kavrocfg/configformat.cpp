// The configuration file's format and the rules for its name and path.

#include "kavrocfg/configformat.h"

// Turns the control map into the fixed-size file text and a typed line into the path it is saved
// under. FormatConfiguration asks WriteSwitchEntry about both lines of each address and fills in a
// placeholder when it returns false.
bool WriteSwitchEntry(std::string* out, const ControlMap& map, uint8_t address,
                      SenseLine line) {
  for (int joystick = 1; joystick <= kJoysticks; ++joystick) {
    for (int kind = kLeft; kind <= kExtra; ++kind) {
      // Joysticks and kinds count from 1, the array from 0.
      const SwitchId& cell = map.cells[joystick - 1][kind - 1];
      if (cell.address != address || cell.line != line) continue;
      *out += ' ';
      *out += static_cast<char>('0' + joystick);
      *out += ' ';
      *out += ControlLetter(static_cast<ControlKind>(kind));
      return true;
    }
  }
  return false;
}

std::string FormatConfiguration(const ControlMap& map) {
  std::string out;
  out.reserve(kConfigFileBytes);
  for (uint8_t address = 0; address < kSwitchAddresses; ++address) {
    out += std::to_string(address);
    // Padding keeps every row ten characters: address 3 can give "3  1 l 2 *".
    if (address < 10) out += ' ';
    if (!WriteSwitchEntry(&out, map, address, kPaperEndLine)) out += " 1 *";
    if (!WriteSwitchEntry(&out, map, address, kBusyLine)) out += " 2 *";
    if (address < kSwitchAddresses - 1) out += "\r\n";
  }
  return out;
}

bool ConfigNameFromLine(std::string_view line, std::string* name) {
  // Cutting comes before the check, so "ABCDEFGH.CFG" passes as "ABCDEFGH".
  std::string_view candidate = line.substr(0, kMaxConfigName);
  // A '/' would place the file outside the configuration directory.
  if (candidate.empty() || candidate.find_first_of("./") != std::string_view::npos) {
    return false;
  }
  // A refused line leaves |name| untouched.
  name->clear();
  for (char ch : candidate) name->push_back(static_cast<char>(UpperCaseLetter(ch)));
  return true;
}

std::string ConfigPathFor(std::string_view directory, std::string_view name) {
  std::string path(directory);
  // back() needs a non-empty string, hence the order of the tests.
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  path += ".cfg";
  return path;
}
