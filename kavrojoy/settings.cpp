// kavrojoy's command line and environment.

#include "kavrojoy/settings.h"

#include <charconv>

#include "configformat/configformat.h"

const char kJoyUsage[] =
    "usage: kavrojoy [--rate HZ] CONFIG\n"
    "  CONFIG     the configuration file kavrocfg wrote: its path, or its name\n"
    "             (JOY1) in the directory KAVROPATH names, or in ~/kavro when\n"
    "             KAVROPATH is not set\n"
    "  --rate HZ  polls of the switch matrix a second, 1 to 10000 (default 100)\n"
    "KAVROPORT chooses the printer port (1 to 3, default 1); KAVROSIM a simulated\n"
    "interface. Stop with Ctrl-C or SIGTERM. --version: the program's version.\n";

namespace {

bool ParseRate(std::string_view text, unsigned* rate, std::string* error) {
  unsigned value = 0;
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || fault != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > kMaxPollRate) {
    *error = "the rate must be a whole number of hertz from 1 to " +
             std::to_string(kMaxPollRate) + ", not '" + std::string(text) + "'";
    return false;
  }
  *rate = value;
  return true;
}

}  // namespace

SettingsResult ParseJoySettings(const std::vector<std::string_view>& args,
                                std::string_view configDirectory, std::string_view port,
                                JoySettings* settings, std::string* error) {
  *settings = JoySettings{};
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
    } else if (arg.starts_with("-") && arg.size() > 1) {
      *error = "unknown option '" + std::string(arg) + "'";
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

  if (config.find_first_of("/.") != std::string_view::npos) {
    settings->configPath = std::string(config);
  } else if (configDirectory.empty()) {
    *error = "'" + std::string(config) +
             "' is a name, and KAVROPATH, the directory of the configuration files, "
             "is not set, nor HOME for ~/kavro: set one, or give the file's path";
    return SettingsResult::kUsageError;
  } else {
    // The name as kavrocfg took it when it saved the file; it holds no '.' or '/'.
    std::string name;
    ConfigNameFromLine(config, &name);
    settings->configPath = ConfigPathFor(configDirectory, name);
  }

  if (!port.empty() && !ParsePortDigit(port, &settings->portNumber)) {
    *error = "KAVROPORT must be one digit, 1 to 3, not '" + std::string(port) + "'";
    return SettingsResult::kUsageError;
  }
  return SettingsResult::kRun;
}

std::string JoyConfigDirectory(std::string_view kavroPath, std::string_view home) {
  if (!kavroPath.empty()) return std::string(kavroPath);
  if (home.empty()) return "";
  std::string directory(home);
  if (directory.back() != '/') directory += '/';
  return directory + "kavro";
}
