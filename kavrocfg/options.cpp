// kavrocfg's command line.

#include "kavrocfg/options.h"

namespace kavrocfg {

const char kConfigUsage[] =
    "usage: kavrocfg [--joysticks N] [--hands-free]\n"
    "Learns which switch of the interface each joystick control occupies and writes\n"
    "the configuration file NAME.cfg into the directory KAVROPATH names.\n"
    "  --joysticks N  learn joysticks 1 to N only (1 to 6, default 6); the file\n"
    "                 leaves the others unassigned\n"
    "  --hands-free   learn a control when its switch closes and stays closed for\n"
    "                 0.15 s, no key needed; let go before the next (a key still\n"
    "                 makes the usual attempt)\n"
    "  --help         this text;  --version  the program's version\n"
    "KAVROPORT chooses the printer port (1 to 3, default 1), KAVROSIM a simulated\n"
    "interface, KAVROTONE the speaker. See kavrocfg(1).\n";

namespace {

bool ParseJoystickCount(std::string_view text, int* joysticks, std::string* error) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + configformat::kJoysticks) {
    *error = "the number of joysticks must be 1 to " + std::to_string(configformat::kJoysticks) +
             ", not '" + std::string(text) + "'";
    return false;
  }
  *joysticks = text[0] - '0';
  return true;
}

}  // namespace

OptionsResult ParseConfigOptions(const std::vector<std::string_view>& args, ConfigOptions* options,
                                 std::string* error) {
  *options = ConfigOptions{};
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") return OptionsResult::kHelp;
    if (arg == "--version") return OptionsResult::kVersion;
    if (arg == "--hands-free") {
      options->handsFree = true;
    } else if (arg == "--joysticks") {
      if (i + 1 == args.size()) {
        *error = "--joysticks needs the number of joysticks";
        return OptionsResult::kUsageError;
      }
      if (!ParseJoystickCount(args[++i], &options->joysticks, error)) {
        return OptionsResult::kUsageError;
      }
    } else if (arg.starts_with("--joysticks=")) {
      if (!ParseJoystickCount(arg.substr(12), &options->joysticks, error)) {
        return OptionsResult::kUsageError;
      }
    } else {
      *error = "unknown argument '" + std::string(arg) + "'";
      return OptionsResult::kUsageError;
    }
  }
  return OptionsResult::kRun;
}

}  // namespace kavrocfg
