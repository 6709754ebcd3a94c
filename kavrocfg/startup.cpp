// Start-up and error reports of the configuration program.

#include "kavrocfg/startup.h"

#include <string>

#include "util/environment.h"

SettingsCheck CheckSettings(std::string_view path, std::string_view port) {
  SettingsCheck check;
  if (path.empty()) {
    check.error = ErrorKind::kNoConfigDirectory;
  } else if (port.size() > 1) {
    check.error = ErrorKind::kPortNotOneDigit;
  } else if (port.size() == 1 && !ParsePortDigit(port, &check.portNumber)) {
    check.error = ErrorKind::kInvalidPortDigit;
    check.value = static_cast<uint8_t>(port[0]);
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
  if (check.error != ErrorKind::kNone) ReportError(&program->console, check.error, check.value);

  std::string bindError;
  if (!BindPort(check.portNumber, EnvironmentValue("KAVROSIM"), &program->port, &bindError)) {
    ReportError(&program->console, ErrorKind::kPortNotBound, 0, bindError);
  }
  // A simulated interface's file cut short under us ends the program with its name.
  const void* mapping;
  size_t length;
  std::string cutShort;
  if (SimMappingOf(program->port, &mapping, &length, &cutShort)) {
    WatchMapping(mapping, length, cutShort, kPortFaultStatus);
  }
  program->map = ControlMap{};
}

void ReportError(Console* console, ErrorKind kind, int16_t value, std::string_view detail) {
  ConsoleWrite(console, "KAVROCFG error message:");
  ConsoleLineEnd(console);
  switch (kind) {
    case ErrorKind::kNone:  // not a report: start-up reports only what failed
      break;
    case ErrorKind::kNoConfigDirectory:
      ConsoleWrite(console, "DOS environment does not contain KAVROPATH (path of config file)");
      break;
    case ErrorKind::kInvalidPortDigit:
      ConsoleWrite(console, "Invalid DOS environment variable KAVROPORT ('");
      ConsoleWriteChar(console, static_cast<uint8_t>(value));
      ConsoleWrite(console, "')");
      break;
    case ErrorKind::kPortNotOneDigit:
      ConsoleWrite(console, "DOS environment variable KAVROPORT must have only one digit!");
      break;
    case ErrorKind::kConfigWriteError:
      ConsoleWrite(console, "Config file write error #");
      ConsoleWriteNumber(console, value, 0);
      break;
    case ErrorKind::kPortNotBound:
      ConsoleWriteWrapped(console, detail);
      break;
  }
  ConsoleLineEnd(console);
  EndProgram(console, static_cast<int>(kind));
}
