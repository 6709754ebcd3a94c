// kavrocfg's command line: how many joysticks the dialogue learns, whether a switch
// closing starts an attempt by itself, and the usage and version texts. Read before the terminal or
// the port is touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kavrocfg/kavrocfg.h"

namespace kavrocfg {

struct ConfigOptions {
  int joysticks = configformat::kJoysticks;  // the dialogue ends after this joystick, 1 to 6
  bool handsFree = false;  // a switch closed alone starts an attempt as well as a key
};

enum class OptionsResult { kRun, kHelp, kVersion, kUsageError };

// Reads the arguments after the program's name with util::NextOption: [--joysticks N
// | --joysticks=N] [--hands-free] in any order, the last count winning; --help, -h
// or --version answers when reached first. N is one digit, 1 to 6. "--" ends the
// options, and an operand, before or after it, is refused. On a usage error, |error|
// says what is wrong. No arguments: all six joysticks.
OptionsResult ParseConfigOptions(const std::vector<std::string_view>& args, ConfigOptions* options,
                                 std::string* error);

// The usage text for --help and after a usage error.
extern const char kConfigUsage[];

}  // namespace kavrocfg
