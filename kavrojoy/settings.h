// kavrojoy's settings: the configuration file, the poll rate, the switches' hold
// time and the printer port, from the command line and the environment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "switchread/debounce.h"

namespace kavrojoy {

constexpr unsigned kDefaultPollRate = 100;  // hertz
constexpr unsigned kMaxPollRate = 10000;

struct JoySettings {
  std::string config;      // the CONFIG word as given: see configformat::FindConfigFile
  std::string configPath;  // the file it names, once found; the caller's to fill
  unsigned pollRate = kDefaultPollRate;                  // polls a second
  unsigned debounceMs = switchread::kDefaultDebounceMs;  // a switch's hold time; 0: none
  uint8_t portNumber = 1;                                // 1 to 3
};

enum class SettingsResult { kRun, kHelp, kVersion, kUsageError };

// Reads the arguments after the program's name with util::NextOption: [--rate HZ |
// --rate=HZ | -r HZ] [--debounce MS | --debounce=MS] CONFIG in any order; --help, -h
// or --version answers when reached first. After "--" every argument is an operand,
// so CONFIG may begin with a dash there; configformat::FindConfigFile says which file
// it names. |port| is KAVROPORT: empty for port 1, else one digit 1 to 3. The rate is
// a whole number of hertz, 1 to kMaxPollRate. The hold time is whole milliseconds, 0
// to kMaxDebounceMs: --debounce, else |debounce| (KAVRODEBOUNCE) when not empty, else
// kDefaultDebounceMs. On a usage error, |error|
// says what is wrong.
SettingsResult ParseJoySettings(const std::vector<std::string_view>& args, std::string_view port,
                                std::string_view debounce, JoySettings* settings,
                                std::string* error);

// The usage text for --help and after a usage error.
extern const char kJoyUsage[];

}  // namespace kavrojoy
