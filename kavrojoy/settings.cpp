// kavrojoy's command line and environment.

#include "kavrojoy/settings.h"

#include <charconv>

#include "portio/portio.h"
#include "util/options.h"
#include "util/quote.h"

namespace kavrojoy {

// Turns the argument words and the values of two environment variables into a JoySettings, or into
// an answer such as help or a usage error with its message. ParseJoySettings goes through the
// words first and looks at the environment's values only afterwards. Numbers from either source
// pass through the same range check, so an option and its variable accept the same text. The
// environment's values come in as parameters, and an empty one counts as not set.
// JoyConfigDirectory stands apart from the parsing and only builds a folder's path from what it is
// handed.
const char kJoyUsage[] =
    "usage: kavrojoy [--rate HZ] [--debounce MS] CONFIG\n"
    "  CONFIG     the configuration file kavrocfg wrote: its path, or its name\n"
    "             (JOY1 or JOY1.cfg) in the folder KAVROPATH names, or in ~/kavro\n"
    "             when KAVROPATH is not set, else in the current folder\n"
    "  --rate HZ, -r HZ\n"
    "             polls of the switch matrix a second, 1 to 10000 (default 100)\n"
    "  --debounce MS\n"
    "             a switch's first change is reported at once, its bounce for MS\n"
    "             milliseconds after ignored, 0 to 1000 (default 5, or KAVRODEBOUNCE;\n"
    "             0 reports every change read)\n"
    "Options take their value as --rate=HZ too; after --, CONFIG may begin with a dash.\n"
    "KAVROPORT chooses the printer port (1 to 3, default 1); KAVROSIM a simulated\n"
    "interface. Stop with Ctrl-C or SIGTERM. --help, -h: this text; --version: the\n"
    "program's version.\n";

namespace {

// |text| as a whole number from |low| to |high| in |*value|; false and a message
// naming |what| (in |unit|) otherwise.
bool ParseWhole(std::string_view text, unsigned low, unsigned high, const char* what,
                const char* unit, unsigned* value, std::string* error) {
  unsigned number = 0;
  // from_chars takes no sign or leading space for an unsigned number, so "-5" fails here, and a
  // number too large for unsigned comes back as a fault. It stops at the first non-digit: "100x"
  // yields 100 with |end| at the x, which only the comparison with the text's end rejects.
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || fault != std::errc() || end != text.data() + text.size() || number < low ||
      number > high) {
    *error = std::string(what) + " must be a whole number of " + unit + " from " +
             std::to_string(low) + " to " + std::to_string(high) + ", not " +
             util::QuotedText(text);
    return false;
  }
  *value = number;
  // Written only once every check has passed, so a refused text leaves the caller's default in
  // place.
  return true;
}

bool ParseRate(std::string_view text, unsigned* rate, std::string* error) {
  return ParseWhole(text, 1, kMaxPollRate, "the rate", "hertz", rate, error);
}

bool ParseDebounce(std::string_view text, unsigned* ms, std::string* error) {
  return ParseWhole(text, 0, switchread::kMaxDebounceMs, "the hold time", "milliseconds", ms,
                    error);
}

}  // namespace

SettingsResult ParseJoySettings(const std::vector<std::string_view>& args, std::string_view port,
                                std::string_view debounce, JoySettings* settings,
                                std::string* error) {
  // Codes from 256 up lie above every character, so they cannot collide with 'h' or 'r' in the
  // switch below.
  enum { kDebounceOption = 256, kVersionOption };
  static const option kLongOptions[] = {
      {"rate", required_argument, nullptr, 'r'},
      {"debounce", required_argument, nullptr, kDebounceOption},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersionOption},
      {},
  };
  *settings = JoySettings{};
  // A flag, because the value alone cannot tell: --debounce 5 equals the default, yet must still
  // override a KAVRODEBOUNCE of 12.
  bool debounceGiven = false;
  std::string_view config;
  bool haveConfig = false;
  util::OptionScan scan;
  util::StartOptionScan(&scan, args, "hr:", kLongOptions);
  for (util::OptionFound found; (found = util::NextOption(&scan)).kind != util::OptionKind::kEnd;) {
    if (found.kind == util::OptionKind::kUnknown) {
      *error = "unknown option " + util::QuotedText(found.word);
      return SettingsResult::kUsageError;
    }
    if (found.kind == util::OptionKind::kMissingValue) {
      *error = std::string(found.word) + (found.word.starts_with("--debounce")
                                              ? " needs a hold time in milliseconds"
                                              : " needs a rate in hertz");
      return SettingsResult::kUsageError;
    }
    if (found.kind == util::OptionKind::kOperand) {
      // Tests the flag, not the text: an empty first operand counts too, so "" followed by a.cfg
      // is refused here.
      if (haveConfig) {
        *error = "one configuration file only";
        return SettingsResult::kUsageError;
      }
      config = found.value;
      haveConfig = true;
      continue;
    }
    switch (found.code) {
      // Returns at once, so later words and the environment go unchecked: --version --rate 0
      // answers with the version, while --rate 0 --version is a usage error.
      case 'h': return SettingsResult::kHelp;
      case kVersionOption: return SettingsResult::kVersion;
      case 'r':
        if (!ParseRate(found.value, &settings->pollRate, error)) return SettingsResult::kUsageError;
        break;
      case kDebounceOption:
        if (!ParseDebounce(found.value, &settings->debounceMs, error)) {
          return SettingsResult::kUsageError;
        }
        debounceGiven = true;
        break;
    }
  }
  if (!haveConfig || config.empty()) {
    *error = "which configuration file?";
    return SettingsResult::kUsageError;
  }

  settings->config = std::string(config);

  if (!port.empty() && !portio::ParsePortDigit(port, &settings->portNumber)) {
    *error = "KAVROPORT must be one digit, 1 to 3, not " + util::QuotedText(port);
    return SettingsResult::kUsageError;
  }
  // With the option given, the variable is not even parsed: KAVRODEBOUNCE=x does no harm beside
  // --debounce 3.
  if (!debounceGiven && !debounce.empty()) {
    std::string reason;
    if (!ParseDebounce(debounce, &settings->debounceMs, &reason)) {
      *error = "KAVRODEBOUNCE: " + reason;
      return SettingsResult::kUsageError;
    }
  }
  return SettingsResult::kRun;
}

// |kavroPath| wins and is returned unchanged. Otherwise "/home/a" and "/home/a/" both give
// "/home/a/kavro"; with both empty the result is empty. The early return for an empty |home| also
// keeps back() valid.
std::string JoyConfigDirectory(std::string_view kavroPath, std::string_view home) {
  if (!kavroPath.empty()) return std::string(kavroPath);
  if (home.empty()) return "";
  std::string directory(home);
  if (directory.back() != '/') directory += '/';
  return directory + "kavro";
}

}  // namespace kavrojoy
