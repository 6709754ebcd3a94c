// Start-up and error reports of the configuration program.

#include "kavrocfg/startup.h"

#include <cstdlib>
#include <string>

namespace {

std::string_view EnvironmentValue(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

SettingsCheck CheckSettings(std::string_view path, std::string_view port) {
  SettingsCheck check;
  if (path.empty()) {
    check.error = kNoConfigDirectory;
  } else if (port.size() > 1) {
    check.error = kPortNotOneDigit;
  } else if (port.size() == 1) {
    uint8_t digit = static_cast<uint8_t>(port[0]);
    if (digit >= '1' && digit <= '3') {
      check.portNumber = static_cast<uint8_t>(digit - '0');
    } else {
      check.error = kInvalidPortDigit;
      check.value = digit;
    }
  }
  return check;
}

void StartUp(ConfigProgram* program) {
  ConsoleClear(&program->console);
  // Both variables are read before either is checked. The path is kept whole:
  // cutting it would name another directory.
  program->configDirectory = std::string(EnvironmentValue("KAVROPATH"));
  std::string_view portText = EnvironmentValue("KAVROPORT");
  SettingsCheck check = CheckSettings(program->configDirectory, portText);
  if (check.error != 0) ReportError(&program->console, check.error, check.value);

  std::string bindError;
  if (!BindPort(check.portNumber, &program->port, &bindError)) {
    ReportError(&program->console, kPortNotBound, 0, bindError);
  }
  program->map = ControlMap{};
}

void ReportError(Console* console, ErrorKind kind, int16_t value, std::string_view detail) {
  ConsoleWrite(console, "KAVROCFG error message:");
  ConsoleLineEnd(console);
  switch (kind) {
    case kNoConfigDirectory:
      ConsoleWrite(console, "DOS environment does not contain KAVROPATH (path of config file)");
      break;
    case kInvalidPortDigit:
      ConsoleWrite(console, "Invalid DOS environment variable KAVROPORT ('");
      ConsoleWriteChar(console, static_cast<uint8_t>(value));
      ConsoleWrite(console, "')");
      break;
    case kPortNotOneDigit:
      ConsoleWrite(console, "DOS environment variable KAVROPORT must have only one digit!");
      break;
    case kConfigWriteError:
      ConsoleWrite(console, "Config file write error #");
      ConsoleWriteNumber(console, value, 0);
      break;
    case kPortNotBound:
      ConsoleWrite(console, detail);
      break;
  }
  ConsoleLineEnd(console);
  EndProgram(console, kind);
}
