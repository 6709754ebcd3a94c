// kavrocfg's command line.

#include "kavrocfg/options.h"

#include "util/options.h"
#include "util/quote.h"

namespace kavrocfg {

// Turns the command-line words into a ConfigOptions and a verdict for the caller, and prints
// nothing itself. ParseConfigOptions resets the options, then takes one finding at a time from the
// scan until the words end, help or version is asked for, or something is refused. A count's text
// goes through ParseJoystickCount, and both functions fill the error text just when they refuse.
const char kConfigUsage[] =
    "usage: kavrocfg [--joysticks N] [--hands-free]\n"
    "Learns which switch of the interface each joystick control occupies and writes\n"
    "the configuration file NAME.cfg into the directory KAVROPATH names: KAVROPATH\n"
    "is required, and the directory must exist (mkdir -p ~/kavro && KAVROPATH=~/kavro\n"
    "kavrocfg).\n"
    "  --joysticks N  learn joysticks 1 to N only (1 to 6, default 6); the file\n"
    "                 leaves the others unassigned\n"
    "  --hands-free   learn a control when its switch closes and stays closed for\n"
    "                 0.15 s, no key needed; let go before the next (a key still\n"
    "                 makes the usual attempt)\n"
    "  --help, -h     this text;  --version  the program's version\n"
    "KAVROPORT chooses the printer port (1 to 3, default 1), KAVROSIM a simulated\n"
    "interface, KAVROTONE the speaker. See kavrocfg(1).\n";

namespace {

bool ParseJoystickCount(std::string_view text, int* joysticks, std::string* error) {
  // The length test comes first so that an empty value, as in --joysticks=, never reaches text[0].
  // The upper bound needs kJoysticks to stay a single digit: with 6, "6" gives '6' - '0' = 6,
  // while "7" and "06" are refused.
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + configformat::kJoysticks) {
    *error = "the number of joysticks must be 1 to " + std::to_string(configformat::kJoysticks) +
             ", not " + util::QuotedText(text);
    return false;
  }
  *joysticks = text[0] - '0';
  return true;
}

}  // namespace

OptionsResult ParseConfigOptions(const std::vector<std::string_view>& args, ConfigOptions* options,
                                 std::string* error) {
  // Codes from 256 up lie above every character code, so a long option cannot be mistaken for 'h'.
  enum { kJoysticksOption = 256, kHandsFreeOption, kVersionOption };
  static const option kLongOptions[] = {
      {"joysticks", required_argument, nullptr, kJoysticksOption},
      {"hands-free", no_argument, nullptr, kHandsFreeOption},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersionOption},
      {},
  };
  *options = ConfigOptions{};
  util::OptionScan scan;
  util::StartOptionScan(&scan, args, "h", kLongOptions);
  for (;;) {
    util::OptionFound found = util::NextOption(&scan);
    switch (found.kind) {
      case util::OptionKind::kEnd: return OptionsResult::kRun;
      // The message can name --joysticks outright because no other option in the table takes a
      // value.
      case util::OptionKind::kMissingValue:
        *error = "--joysticks needs the number of joysticks";
        return OptionsResult::kUsageError;
      case util::OptionKind::kUnknown:
      case util::OptionKind::kOperand:
        *error = "unknown argument " + util::QuotedText(found.word);
        return OptionsResult::kUsageError;
      case util::OptionKind::kOption: break;
    }
    switch (found.code) {
      case 'h': return OptionsResult::kHelp;
      case kVersionOption: return OptionsResult::kVersion;
      case kHandsFreeOption: options->handsFree = true; break;
      case kJoysticksOption:
        // A bad count ends the parse at once, even if a good one follows.
        if (!ParseJoystickCount(found.value, &options->joysticks, error)) {
          return OptionsResult::kUsageError;
        }
        break;
    }
  }
}

}  // namespace kavrocfg
