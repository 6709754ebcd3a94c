// kavrocfg's command line: how many joysticks the dialogue learns, and the usage
// and version texts. Read before the terminal or the port is touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kavrocfg/kavrocfg.h"

struct ConfigOptions {
  int joysticks = kJoysticks;  // the dialogue ends after this joystick, 1 to 6
};

enum class OptionsResult { kRun, kHelp, kVersion, kUsageError };

// Reads the arguments after the program's name: [--joysticks N | --joysticks=N], or
// --help / -h or --version alone. N is one digit, 1 to 6. On a usage error,
// |error| says what is wrong. No arguments: all six joysticks.
OptionsResult ParseConfigOptions(const std::vector<std::string_view>& args,
                                 ConfigOptions* options, std::string* error);

// The usage text for --help and after a usage error.
extern const char kConfigUsage[];
