// kavrojoy's command line and environment.

#include "kavrojoy/settings.h"

#include <charconv>

#include "portio/portio.h"
#include "util/quote.h"

namespace kavrojoy {

const char kJoyUsage[] =
    "usage: kavrojoy [--rate HZ] [--debounce MS] CONFIG\n"
    "  CONFIG     the configuration file kavrocfg wrote: its path, or its name\n"
    "             (JOY1 or JOY1.cfg) in the folder KAVROPATH names, or in ~/kavro\n"
    "             when KAVROPATH is not set, else in the current folder\n"
    "  --rate HZ  polls of the switch matrix a second, 1 to 10000 (default 100)\n"
    "  --debounce MS\n"
    "             a switch's first change is reported at once, its bounce for MS\n"
    "             milliseconds after ignored, 0 to 1000 (default 5, or KAVRODEBOUNCE;\n"
    "             0 reports every change read)\n"
    "KAVROPORT chooses the printer port (1 to 3, default 1); KAVROSIM a simulated\n"
    "interface. Stop with Ctrl-C or SIGTERM. --version: the program's version.\n";

namespace {

// |text| as a whole number from |low| to |high| in |*value|; false and a message
// naming |what| (in |unit|) otherwise.
bool ParseWhole(std::string_view text, unsigned low, unsigned high, const char* what,
                const char* unit, unsigned* value, std::string* error) {
  unsigned number = 0;
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || fault != std::errc() || end != text.data() + text.size() || number < low ||
      number > high) {
    *error = std::string(what) + " must be a whole number of " + unit + " from " +
             std::to_string(low) + " to " + std::to_string(high) + ", not " +
             util::QuotedText(text);
    return false;
  }
  *value = number;
  return true;
}

bool ParseRate(std::string_view text, unsigned* rate, std::string* error) {
  return ParseWhole(text, 1, kMaxPollRate, "the rate", "hertz", rate, error);
}

bool ParseDebounce(std::string_view text, unsigned* ms, std::string* error) {
  return ParseWhole(text, 0, kMaxDebounceMs, "the hold time", "milliseconds", ms, error);
}

}  // namespace

SettingsResult ParseJoySettings(const std::vector<std::string_view>& args, std::string_view port,
                                std::string_view debounce, JoySettings* settings,
                                std::string* error) {
  *settings = JoySettings{};
  bool debounceGiven = false;
  std::string_view config;
  bool haveConfig = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") return SettingsResult::kHelp;
    if (arg == "--version") return SettingsResult::kVersion;
    if (arg == "--rate" || arg == "-r") {
      if (i + 1 == args.size()) {
        *error = std::string(arg) + " needs a rate in hertz";
        return SettingsResult::kUsageError;
      }
      if (!ParseRate(args[++i], &settings->pollRate, error)) return SettingsResult::kUsageError;
    } else if (arg.starts_with("--rate=")) {
      if (!ParseRate(arg.substr(7), &settings->pollRate, error)) {
        return SettingsResult::kUsageError;
      }
    } else if (arg == "--debounce") {
      if (i + 1 == args.size()) {
        *error = "--debounce needs a hold time in milliseconds";
        return SettingsResult::kUsageError;
      }
      if (!ParseDebounce(args[++i], &settings->debounceMs, error)) {
        return SettingsResult::kUsageError;
      }
      debounceGiven = true;
    } else if (arg.starts_with("--debounce=")) {
      if (!ParseDebounce(arg.substr(11), &settings->debounceMs, error)) {
        return SettingsResult::kUsageError;
      }
      debounceGiven = true;
    } else if (arg.starts_with("-") && arg.size() > 1) {
      *error = "unknown option " + util::QuotedText(arg);
      return SettingsResult::kUsageError;
    } else if (haveConfig) {
      *error = "one configuration file only";
      return SettingsResult::kUsageError;
    } else {
      config = arg;
      haveConfig = true;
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
  if (!debounceGiven && !debounce.empty()) {
    std::string reason;
    if (!ParseDebounce(debounce, &settings->debounceMs, &reason)) {
      *error = "KAVRODEBOUNCE: " + reason;
      return SettingsResult::kUsageError;
    }
  }
  return SettingsResult::kRun;
}

}  // namespace kavrojoy
