// Start-up of the configuration program.

#include "kavrocfg/startup.h"

#include <csignal>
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
  // A file size limit must fail the save's write, not kill the program and leave
  // the temporary file behind.
  signal(SIGXFSZ, SIG_IGN);
  console::ConsoleClear(&program->console);
  // The path is kept whole: cutting it would name another directory.
  program->configDirectory = std::string(settings.path);
  SettingsCheck check = CheckSettings(program->configDirectory, settings.port);
  if (check.error != ErrorKind::kNone) ReportError(&program->console, check.error, check.value);

  program->simFile = std::string(settings.simFile);
  std::string bindError;
  if (!portio::BindPort(check.portNumber, settings.simFile, &program->port, &bindError)) {
    ReportError(&program->console, ErrorKind::kPortNotBound, 0, bindError);
  }
  program->map = configformat::ControlMap{};
}

}  // namespace kavrocfg
