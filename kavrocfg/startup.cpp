// Start-up and error reports of the configuration program.

#include "kavrocfg/startup.h"

#include <string>

namespace kavrocfg {

SettingsCheck CheckSettings(std::string_view path, std::string_view port) {
  SettingsCheck check;
  if (path.empty()) {
    check.error = ErrorKind::kNoConfigDirectory;
  } else if (port.size() > 1) {
    check.error = ErrorKind::kPortNotOneDigit;
  } else if (port.size() == 1 && !portio::ParsePortDigit(port, &check.portNumber)) {
    check.error = ErrorKind::kInvalidPortDigit;
    check.value = static_cast<uint8_t>(port[0]);
  }
  return check;
}

void StartUp(ConfigProgram* program, const StartUpSettings& settings) {
  console::ConsoleClear(&program->console);
  // The path is kept whole: cutting it would name another directory.
  program->configDirectory = std::string(settings.path);
  SettingsCheck check = CheckSettings(program->configDirectory, settings.port);
  if (check.error != ErrorKind::kNone) ReportError(&program->console, check.error, check.value);

  std::string bindError;
  if (!portio::BindPort(check.portNumber, settings.simFile, &program->port, &bindError)) {
    ReportError(&program->console, ErrorKind::kPortNotBound, 0, bindError);
  }
  program->map = configformat::ControlMap{};
}

void ReportError(console::Console* console, ErrorKind kind, int16_t value,
                 std::string_view detail) {
  console::ConsoleWrite(console, "KAVROCFG error message:");
  console::ConsoleLineEnd(console);
  switch (kind) {
    case ErrorKind::kNone:  // not a report: start-up reports only what failed
      break;
    case ErrorKind::kNoConfigDirectory:
      console::ConsoleWrite(console,
                            "DOS environment does not contain KAVROPATH (path of config file)");
      break;
    case ErrorKind::kInvalidPortDigit:
      console::ConsoleWrite(console, "Invalid DOS environment variable KAVROPORT ('");
      console::ConsoleWriteChar(console, static_cast<uint8_t>(value));
      console::ConsoleWrite(console, "')");
      break;
    case ErrorKind::kPortNotOneDigit:
      console::ConsoleWrite(console,
                            "DOS environment variable KAVROPORT must have only one digit!");
      break;
    case ErrorKind::kConfigWriteError:
      console::ConsoleWrite(console, "Config file write error #");
      console::ConsoleWriteNumber(console, value, 0);
      break;
    case ErrorKind::kPortNotBound: console::ConsoleWriteWrapped(console, detail); break;
  }
  console::ConsoleLineEnd(console);
  console::EndProgram(console, static_cast<int>(kind));
}

}  // namespace kavrocfg
