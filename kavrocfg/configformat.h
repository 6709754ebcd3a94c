// The configuration file's format, a pure function of the control map: sixteen
// lines, one per switch address, that say which control sits at each position;
// and the rules that turn a typed line into the file's name and path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kavrocfg/kavrocfg.h"

// Sixteen lines of ten characters, one per switch address, CR LF after all but
// the last: 16 * 10 + 15 * 2 bytes.
constexpr size_t kConfigFileBytes = 190;
constexpr size_t kMaxConfigName = 8;

// Appends the entry of the position (|address|, |line|), " <joystick> <letter>",
// and returns true when a cell of |map| holds it; appends nothing and returns
// false otherwise. Cells are searched joystick-major and the first match wins.
bool WriteSwitchEntry(std::string* out, const ControlMap& map, uint8_t address,
                      SenseLine line);

// The whole file for |map|: kConfigFileBytes bytes, a position no cell holds
// written as " 1 *" (paper-end) or " 2 *" (busy).
std::string FormatConfiguration(const ControlMap& map);

// |ch| with a to z upper-cased; every other byte as it is, whatever the locale.
inline uint8_t UpperCaseLetter(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}

// The name a typed line gives: its first eight characters with a to z upper-cased
// (other bytes as typed). False when those characters are empty or contain '.'
// or '/'; the line is then read again.
bool ConfigNameFromLine(std::string_view line, std::string* name);

// |directory|, a '/' unless it already ends in one, |name| and ".cfg".
std::string ConfigPathFor(std::string_view directory, std::string_view name);
